"""The command line as a user meets it: help, version and parse errors.

Each run ends in the parser, so no stand-in server is needed: the outcome is
the exact standard output, standard error and exit status.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin import PELKO, base_env, make_home, run_pelko  # noqa: E402

HELP = (b"pelko version 0.0\n"
        b"\n"
        b"pelko [OPTIONS] MESSAGE [FILES]\n"
        b"\n"
        b"Common flags:\n"
        b"  -u --user=USER  Github username\n"
        b"  -? --help       Display help message\n"
        b"  -V --version    Print version information\n")

HELP_40 = (b"pelko version 0.0\n"
           b"\n"
           b"pelko [OPTIONS] MESSAGE [FILES]\n"
           b"\n"
           b"Common flags:\n"
           b"  -u --user=USER  Github username\n"
           b"  -? --help       Display help\n"
           b"                  message\n"
           b"  -V --version    Print version\n"
           b"                  information\n")

VERSION = b"pelko version 0.0\n"
FORMAT_ERROR = b"unrecognised help format, expected one of: all one def html text <NUMBER>\n"
MISSING = b"Requires at least 1 arguments, got 0\n"

# (arguments, standard output, standard error, status)
CASES = [
    ([], b"", MISSING, 1),
    (["-u", "x"], b"", MISSING, 1),
    (["--user", "--help"], b"", MISSING, 1),
    (["--help"], HELP, b"", 0),
    (["-?"], HELP, b"", 0),
    (["--help=def"], HELP, b"", 0),
    (["--help=all"], HELP, b"", 0),
    (["--help=one"], HELP, b"", 0),
    (["--help=text"], HELP, b"", 0),
    (["--help=1000"], HELP, b"", 0),
    (["--help", "--version"], HELP, b"", 0),
    (["-V", "-?"], HELP, b"", 0),
    (["-?V"], HELP, b"", 0),
    (["--help", "all"], HELP, b"", 0),
    (["--help=40"], HELP_40, b"", 0),
    (["--version"], VERSION, b"", 0),
    (["-V"], VERSION, b"", 0),
    (["-?all"], b"", b"Unknown flag: -a\n", 1),
    (["--help=xml"], b"", FORMAT_ERROR, 1),
    (["--version", "--bogus"], b"", b"Unknown flag: --bogus\n", 1),
    (["--bogus", "--help"], b"", b"Unknown flag: --bogus\n", 1),
    ([b"-\xff", "msg"], b"", b"Unknown flag: -\xff\n", 1),
    (["msg", "--user"], b"", b"Flag requires argument: --user\n", 1),
    (["msg", "--us"], b"", b"Flag requires argument: --us\n", 1),
    (["msg", "-u"], b"", b"Flag requires argument: -u\n", 1),
    (["--vers=1", "msg"], b"", b"Unhandled argument to flag, none expected: --vers=1\n", 1),
    (["-V=", "msg"], b"", b"Unhandled argument to flag, none expected: -V\n", 1),
    (["--=x", "msg"], b"", b"Ambiguous flag '--', could be any of: user help version\n", 1),
]


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        make_home(self)
        self.env = base_env(self.home)

    def test_outcomes(self):
        for args, out, err, status in CASES:
            with self.subTest(args=args):
                run = run_pelko(args, self.env)
                self.assertEqual((run.stdout, run.stderr, run.status), (out, err, status))
        self.assertEqual(os.listdir(self.home), [], "the parser touches no file")

    def test_texts_name_pelko_whatever_it_was_started_as(self):
        for args, out in [(["--help"], HELP), (["--version"], VERSION)]:
            run = run_pelko(args, self.env, argv0="/somewhere/other-name")
            self.assertEqual((run.stdout, run.stderr, run.status), (out, b"", 0))
        run = run_pelko([], self.env, argv0="other-name")
        self.assertEqual(run.stderr, MISSING, "a parse error has no program name before it")

    def test_other_formats(self):
        run = run_pelko(["--help=all,HTML"], self.env)
        self.assertEqual((run.stderr, run.status), (b"", 0))
        self.assertTrue(run.stdout.startswith(b"<table"), run.stdout)
        self.assertIn(b"<td>--user=USER</td><td>Github username</td>", run.stdout)
        run = run_pelko(["--help=zsh"], self.env)
        self.assertEqual((run.stderr, run.status), (b"", 0))
        self.assertEqual(run.stdout.count(b"\n"), 1)
        self.assertIn(b"zsh", run.stdout)

    def test_closed_standard_output(self):
        for args in (["--help"], ["--version"], ["--help=bash"]):
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    p = subprocess.run([PELKO] + args, stdout=write_end, stderr=subprocess.PIPE,
                                       env=self.env, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual((p.returncode, p.stderr), (0, b""))

    def test_full_standard_output(self):
        # The text is lost: that is a failure, not a success.
        for args in (["--help"], ["--version"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                p = subprocess.run([PELKO] + args, stdout=full, stderr=subprocess.PIPE,
                                   env=self.env, timeout=60)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stderr.startswith(b"pelko: <stdout>: "), p.stderr)
                self.assertEqual(p.stderr.count(b"\n"), 1)


class BashCompletionTest(unittest.TestCase):
    """Sources the completion script in bash and asks it to complete words."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="pelko-complete-")
        for name in ("alpha.txt", "alps", "beta", "-a", "-dash"):
            open(os.path.join(self.dir.name, name), "w").close()
        self.env = base_env(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def complete(self, *words):
        script = ('source <("$PELKO_BIN" --help=bash) || exit 9\n'
                  'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))\n'
                  '_pelko\n'
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')
        env = dict(self.env, PELKO_BIN=os.path.abspath(PELKO))
        p = subprocess.run(["bash", "-c", script, "bash", "pelko", *words], cwd=self.dir.name,
                           env=env, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        return sorted(w for w in p.stdout.decode().split("\n") if w)

    def test_completions(self):
        cases = [
            (["--us"], ["--user"]),
            (["--"], ["--help", "--user", "--version"]),
            (["-"], sorted(["-u", "--user", "-?", "--help", "-V", "--version"])),
            (["--h"], ["--help"]),
            (["-V"], ["-V"]),
            (["al"], ["alpha.txt", "alps"]),
            (["msg", "b"], ["beta"]),
            (["-u", "al"], []),  # a user name, not a file
            (["--us", ""], []),
            (["-u", "x", "msg", "al"], ["alpha.txt", "alps"]),
            (["msg", "--", "-d"], ["-dash"]),  # after "--" only files
            # Here "--" is the user name, so options are still read.
            (["-u", "--", "--v"], ["--version"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)

    def test_registered_for_pelko(self):
        p = subprocess.run(["bash", "-c", 'source <("$0" --help=bash) && complete -p pelko', PELKO],
                           env=self.env, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertIn(b"-F _pelko pelko", p.stdout)


if __name__ == "__main__":
    unittest.main()
