"""What reaches standard output and standard error: a reader that has gone away
before the run's work is done is a failure, not a quiet success; and text the
program did not write itself (the gist's address, a path in a failure line)
reaches the terminal without its control characters."""

import json
import os
import subprocess
import sys
import unittest
from urllib.parse import parse_qsl

sys.path.insert(0, os.path.dirname(__file__))
from run_test import STORED, Services  # noqa: E402
from standin import (PELKO, Answer, assert_config, base_env, make_home, put_config,  # noqa: E402
                     run_pelko)

BROKEN_PIPE = b"pelko: <stdout>: hPutStr: resource vanished (Broken pipe)\n"


class OutputTest(unittest.TestCase):
    def setUp(self):
        self.services = Services()
        self.addCleanup(self.services.close)
        make_home(self)

    def env(self):
        return base_env(self.home, **self.services.settings())

    def file(self, name="f", text="x"):
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_into_closed_pipe(self, args, stdin):
        r, w = os.pipe()
        os.close(r)
        try:
            p = subprocess.run([PELKO] + args, stdout=w,
                               stderr=subprocess.PIPE, input=stdin, env=self.env(), timeout=60)
        finally:
            os.close(w)
        return p.returncode, p.stderr

    def test_a_closed_standard_output_at_a_prompt_is_a_failure(self):
        cases = [  # (prompt, arguments, stored configuration, exchanges before it)
            ("Github password: ", ["-u", "alice", "msg", "FILE"], STORED, 0),
            ("visit ... enter PIN: ", ["msg", "FILE"], None, 1),
        ]
        for prompt, args, config, exchanges in cases:
            with self.subTest(prompt=prompt):
                put_config(self, config)
                before = self.services.received()
                args = [self.file() if a == "FILE" else a for a in args]
                self.assertEqual(self.run_into_closed_pipe(args, b"1\npw\n"), (1, BROKEN_PIPE))
                self.assertEqual(self.services.received() - before, exchanges)
                self.assertEqual(self.services.github.requests, [])
                self.assertEqual(self.services.twitter.requests, [])
                assert_config(self, config)

    def test_control_characters_of_the_gist_address_are_shown_as_question_marks(self):
        address = "https://gist.example/\x1b]0;owned\x07\x1b[2J\u009b31m\x7f/1"
        self.services.github.answers = [Answer(201, json.dumps({"html_url": address}))]
        put_config(self, STORED)
        run = run_pelko(["msg", self.file()], self.env())
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.stdout, b"created a gist at https://gist.example/?]0;owned??[2J?31m?/1\n"
                                     b"posted a tweet\n")
        # The tweet carries the address as received.
        form = dict(parse_qsl(self.services.twitter.requests[0].body.decode()))
        self.assertEqual(form["status"], "msg " + address)

    def test_control_characters_of_a_path_in_a_failure_line_are_shown_as_question_marks(self):
        put_config(self, STORED)
        cases = [  # (locale, the path's last component, as the failure line shows it)
            ("C.UTF-8", b"a\x1b]0;x\x07b\nc", b"a?]0;x?b?c"),
            ("C.UTF-8", b"del\x7fc1\xc2\x9bend", b"del?c1?end"),
            ("C.UTF-8", "plain é€ 日本".encode(), "plain é€ 日本".encode()),  # as it is
            ("C.UTF-8", b"not utf-8 \xff\x9b", b"not utf-8 \xff\x9b"),
            # Bytes that are no characters of the locale stay, but for the UTF-8
            # form of a C1 control, which a UTF-8 terminal would obey.
            ("C", "é€\x1b\u009b".encode(), "é€??".encode()),
        ]
        for locale, name, shown in cases:
            with self.subTest(locale=locale, name=name):
                path = os.path.join(self.home.encode(), name)
                env = self.env()
                env["LANG"] = locale
                run = run_pelko(["msg", path], env)
                self.assertEqual((run.status, run.stderr), (1, b"pelko: " + self.home.encode() +
                                 b"/" + shown + b": openBinaryFile: does not exist "
                                 b"(No such file or directory)\n"))
        # So does the name the program was started by.
        run = run_pelko(["msg", "/nonexistent"], self.env(), argv0=b"/opt/bin/tw\x1b[2Jit")
        self.assertEqual(run.stderr, b"tw?[2Jit: /nonexistent: openBinaryFile: does not exist "
                                     b"(No such file or directory)\n")
        self.assertEqual(self.services.received(), 0)


    def test_a_usage_failure_shows_an_arguments_control_characters_as_question_marks(self):
        # A file name that a glob put on the command line can look like a flag.
        cases = [  # (arguments, the failure as shown)
            (["msg", "a", b"--\x1b]0;x\x07b\nc"], b"Unknown flag: --?]0;x?b?c\n"),
            ([b"-\x9b", "msg"], b"Unknown flag: -\x9b\n"),  # no character of UTF-8
            ([b"--\xc2\x9b2J", "msg"], b"Unknown flag: --?2J\n"),
            (["--n\u00e9e", "msg"], "Unknown flag: --n\u00e9e\n".encode()),  # as it is
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                run = run_pelko(args, self.env())
                self.assertEqual((run.status, run.stdout, run.stderr), (1, b"", shown))
        self.assertEqual(self.services.received(), 0)

if __name__ == "__main__":
    unittest.main()
