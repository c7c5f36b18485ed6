"""The save of ~/.pelkorc: a run killed during the save leaves the old file or
the new one, whole, and nothing beside it; a file that could not be read or may
not be written is never replaced; hard links and a folder that refuses new
files get the file rewritten in place; a link planted by another user in a
shared folder is not followed.

Cases with a second user run pelko as nobody (setpriv) and need root."""

import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import run_test  # noqa: E402  (its stand-ins for the three services)
from standin import PELKO, base_env  # noqa: E402

STORED = run_test.STORED
OLD = json.dumps(dict(STORED, github_user="old", github_password="old"),
                 separators=(",", ":")).encode()
AS_ROOT = os.geteuid() == 0
NOBODY = 65534
NEW_FILE_NAME = re.compile(r"\.pelkorc-[A-Za-z0-9]{6}")

# Runs pelko (argv[1:]) with opening by O_TMPFILE failing with EOPNOTSUPP, as on
# a filesystem without unnamed files: a seccomp filter on openat (x86_64).
WITHOUT_UNNAMED_FILES = r"""
import ctypes, os, sys
class Filter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint16), ("jt", ctypes.c_uint8), ("jf", ctypes.c_uint8),
                ("k", ctypes.c_uint32)]
class Program(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(Filter))]
LOAD, JEQ, JSET, RET = 0x20, 0x15, 0x45, 0x06
ALLOW, ERRNO = 0x7fff0000, 0x00050000
code = [(LOAD, 0, 0, 4), (JEQ, 1, 0, 0xc000003e), (RET, 0, 0, ALLOW),    # x86_64 only
        (LOAD, 0, 0, 0), (JEQ, 0, 3, 257),                                # openat
        (LOAD, 0, 0, 32), (JSET, 0, 1, 0o20000000),                       # flags: O_TMPFILE
        (RET, 0, 0, ERRNO | 95), (RET, 0, 0, ALLOW)]
filters = (Filter * len(code))(*[Filter(*c) for c in code])
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(38, 1, 0, 0, 0) or libc.prctl(22, 2, ctypes.byref(Program(len(code), filters))):
    sys.exit("no seccomp filter")
try:
    os.close(os.open("/", os.O_TMPFILE | os.O_WRONLY, 0o600))
    sys.exit("unnamed files are still possible")
except OSError as e:
    if e.errno != 95:
        raise
os.execv(sys.argv[1], sys.argv[1:])
"""


def entries(folder):
    return sorted(os.listdir(folder))


def as_nobody(argv):
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + argv


def pelko_for_nobody(top):
    """A copy of the program that nobody may run, in top (mode 0755): the
    build folder itself may sit where nobody cannot reach it, or be private
    under a strict umask."""
    path = os.path.join(top, "pelko")
    if not os.path.exists(path):
        shutil.copy(PELKO, path)
        os.chmod(path, 0o755)
    return path


def needs_root(test):
    return unittest.skipUnless(AS_ROOT, "not root: no second user to run as")(test)


class ConfigSaveTest(unittest.TestCase):
    def setUp(self):
        self.services = run_test.Services()
        self.addCleanup(self.services.close)
        self.top = tempfile.mkdtemp(prefix="pelko-save-")
        self.addCleanup(shutil.rmtree, self.top, ignore_errors=True)
        os.chmod(self.top, 0o755)  # nobody reaches the folders below
        self.home = os.path.join(self.top, "home")
        os.mkdir(self.home)
        self.rc = os.path.join(self.home, ".pelkorc")

    def env(self):
        return base_env(self.home, **self.services.settings())

    def argv(self, args, user=None, unnamed=True):
        argv = [pelko_for_nobody(self.top) if user == "nobody" else PELKO] + args
        if not unnamed:
            argv = [sys.executable, "-c", WITHOUT_UNNAMED_FILES] + argv
        return as_nobody(argv) if user == "nobody" else argv

    def argv_without_proc(self, args):
        """pelko (argv[1:]) in a mount namespace without /proc, as in a chroot."""
        return ["unshare", "--mount", "sh", "-c", 'umount -l /proc && exec "$0" "$@"',
                PELKO] + args

    def pelko(self, args, stdin=b"", **kw):
        p = subprocess.run(self.argv(args, **kw), input=stdin, env=self.env(),
                           capture_output=True, timeout=60)
        return p.returncode, p.stdout, p.stderr

    def store(self, data, mode=0o644, owner=None, path=None):
        path = path or self.rc
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        if owner is not None:
            os.chown(path, owner, owner)

    def saved(self, path=None):
        with open(path or self.rc, "rb") as f:
            return f.read()

    def test_killed_saves_leave_the_old_file_or_the_new_one_and_nothing_beside(self):
        # An 8 MiB password makes the save long enough to be hit.
        stdin = os.path.join(self.top, "stdin")
        with open(stdin, "wb") as f:
            f.write(b"p" * (8 << 20) + b"\n")

        def start():
            self.store(OLD)
            self.services.twitter.requests.clear()
            with open(stdin, "rb") as f:
                p = subprocess.Popen([PELKO, "-u", "me", "msg"], stdin=f, env=self.env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            while not self.services.twitter.requests and p.poll() is None:
                self.assertLess(time.monotonic(), deadline, "no tweet")
                time.sleep(0.0005)
            return p, time.monotonic()

        # The whole save, from the tweet to the end of the process.
        p, tweeted = start()
        self.assertEqual(p.wait(timeout=60), 0, p.stderr.read())
        p.stderr.close()
        save = time.monotonic() - tweeted
        new = self.saved()
        self.assertEqual(json.loads(new)["github_password"], "p" * (8 << 20))

        outcomes = {"old": 0, "new": 0, "named": 0}
        runs = 16
        for i in range(runs):
            sig = signal.SIGKILL if i % 2 == 0 else signal.SIGTERM
            p, tweeted = start()
            time.sleep(max(0.0, tweeted + save * 1.2 * i / runs - time.monotonic()))
            p.send_signal(sig)
            status = p.wait(timeout=60)
            p.stderr.close()
            with self.subTest(run=i, signal=sig.name, status=status):
                self.assertIn(status, (-sig, 0))
                beside = [n for n in entries(self.home) if n != ".pelkorc"]
                # A SIGKILL between naming the new file and renaming it can leave
                # it, whole: a window of a few system calls.
                for name in beside:
                    self.assertRegex(name, NEW_FILE_NAME)
                    self.assertEqual(self.saved(os.path.join(self.home, name)), new)
                    os.remove(os.path.join(self.home, name))
                    outcomes["named"] += 1
                contents = self.saved()
                self.assertIn(contents, (OLD, new))
                if status == 0:
                    self.assertEqual(contents, new)
                mode = stat.S_IMODE(os.stat(self.rc).st_mode)
                self.assertEqual(mode, 0o644 if contents == OLD else 0o600)
                outcomes["old" if contents == OLD else "new"] += 1
        self.assertLessEqual(outcomes["named"], 1, outcomes)

    def test_a_file_that_could_not_be_read_is_never_replaced(self):
        victim = os.path.join(self.top, "victim")
        cases = [
            ("named pipe", None, lambda: os.mkfifo(self.rc),
             "inappropriate type (not a regular file)"),
            ("socket", None, self.bind_socket, "failed (No such device or address)"),
            ("folder", None, lambda: os.mkdir(self.rc), "inappropriate type (Is a directory)"),
        ]
        if AS_ROOT:
            cases += [
                ("mode 000", "nobody", lambda: self.store(OLD, 0o000, NOBODY),
                 "permission denied (Permission denied)"),
                ("another user's", "nobody", lambda: self.store(OLD, 0o600),
                 "permission denied (Permission denied)"),
                ("a link another user planted", None, lambda: self.plant_link(victim),
                 "permission denied (Permission denied)"),
            ]
        else:
            print("not root: skipping the cases with a second user", file=sys.stderr)
        for name, user, make, reason in cases:
            with self.subTest(name):
                os.chmod(self.home, 0o755)
                shutil.rmtree(self.home)
                os.mkdir(self.home)
                if user:
                    os.chown(self.home, NOBODY, NOBODY)
                make()
                before = os.lstat(self.rc)
                status, out, err = self.pelko(["msg"], stdin=b"1\n", user=user)
                # The run went on with the empty configuration: authorised, posted.
                self.assertEqual((status, err), (1, f"pelko: {self.rc}: openBinaryFile: "
                                                    f"{reason}\n".encode()))
                self.assertTrue(out.endswith(b"enter PIN: posted a tweet\n"), out)
                after = os.lstat(self.rc)
                self.assertEqual((after.st_ino, after.st_mode, after.st_uid),
                                 (before.st_ino, before.st_mode, before.st_uid))
                if stat.S_ISREG(after.st_mode):
                    self.assertEqual(self.saved(), OLD)
                if stat.S_ISLNK(after.st_mode):
                    self.assertEqual(self.saved(victim), OLD)
                self.assertEqual(entries(self.home), [".pelkorc"])

    def bind_socket(self):
        s = socket.socket(socket.AF_UNIX)
        s.bind(self.rc)
        self.addCleanup(s.close)

    def plant_link(self, victim):
        os.chmod(self.home, 0o1777)  # a HOME in a folder everybody may write
        self.store(OLD, path=victim)
        os.symlink(victim, self.rc)
        os.lchown(self.rc, NOBODY, NOBODY)

    @needs_root
    def test_a_file_that_may_be_read_but_not_written_is_not_replaced(self):
        os.chown(self.home, NOBODY, NOBODY)
        self.store(OLD, 0o400, NOBODY)
        status, out, err = self.pelko(["-u", "me", "msg"], stdin=b"pw\n", user="nobody")
        self.assertEqual((status, out, err), (
            1, b"Github password: \nposted a tweet\n",
            f"pelko: {self.rc}: openBinaryFile: permission denied (Permission denied)\n".encode()))
        self.assertEqual(self.saved(), OLD)
        self.assertEqual(stat.S_IMODE(os.stat(self.rc).st_mode), 0o400)
        self.assertEqual(entries(self.home), [".pelkorc"])

    def test_the_file_is_rewritten_in_place_where_replacing_would_break_the_setup(self):
        other = os.path.join(self.top, "other name")
        cases = [("hard link", None, lambda: os.link(self.rc, other))]
        if AS_ROOT:
            cases.append(("read-only home", "nobody", lambda: os.chmod(self.home, 0o555)))
        else:
            print("not root: skipping the read-only home", file=sys.stderr)
        for name, user, make in cases:
            with self.subTest(name):
                self.store(OLD, 0o644, NOBODY if user else None)
                make()
                inode = os.stat(self.rc).st_ino
                status, out, err = self.pelko(["-u", "me", "msg"], stdin=b"pw\n", user=user)
                self.assertEqual((status, out, err), (0, b"Github password: \nposted a tweet\n",
                                                      b""))
                self.assertEqual(json.loads(self.saved()),
                                 dict(STORED, github_user="me", github_password="pw"))
                st = os.stat(self.rc)
                self.assertEqual((st.st_ino, stat.S_IMODE(st.st_mode)), (inode, 0o600))
                self.assertEqual(entries(self.home), [".pelkorc"])
                if name == "hard link":
                    self.assertEqual(self.saved(other), self.saved())
                    os.remove(other)
                os.chmod(self.home, 0o755)

    def test_links_the_user_or_the_folders_owner_made_are_followed_and_kept(self):
        dotfiles = os.path.join(self.top, "dotfiles")
        os.mkdir(dotfiles)
        long_name = os.path.join(dotfiles, "c" * 250)  # the new file's name stays short
        cases = [("the user's link", 0o700, None, long_name)]
        if AS_ROOT:
            cases.append(("the folder owner's link", 0o1777, NOBODY,
                          os.path.join(dotfiles, "pelkorc")))
        for name, home_mode, owner, target in cases:
            with self.subTest(name):
                self.store(OLD, path=target)
                if os.path.lexists(self.rc):
                    os.remove(self.rc)
                os.symlink(target, self.rc)
                if owner is not None:
                    os.chown(self.home, owner, owner)
                    os.lchown(self.rc, owner, owner)
                os.chmod(self.home, home_mode)
                status, out, err = self.pelko(["-u", "me", "msg"], stdin=b"pw\n")
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(os.path.islink(self.rc))
                self.assertEqual(json.loads(self.saved(target))["github_user"], "me")
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
                self.assertEqual(entries(self.home), [".pelkorc"])
        # Nothing beside the targets either.
        self.assertEqual(entries(dotfiles), sorted(os.path.basename(c[3]) for c in cases))

    @unittest.skipUnless(os.uname().machine == "x86_64", "the seccomp filter is for x86_64")
    def test_without_unnamed_files_a_named_one_serves_and_is_not_left(self):
        # First a new file (after the authorisation), then one replaced.
        for stdin in (b"1\npw\n", b"pw\n"):
            with self.subTest(stdin=stdin):
                status, out, err = self.pelko(["-u", "me", "msg"], stdin=stdin, unnamed=False)
                self.assertEqual((status, err), (0, b""))
                saved = json.loads(self.saved())
                self.assertEqual((saved["github_user"], saved["github_password"]), ("me", "pw"))
                self.assertEqual(stat.S_IMODE(os.stat(self.rc).st_mode), 0o600)
                self.assertEqual(entries(self.home), [".pelkorc"])


    @needs_root
    @unittest.skipIf(os.environ.get("PELKO_SANITIZED"), "the sanitizer's runtime needs /proc")
    def test_without_proc_a_named_file_serves_and_is_not_left(self):
        # An unnamed file is named through /proc/self/fd.
        for stdin in (b"1\npw\n", b"pw\n"):
            with self.subTest(stdin=stdin):
                p = subprocess.run(self.argv_without_proc(["-u", "me", "msg"]), input=stdin,
                                   env=self.env(), capture_output=True, timeout=60)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                saved = json.loads(self.saved())
                self.assertEqual((saved["github_user"], saved["github_password"]), ("me", "pw"))
                self.assertEqual(stat.S_IMODE(os.stat(self.rc).st_mode), 0o600)
                self.assertEqual(entries(self.home), [".pelkorc"])

if __name__ == "__main__":
    unittest.main()
