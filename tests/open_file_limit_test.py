"""Every file to upload is open at once: a soft limit on open files below the
hard limit is raised at start, so the gist takes them all; past a limit that
cannot be raised, opening fails with the clear I/O failure naming the path,
before anything is sent."""

import json
import os
import re
import resource
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from run_test import STORED, Services  # noqa: E402
from standin import PELKO, assert_config, base_env, make_home  # noqa: E402

FILES = 100
LIMIT = 64


class OpenFileLimitTest(unittest.TestCase):
    def setUp(self):
        self.services = Services()
        self.addCleanup(self.services.close)
        make_home(self, STORED)
        self.paths = []
        for i in range(FILES):
            self.paths.append(os.path.join(self.home, f"f{i:03}"))
            with open(self.paths[-1], "w") as f:
                f.write(f"file {i}\n")

    def run_with_limit(self, soft, hard):
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        return subprocess.run([PELKO, "msg"] + self.paths, stdin=subprocess.DEVNULL,
                              capture_output=True, env=base_env(self.home,
                                                                **self.services.settings()),
                              preexec_fn=limit, timeout=120)

    def test_a_low_soft_limit_is_raised_and_every_file_is_uploaded(self):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard != resource.RLIM_INFINITY and hard < 2 * FILES:
            self.skipTest(f"the hard limit ({hard}) leaves no room for the test")
        run = self.run_with_limit(LIMIT, hard)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        files = json.loads(self.services.github.requests[0].body)["files"]
        self.assertEqual(sorted(files), [os.path.basename(p) for p in self.paths])
        self.assertEqual(files["f099"], {"content": "file 99\n"})

    def test_files_past_a_limit_that_cannot_be_raised_fail_naming_the_path(self):
        if os.environ.get("PELKO_SANITIZED"):
            # The sanitizer's own type checks open a pipe, which fails once
            # every descriptor is taken, and it then reports a false fault.
            self.skipTest("the sanitized build needs free descriptors of its own")
        run = self.run_with_limit(LIMIT, LIMIT)
        self.assertEqual(run.returncode, 1)
        match = re.fullmatch(rb"pelko: (.*): openBinaryFile: resource exhausted "
                             rb"\(Too many open files\)\n", run.stderr)
        self.assertTrue(match, run.stderr)
        self.assertIn(match.group(1).decode(), self.paths[LIMIT - 10:])
        self.assertEqual(self.services.received(), 0)
        assert_config(self, STORED)


if __name__ == "__main__":
    unittest.main()
