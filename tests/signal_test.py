"""Signals at any moment: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run in
order and then the process by that same signal, with nothing saved unless the
save had begun. Moments that no outside timing can hit (just before a wait
begins, inside the save, in libcurl's resolver thread) are reached through
tests/signal_shim.cc, preloaded into the program."""

import ctypes
import json
import os
import resource
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from run_test import STORED, Services  # noqa: E402
from standin import PELKO, Answer, base_env, make_home, put_config  # noqa: E402

SHIM = os.path.join(os.path.dirname(os.path.abspath(PELKO)), "signal_shim.so")
HANDLED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
# x86_64 system call numbers, as /proc/PID/syscall shows them.
READ, WRITE, POLL, PPOLL = 0, 1, 7, 271


def syscall_of(pid):
    """The system call the process sleeps in, or None while it runs."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            first = f.read().split()[0]
    except (OSError, IndexError):
        return None
    return int(first) if first.lstrip("-").isdigit() else None


def wait_until(condition, timeout=20):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError("timed out waiting")
        time.sleep(0.01)


def wait_blocked(p, calls):
    """Until the process sleeps in one of the system calls, twice in a row."""
    def blocked():
        if p.poll() is not None:
            raise AssertionError(f"ended early with {p.returncode}: {p.stderr.read()!r}")
        if syscall_of(p.pid) not in calls:
            return False
        time.sleep(0.02)
        return syscall_of(p.pid) in calls
    wait_until(blocked)


def full_pipe():
    """A pipe whose buffer is full: a write to it blocks until it is read."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    return r, w


def tgkill(pid, tid, sig):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(234, pid, tid, sig) != 0:  # SYS_tgkill on x86_64
        raise OSError(ctypes.get_errno(), "tgkill")


class SignalTest(unittest.TestCase):
    def setUp(self):
        self.services = Services()
        self.addCleanup(self.services.close)
        make_home(self)

    def store(self, text):
        with open(self.rc, "w") as f:
            f.write(text)

    def saved(self):
        with open(self.rc, "rb") as f:
            return f.read()

    def env(self, **shim):
        env = base_env(self.home, **self.services.settings())
        if shim:
            env["LD_PRELOAD"] = SHIM
            # The sanitized build's runtime otherwise insists on coming first.
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
            env.update(shim)
        return env

    def start(self, args, env=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
              ignored=(), cores=False, cwd=None):
        def prepare():
            for sig in HANDLED:
                signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
            # Unless asked, SIGQUIT dumps no core.
            limit = resource.RLIM_INFINITY if cores else 0
            resource.setrlimit(resource.RLIMIT_CORE, (limit, limit))

        p = subprocess.Popen([PELKO] + args, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                             env=env or self.env(), preexec_fn=prepare, cwd=cwd)
        self.addCleanup(self.reap, p)
        return p

    @staticmethod
    def type_and_close(p, text):
        p.stdin.write(text)
        p.stdin.close()
        p.stdin = None  # communicate() would flush it again

    def reap(self, p):
        if p.poll() is None:
            p.kill()
        p.wait()
        for f in (p.stdout, p.stderr):
            if f:
                f.close()

    def finish(self, p):
        """(status, standard output, standard error) once the process ends."""
        try:
            out, err = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            self.fail("the process went on waiting after the signal")
        return p.returncode, out, err

    def assert_ended_by(self, p, sig):
        status, out, err = self.finish(p)
        self.assertEqual((status, err), (-sig, b""), out)
        return out

    def home_files(self):
        return sorted(os.listdir(self.home))

    # A blocked standard output: a full pipe that nobody reads.

    def test_a_signal_while_standard_output_is_blocked_ends_the_run_by_it(self):
        cases = [  # (what is being written, arguments, stored configuration, signal)
            ("Github password: ", ["-u", "alice", "msg"], STORED, signal.SIGINT),
            ("visit and enter PIN: ", ["msg"], None, signal.SIGTERM),
            ("the help text", ["--help"], None, signal.SIGHUP),
        ]
        for writing, args, config, sig in cases:
            with self.subTest(writing=writing):
                put_config(self, config)
                before = self.services.received()
                r, w = full_pipe()
                try:
                    p = self.start(args, stdout=w)
                finally:
                    os.close(w)
                if writing.startswith("visit"):
                    wait_until(lambda: len(self.services.oauth.requests) == 1)
                wait_blocked(p, {WRITE, PPOLL})
                p.send_signal(sig)
                self.assert_ended_by(p, sig)
                os.close(r)
                # Nothing more than the request-token exchange before the PIN.
                self.assertEqual(self.services.received() - before,
                                 1 if writing.startswith("visit") else 0)
                self.assertEqual(self.home_files(), [".pelkorc"] if config else [])

    def test_sigquit_leaves_no_core_with_the_credentials(self):
        # A user who allows core dumps still gets none from pelko's way out:
        # the process holds the stored password and token secret.
        self.store(json.dumps(STORED))
        cwd = os.path.join(self.home, "cwd")
        os.mkdir(cwd)
        p = self.start(["-u", "alice", "msg"], stdin=subprocess.PIPE, cores=True, cwd=cwd)
        wait_blocked(p, {READ, PPOLL})
        p.send_signal(signal.SIGQUIT)
        _, status = os.waitpid(p.pid, 0)
        p.returncode = -signal.SIGQUIT  # reaped here, for the cleanup
        p.stdin.close()
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status))
        self.assertEqual(os.listdir(cwd), [])

    # Just before a wait begins: the signal has been handled already, so only
    # a wait that the handler itself wakes can end.

    def test_a_signal_just_before_the_read_of_a_line_ends_the_wait(self):
        cases = [  # (prompt, arguments, stored configuration, signal)
            ("password", ["-u", "alice", "msg"], STORED, signal.SIGINT),
            ("PIN", ["msg"], None, signal.SIGTERM),
        ]
        for prompt, args, config, sig in cases:
            with self.subTest(prompt=prompt):
                put_config(self, config)
                before = self.services.received()
                r, w = os.pipe()  # input that never comes
                try:
                    p = self.start(args, self.env(SHIM_RAISE=str(int(sig)), SHIM_RAISE_AT="stdin"),
                                   stdin=r)
                    self.assert_ended_by(p, sig)
                finally:
                    os.close(r)
                    os.close(w)
                self.assertEqual(self.services.received() - before, 1 if prompt == "PIN" else 0)
                self.assertEqual(self.home_files(), [".pelkorc"] if config else [])

    def test_a_signal_just_before_a_named_pipe_is_opened_ends_the_wait(self):
        self.store(json.dumps(STORED))
        fifo = os.path.join(self.home, "fifo")
        os.mkfifo(fifo)
        p = self.start(["msg", fifo], self.env(SHIM_RAISE=str(int(signal.SIGINT)),
                                               SHIM_RAISE_AT="open:" + fifo))
        self.assert_ended_by(p, signal.SIGINT)
        self.assertEqual(self.services.received(), 0)

    # A failure that comes with the signal is the signal.

    def test_the_end_of_input_that_comes_with_the_signal_is_the_signal(self):
        self.store(json.dumps(STORED))
        # The signal lands as the read begins, and the input is at its end.
        p = self.start(["-u", "alice", "msg"],
                       self.env(SHIM_RAISE=str(int(signal.SIGINT)), SHIM_RAISE_AT="stdin"))
        self.assert_ended_by(p, signal.SIGINT)
        # The other side closes its end as it is interrupted.
        for _ in range(3):
            p = self.start(["-u", "alice", "msg"], stdin=subprocess.PIPE)
            wait_blocked(p, {READ, PPOLL})
            p.send_signal(signal.SIGINT)
            self.type_and_close(p, b"")
            self.assert_ended_by(p, signal.SIGINT)
        self.assertEqual(self.services.received(), 0)
        self.assertEqual(json.loads(self.saved()), STORED)

    # After the flow's last check: the save finishes, then the signal ends it.

    def test_a_signal_during_the_save_lets_it_finish_then_ends_the_process(self):
        for sig in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(sig=sig):
                self.store(json.dumps(STORED))
                p = self.start(["-u", "alice", "msg"],
                               self.env(SHIM_RAISE=str(int(sig)), SHIM_RAISE_AT="fsync"),
                               stdin=subprocess.PIPE)
                self.type_and_close(p, b"pw\n")
                out = self.assert_ended_by(p, sig)
                self.assertEqual(out, b"Github password: \nposted a tweet\n")
                self.assertEqual(json.loads(self.saved()),
                                 dict(STORED, github_user="alice", github_password="pw"))
                self.assertEqual(self.home_files(), [".pelkorc"])

    def test_a_signal_during_the_final_flush_ends_the_process_after_the_save(self):
        # "posted a tweet" waits in the buffer until then; the save rewrites
        # the file in its own layout.
        self.store(json.dumps(STORED, indent=1))
        r, w = full_pipe()
        try:
            p = self.start(["msg"], stdout=w)
        finally:
            os.close(w)
        wait_until(lambda: self.services.twitter.requests)
        wait_blocked(p, {WRITE, PPOLL})
        p.send_signal(signal.SIGINT)
        self.assert_ended_by(p, signal.SIGINT)
        os.close(r)
        self.assertEqual(self.saved(), json.dumps(STORED, separators=(",", ":")).encode())

    # Waiting on the network.

    def test_a_signal_while_the_status_update_waits_keeps_what_was_printed(self):
        answer = threading.Event()
        self.addCleanup(answer.set)

        def slow(request, index):
            answer.wait(30)
            return Answer(200, "{}")
        self.services.twitter.handler = slow
        self.store(json.dumps(STORED))
        f = os.path.join(self.home, "f")
        with open(f, "w") as out:
            out.write("x")
        p = self.start(["msg", f])
        wait_until(lambda: self.services.twitter.requests)
        p.send_signal(signal.SIGTERM)
        out = self.assert_ended_by(p, signal.SIGTERM)
        self.assertEqual(out, b"created a gist at https://gist.example/1\n")
        self.assertEqual(json.loads(self.saved()), STORED)

    def test_a_signal_during_a_host_name_lookup_ends_the_wait(self):
        # The lookup runs in libcurl's resolver thread and never returns; the
        # signal goes to that thread, or to the process as a whole.
        self.store(json.dumps(STORED))
        for to_thread, sig in ((True, signal.SIGINT), (False, signal.SIGTERM)):
            with self.subTest(to_thread=to_thread):
                env = self.env(SHIM_HOLD_LOOKUP="held.invalid")
                env["PELKO_TWITTER_API"] = "http://held.invalid:9"
                p = self.start(["msg"], env)
                tasks = f"/proc/{p.pid}/task"
                wait_until(lambda: len(os.listdir(tasks)) > 1)
                resolver = next(int(t) for t in os.listdir(tasks) if int(t) != p.pid)
                wait_until(lambda: syscall_of(f"{p.pid}/task/{resolver}") is not None)
                if to_thread:
                    tgkill(p.pid, resolver, sig)
                else:
                    p.send_signal(sig)
                self.assert_ended_by(p, sig)
        self.assertEqual(self.services.received(), 0)
        self.assertEqual(json.loads(self.saved()), STORED)

    # A signal the process was started with ignored stays ignored (nohup).

    def test_an_ignored_signal_stays_ignored(self):
        self.store(json.dumps(STORED))
        p = self.start(["-u", "alice", "msg"], stdin=subprocess.PIPE, ignored=(signal.SIGHUP,))
        wait_blocked(p, {READ, PPOLL})
        p.send_signal(signal.SIGHUP)
        self.type_and_close(p, b"pw\n")
        status, out, err = self.finish(p)
        self.assertEqual((status, out, err), (0, b"Github password: \nposted a tweet\n", b""))
        self.assertEqual(json.loads(self.saved())["github_password"], "pw")


if __name__ == "__main__":
    unittest.main()
