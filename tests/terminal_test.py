"""The password prompt at a real terminal: what is typed is not echoed, and echo
is back afterwards, also when the run is interrupted at the prompt."""

import json
import os
import resource
import select
import signal
import subprocess
import sys
import termios
import time
import unittest
import fcntl

sys.path.insert(0, os.path.dirname(__file__))
from oauth_check import expected_signature, sent_signature  # noqa: E402
from standin import PELKO, Answer, StandIn, base_env, throwaway_home  # noqa: E402

STORED = {"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]}


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


class Terminal:
    """pelko started with a pseudo-terminal as its controlling terminal."""

    def __init__(self, args, env):
        self.master, self.slave = os.openpty()

        def become_terminal_owner():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        def prepare():
            become_terminal_owner()
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                signal.signal(sig, signal.SIG_DFL)  # as at an interactive shell
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT dumps no core

        self.proc = subprocess.Popen([PELKO] + args, stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, env=env, start_new_session=True,
                                     preexec_fn=prepare)
        self.seen = b""

    def read_until(self, text, timeout=20):
        deadline = time.time() + timeout
        while text not in self.seen and time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if ready:
                try:
                    self.seen += os.read(self.master, 4096)
                except OSError:
                    break
        return text in self.seen

    def type(self, data):
        os.write(self.master, data)

    def wait(self):
        status = self.proc.wait(timeout=30)
        self.read_until(b"\0", timeout=0.5)  # drain what is left
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


class PasswordPromptTest(unittest.TestCase):
    def setUp(self):
        self.twitter = StandIn([Answer(200, "{}")])
        self.addCleanup(self.twitter.close)
        home = throwaway_home()
        self.addCleanup(home.cleanup)
        with open(os.path.join(home.name, ".pelkorc"), "w") as f:
            json.dump(STORED, f)
        self.env = base_env(home.name, PELKO_TWITTER_API=self.twitter.url(),
                            PELKO_CONSUMER_KEY="abcdefghijklmnopqrstuv",
                            PELKO_CONSUMER_SECRET="abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP")

    def start(self):
        term = Terminal(["-u", "alice", "msg"], self.env)
        self.addCleanup(term.close)
        self.assertTrue(echo_on(term.slave))
        self.assertTrue(term.read_until(b"Github password: "), term.seen)
        time.sleep(0.2)  # the prompt is flushed before echo goes off
        return term

    def test_typed_password_is_not_echoed_and_echo_comes_back(self):
        term = self.start()
        self.assertFalse(echo_on(term.slave))
        term.type(b"hunter2\n")
        self.assertEqual(term.wait(), 0, term.seen)
        self.assertNotIn(b"hunter2", term.seen)
        self.assertIn(b"posted a tweet", term.seen)
        tweet = self.twitter.requests[0]
        self.assertEqual(sent_signature(tweet), expected_signature(
            tweet, "http", self.env["PELKO_CONSUMER_SECRET"], "s"))
        self.assertTrue(echo_on(term.slave))
        # Only echo changed: line editing stayed on.
        self.assertTrue(termios.tcgetattr(term.slave)[3] & termios.ICANON)

    def test_interrupt_at_the_prompt_restores_echo_and_ends_by_sigint(self):
        term = self.start()
        term.type(b"\x03")  # ^C at the terminal
        self.assertEqual(term.wait(), -signal.SIGINT, term.seen)
        self.assertTrue(echo_on(term.slave))
        self.assertEqual(self.twitter.requests, [])

    def test_every_handled_signal_at_the_prompt_restores_echo_and_ends_by_it(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(sig=sig):
                term = self.start()
                self.assertFalse(echo_on(term.slave))
                term.proc.send_signal(sig)
                self.assertEqual(term.wait(), -sig, term.seen)
                self.assertTrue(echo_on(term.slave))
                self.assertNotIn(b"pelko:", term.seen)
        self.assertEqual(self.twitter.requests, [])

    def test_an_interrupt_while_the_terminal_is_paused_ends_by_sigint(self):
        # ^S stops the terminal's output: the prompt cannot be written.
        term = Terminal(["-u", "alice", "msg"], self.env)
        self.addCleanup(term.close)
        term.type(b"\x13")
        deadline = time.time() + 20
        while time.time() < deadline and not self.blocked(term.proc.pid):
            time.sleep(0.01)
        self.assertTrue(self.blocked(term.proc.pid))
        term.proc.send_signal(signal.SIGINT)
        term.type(b"\x11")  # ^Q lets what is left through
        self.assertEqual(term.wait(), -signal.SIGINT, term.seen)
        self.assertNotIn(b"pelko:", term.seen)
        self.assertTrue(echo_on(term.slave))

    @staticmethod
    def blocked(pid):
        """Whether the process sleeps in write, or in the poll before one."""
        try:
            with open(f"/proc/{pid}/syscall") as f:
                return f.read().split()[0] in ("1", "271")  # x86_64 write, ppoll
        except (OSError, IndexError):
            return False

    def test_end_of_input_at_the_prompt_restores_echo(self):
        term = self.start()
        term.type(b"\x04")  # ^D: end of input before any character
        self.assertEqual(term.wait(), 1, term.seen)
        self.assertIn(b"end of file", term.seen)
        self.assertTrue(echo_on(term.slave))


if __name__ == "__main__":
    unittest.main()
