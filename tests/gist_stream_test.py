"""The gist body made while it is sent: every file read, checked and measured
before anything goes out, then read again into the request. Runs of the built
pelko with a stored Twitter credential against loopback stand-ins that record
the raw bytes; one of them stops reading after the header block, so that a
file can be changed while pelko waits to send the rest of it."""

import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from run_test import CONSUMER, STORED  # noqa: E402
from standin import PELKO, Answer, Request, StandIn, base_env, make_home  # noqa: E402

URL = "https://gist.example/7"
CREATED = Answer(201, json.dumps({"html_url": URL}))


def prose(size):
    """size bytes of UTF-8 text with line breaks, tabs, quotes and other scripts."""
    line = "\tthe \"value\" caf\u00e9 \u6771\u4eac back\\slash \U0001F600 end\n".encode()
    text = line * (size // len(line) + 1)
    return text[:size - size % len(line)] + b"x" * (size % len(line))


class PausingStandIn:
    """Answers one request: reads its header block, then waits until resume()
    before reading the body (up to its Content-Length or the end of the
    connection), records the raw bytes and answers with CREATED when the body
    came whole. A small receive buffer keeps pelko from sending far ahead."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 128 * 1024)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(60)
        self.port = self.sock.getsockname()[1]
        self.head_seen = threading.Event()
        self._resume = threading.Event()
        self.request = None
        self.expected = None
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def resume(self):
        self._resume.set()

    def _serve(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(60)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
            head = Request(data)
            self.expected = int(head.header("Content-Length") or 0)
            self.head_seen.set()
            self._resume.wait(60)
            body_so_far = len(data.partition(b"\r\n\r\n")[2])
            parts = [data]
            while body_so_far < self.expected:
                chunk = conn.recv(1 << 20)
                if not chunk:
                    break
                parts.append(chunk)
                body_so_far += len(chunk)
            self.request = Request(b"".join(parts))
            if len(self.request.body) >= self.expected:
                conn.sendall(CREATED.to_bytes())

    def close(self):
        self._resume.set()
        self._thread.join(10)
        self.sock.close()


def proc_fields(pid):
    """(state, bytes read so far) of a running process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        state = f.read().rsplit(")", 1)[1].split()[0]
    with open(f"/proc/{pid}/io") as f:
        rchar = int(dict(line.split(": ") for line in f.read().splitlines())["rchar"])
    return state, rchar


def wait_until_blocked(pid, timeout=60):
    """Until the process sleeps and has read nothing more for a while."""
    deadline = time.time() + timeout
    last, steady = None, 0
    while time.time() < deadline:
        state, rchar = proc_fields(pid)
        steady = steady + 1 if state == "S" and rchar == last else 0
        if steady >= 5:
            return
        last = rchar
        time.sleep(0.02)
    raise AssertionError("pelko never blocked")


class GistStreamTest(unittest.TestCase):
    def setUp(self):
        self.twitter = StandIn([Answer(200, "{}")])
        self.addCleanup(self.twitter.close)
        make_home(self, STORED)

    def file(self, name, content):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def start(self, args, github_url):
        env = base_env(self.home, PELKO_GITHUB_API=github_url,
                       PELKO_TWITTER_API=self.twitter.url(), **CONSUMER)
        p = subprocess.Popen([PELKO] + args, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def finish(self, p):
        out, err = p.communicate(timeout=120)
        return p.returncode, out, err

    def assert_tweeted(self, result):
        self.assertEqual(result, (0, f"created a gist at {URL}\nposted a tweet\n".encode(), b""))
        self.assertEqual(len(self.twitter.requests), 1)

    def test_a_pipe_and_a_proc_file_are_kept_and_a_307_replays_the_body(self):
        big = prose(3 << 20)
        a = self.file("big.txt", big)
        fifo = os.path.join(self.home, "piped")
        os.mkfifo(fifo)
        piped = prose(300000)  # more than a pipe holds: written while pelko reads

        def write_fifo():
            with open(fifo, "wb") as f:
                f.write(piped)
        writer = threading.Thread(target=write_fifo, daemon=True)
        writer.start()
        with open("/proc/version", "rb") as f:
            version = f.read()
        github = StandIn(handler=lambda r, i: Answer(307, "moved", headers=[
            ("Location", "/again")]) if i == 0 else CREATED)
        self.addCleanup(github.close)

        result = self.finish(self.start(["m", a, fifo, "/proc/version"], github.url()))
        writer.join(10)
        self.assert_tweeted(result)
        first, second = github.requests
        self.assertEqual(int(first.header("Content-Length")), len(first.body))
        self.assertEqual(json.loads(first.body), {
            "description": "m", "public": True,
            "files": {"big.txt": {"content": big.decode()},
                      "piped": {"content": piped.decode()},
                      "version": {"content": version.decode()}}})
        # The same request again, byte for byte, at the new address.
        self.assertEqual(second.raw, first.raw.replace(b"POST /gists ", b"POST /again ", 1))

    def change_while_sent(self, change):
        """Starts an upload of a 16 MiB file, changes the file once pelko has
        sent the header block and waits to send more of the body, then lets
        the stand-in read on. Returns (result, stand-in, original bytes, path)."""
        original = prose(16 << 20)
        path = self.file("log.txt", original)
        github = PausingStandIn()
        self.addCleanup(github.close)
        p = self.start(["m", path], github.url())
        self.assertTrue(github.head_seen.wait(60))
        wait_until_blocked(p.pid)
        change(path)
        github.resume()
        result = self.finish(p)
        github.close()
        return result, github, original, path

    def test_a_file_appended_to_is_sent_as_first_read(self):
        def append(path):
            with open(path, "ab") as f:
                f.write(b"a line written later\n" * 50000)
        result, github, original, _ = self.change_while_sent(append)
        self.assert_tweeted(result)
        self.assertEqual(len(github.request.body), github.expected)
        self.assertEqual(json.loads(github.request.body)["files"],
                         {"log.txt": {"content": original.decode()}})

    def test_a_file_that_shrank_aborts_the_upload(self):
        with open(self.rc, "rb") as f:
            stored = f.read()
        result, github, _, path = self.change_while_sent(lambda p: os.truncate(p, 1 << 20))
        self.assertEqual(result, (
            1, b"", f"pelko: {path}: the file changed while it was being uploaded\n".encode()))
        # The server never got a whole request, nothing was tweeted or saved.
        self.assertLess(len(github.request.body), github.expected)
        self.assertEqual(self.twitter.requests, [])
        with open(self.rc, "rb") as f:
            self.assertEqual(f.read(), stored)

    def test_a_sparse_4_tib_file_is_read_in_constant_memory(self):
        path = os.path.join(self.home, "sparse")
        with open(path, "wb"):
            pass
        try:
            os.truncate(path, 4 << 40)
        except OSError as e:
            self.skipTest(f"no 4 TiB sparse file here: {e}")
        if os.stat(path).st_blocks > 1024:
            self.skipTest("the file system does not keep sparse files sparse")
        github = StandIn([CREATED])
        self.addCleanup(github.close)
        p = self.start(["m", path], github.url())
        deadline = time.time() + 60
        while proc_fields(p.pid)[1] < 256 << 20:
            self.assertLess(time.time(), deadline, "pelko does not read the file")
            self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
            time.sleep(0.02)
        with open(f"/proc/{p.pid}/status") as f:
            peak = int(dict(line.split(":", 1) for line in f.read().splitlines())
                       ["VmHWM"].split()[0])
        self.assertLess(peak, 200 * 1024, "peak resident memory in KiB")
        # Still reading: an interrupt ends the run, and nothing was sent.
        p.send_signal(signal.SIGINT)
        status, out, err = self.finish(p)
        self.assertEqual((status, out, err), (-signal.SIGINT, b"", b""))
        self.assertEqual(github.requests, [])


if __name__ == "__main__":
    unittest.main()
