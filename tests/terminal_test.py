"""The password prompt at a real terminal: what is typed is not echoed, and echo
is back afterwards, also when the run is interrupted at the prompt."""

import os
import resource
import select
import signal
import subprocess
import sys
import termios
import threading
import time
import unittest
import fcntl

sys.path.insert(0, os.path.dirname(__file__))
from oauth_check import expected_signature, sent_signature  # noqa: E402
from run_test import STORED  # noqa: E402
from standin import PELKO, Answer, StandIn, base_env, make_home  # noqa: E402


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


# A shell in miniature: the session leader that owns the terminal runs pelko
# (argv[1:]) as a job in the foreground; a byte on descriptor CONTROL puts the
# job in the background, as "^Z" and "bg" would, which it reports with "b" on
# descriptor REPORT, and then the job's end ("exit N", or "stopped").
JOB_SHELL = r"""
import fcntl, os, signal, sys, termios
control, report = int(os.environ["CONTROL"]), int(os.environ["REPORT"])
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
os.setpgid(pid, pid)
os.tcsetpgrp(0, pid)
os.read(control, 1)
os.tcsetpgrp(0, os.getpgrp())
os.write(report, b"b")
_, status = os.waitpid(pid, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
os.write(report, b"stopped" if os.WIFSTOPPED(status) else
         b"exit %d" % os.waitstatus_to_exitcode(status))
"""


class PasswordPromptTest(unittest.TestCase):
    def setUp(self):
        self.twitter = StandIn([Answer(200, "{}")])
        self.addCleanup(self.twitter.close)
        make_home(self, STORED)
        self.env = base_env(self.home, PELKO_TWITTER_API=self.twitter.url(),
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


    def test_a_run_put_in_the_background_after_the_prompt_is_not_stopped_at_its_end(self):
        # The terminal is the shell's again by the time the run ends: a run
        # that changed it then would be stopped (SIGTTOU) instead of ending.
        answer = threading.Event()
        self.addCleanup(answer.set)

        def held(request, index):
            answer.wait(20)
            return Answer(200, "{}")
        self.twitter.handler = held
        control_r, control_w = os.pipe()
        report_r, report_w = os.pipe()
        for fd in (control_r, control_w, report_r, report_w):
            self.addCleanup(os.close, fd)
        env = dict(self.env, CONTROL=str(control_r), REPORT=str(report_w))
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        shell = subprocess.Popen([sys.executable, "-c", JOB_SHELL, PELKO, "-u", "alice", "msg"],
                                 stdin=slave, stdout=slave, stderr=slave, env=env,
                                 start_new_session=True, pass_fds=(control_r, report_w))
        self.addCleanup(shell.wait)
        self.addCleanup(shell.kill)
        seen = b""
        deadline = time.time() + 20
        while b"Github password: " not in seen and time.time() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                seen += os.read(master, 4096)
        self.assertIn(b"Github password: ", seen)
        time.sleep(0.2)  # the prompt is flushed before echo goes off
        os.write(master, b"pw\n")
        while not self.twitter.requests and time.time() < deadline:
            time.sleep(0.01)
        self.assertTrue(self.twitter.requests)
        os.write(control_w, b"b")
        # The shell has the terminal once pelko's answer comes.
        self.assertEqual(os.read(report_r, 1), b"b")
        answer.set()
        self.assertEqual(os.read(report_r, 100), b"exit 0")
        self.assertTrue(echo_on(slave))

if __name__ == "__main__":
    unittest.main()
