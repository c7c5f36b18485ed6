"""Lines typed at the two prompts are text in the locale's encoding; input that
decodes to no Unicode scalar value (a surrogate, or beyond U+10FFFF, which the
C library's decoder takes in its 5- and 6-byte forms) ends the run with the
decoding failure, before anything more is sent or saved."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from run_test import STORED, Services  # noqa: E402
from standin import assert_config, base_env, make_home, put_config, run_pelko  # noqa: E402

DECODING_FAILURE = b"pelko: <stdin>: hGetLine: invalid argument (cannot decode byte sequence)\n"

REFUSED = [
    b"\xf4\x90\x80\x80",          # U+110000, the first value past Unicode
    b"\xf5\x80\x80\x80",          # a lead byte past Unicode
    b"\xf8\x88\x80\x80\x80",      # the 5-byte form
    b"\xfc\x84\x80\x80\x80\x80",  # the 6-byte form
    b"\xed\xa0\x80",              # the surrogate U+D800
]


class TerminalInputTest(unittest.TestCase):
    def setUp(self):
        self.services = Services()
        self.addCleanup(self.services.close)
        make_home(self)

    def run_with(self, args, stdin):
        return run_pelko(args, base_env(self.home, **self.services.settings()), stdin)

    def test_a_character_outside_unicode_at_either_prompt_ends_the_run(self):
        prompts = [  # (prompt, arguments, stored configuration, exchanges before the read)
            ("password", ["-u", "alice", "msg"], STORED, 0),
            ("PIN", ["msg"], None, 1),
        ]
        for prompt, args, config, exchanges in prompts:
            for typed in REFUSED:
                with self.subTest(prompt=prompt, typed=typed):
                    put_config(self, config)
                    before = self.services.received()
                    run = self.run_with(args, b"a" + typed + b"b\n")
                    self.assertEqual((run.status, run.stderr), (1, DECODING_FAILURE))
                    self.assertEqual(self.services.received() - before, exchanges)
                    assert_config(self, config)

    def test_the_last_unicode_character_is_taken(self):
        put_config(self, STORED)
        run = self.run_with(["-u", "alice", "msg"], b"\xf4\x8f\xbf\xbf\n")  # U+10FFFF
        self.assertEqual(run.status, 0, run)
        with open(self.rc) as f:
            self.assertEqual(json.load(f)["github_password"], "\U0010ffff")


if __name__ == "__main__":
    unittest.main()
