"""cmake --install of the build under test into a throwaway prefix: the
program as bin/pelko, which runs, and its bash completion where
bash-completion looks for it, which bash loads."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from standin import PELKO  # noqa: E402

BUILD = os.path.dirname(os.path.abspath(PELKO))
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def cmake_command():
    """The cmake that configured the build."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_COMMAND:INTERNAL="):
                return line.split("=", 1)[1].strip()
    return "cmake"


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix_dir = tempfile.TemporaryDirectory(prefix="pelko-prefix-")
        cls.prefix = cls.prefix_dir.name
        cls.install = subprocess.run(
            [cmake_command(), "--install", BUILD, "--prefix", cls.prefix],
            capture_output=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.prefix_dir.cleanup()

    def setUp(self):
        self.assertEqual(self.install.returncode, 0, self.install)
        self.program = os.path.join(self.prefix, "bin", "pelko")
        self.completion = os.path.join(self.prefix, "share", "bash-completion", "completions",
                                       "pelko")

    def test_installs_the_program_and_its_completion_only(self):
        self.assertEqual(files_under(self.prefix),
                         ["bin/pelko", "share/bash-completion/completions/pelko"])
        self.assertTrue(os.access(self.program, os.X_OK))

    def test_the_installed_program_runs(self):
        run = subprocess.run([self.program, "--version"], capture_output=True, timeout=60,
                             env={"PATH": "/usr/bin:/bin"})
        self.assertEqual((run.returncode, run.stdout, run.stderr),
                         (0, b"pelko version 0.0\n", b""))

    def test_the_completion_is_the_programs_own(self):
        run = subprocess.run([self.program, "--help=bash"], capture_output=True, timeout=60,
                             env={"PATH": "/usr/bin:/bin"})
        with open(self.completion, "rb") as f:
            self.assertEqual(f.read(), run.stdout)

    def bash(self, script):
        home = tempfile.TemporaryDirectory(prefix="pelko-home-")
        self.addCleanup(home.cleanup)
        env = {"HOME": home.name, "PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin",
               "XDG_DATA_DIRS": os.path.join(self.prefix, "share"), "LANG": "C.UTF-8"}
        return subprocess.run(["bash", "--norc", "--noprofile", "-c", script],
                              capture_output=True, timeout=60, env=env, text=True)

    # What the completion offers for "pelko --ve" and after "pelko -u".
    COMPLETE = """
        COMP_WORDS=(pelko --ve); COMP_CWORD=1; _pelko pelko --ve pelko
        echo "options: ${COMPREPLY[*]}"
        COMP_WORDS=(pelko -u ''); COMP_CWORD=2; _pelko pelko '' -u
        echo "user: ${COMPREPLY[*]}"
    """

    def test_bash_completion_finds_and_loads_it(self):
        if not os.path.exists(BASH_COMPLETION):
            self.skipTest("bash-completion is not installed (script/bootstrap installs it)")
        # bash-completion's loader, as pressing Tab after "pelko" runs it.
        run = self.bash(f"""
            source {BASH_COMPLETION}
            _completion_loader pelko
            complete -p pelko
        """ + self.COMPLETE)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout.splitlines(), ["complete -o filenames -F _pelko pelko",
                                                   "options: --version", "user: "], run)

    def test_bash_loads_it_by_itself(self):
        run = self.bash(f"""
            source {self.completion}
            complete -p pelko
        """ + self.COMPLETE)
        self.assertEqual((run.returncode, run.stderr), (0, ""), run)
        self.assertEqual(run.stdout.splitlines(), ["complete -o filenames -F _pelko pelko",
                                                   "options: --version", "user: "], run)


if __name__ == "__main__":
    unittest.main()
