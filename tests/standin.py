"""Loopback stand-ins for the GitHub and Twitter APIs, and a runner for pelko.

A StandIn listens on 127.0.0.1 on a port the system picks, records the raw
bytes of every request it receives, and answers each with the next Answer of
its script (or the result of a function of the request). It speaks plain HTTP,
or TLS with a certificate made by `openssl` at test time.
"""

import gzip
import json
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import time

PELKO = os.environ.get("PELKO_BIN", os.path.join(os.path.dirname(__file__), "..", "build", "pelko"))


class Answer:
    def __init__(self, status=200, body=b"", headers=None, gzipped=False, reason=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode()
        self.headers = list(headers or [])
        self.gzipped = gzipped
        self.reason = reason or "Whatever"

    def to_bytes(self):
        body = gzip.compress(self.body) if self.gzipped else self.body
        lines = [f"HTTP/1.1 {self.status} {self.reason}"]
        lines += [f"{k}: {v}" for k, v in self.headers]
        if self.gzipped:
            lines.append("Content-Encoding: gzip")
        lines.append(f"Content-Length: {len(body)}")
        lines.append("Connection: close")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


class Request:
    """One request as received: the raw bytes and their parts."""

    def __init__(self, raw):
        self.raw = raw
        head, sep, self.body = raw.partition(b"\r\n\r\n")
        self.complete_head = bool(sep)
        lines = head.decode("latin-1").split("\r\n")
        self.request_line = lines[0]
        parts = self.request_line.split(" ")
        self.method = parts[0] if parts else ""
        self.target = parts[1] if len(parts) > 1 else ""
        self.headers = []
        for line in lines[1:]:
            name, _, value = line.partition(": ")
            self.headers.append((name, value))
        self.head = head

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


def _read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(1 << 20)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


class StandIn:
    def __init__(self, answers=None, handler=None, tls=None):
        """answers: a list of Answer, given out in order (the last one repeats);
        handler: a function(Request, index) -> Answer instead; tls: (certfile,
        keyfile) to speak TLS."""
        self.answers = list(answers or [])
        self.handler = handler
        self.requests = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(*tls)
        self.scheme = "https" if tls else "http"
        self._stop = threading.Event()
        self._deadline = time.time() + 120  # stops by itself
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self, host="127.0.0.1"):
        return f"{self.scheme}://{host}:{self.port}"

    def _answer_for(self, request, index):
        if self.handler:
            return self.handler(request, index)
        if not self.answers:
            return Answer(500, b"no answer scripted")
        return self.answers[min(index, len(self.answers) - 1)]

    def _serve(self):
        while not self._stop.is_set() and time.time() < self._deadline:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            try:
                conn.settimeout(30)
                if self.context:
                    try:
                        conn = self.context.wrap_socket(conn, server_side=True)
                    except (ssl.SSLError, OSError):
                        conn.close()
                        continue
                raw = _read_request(conn)
                if not raw:
                    conn.close()
                    continue
                request = Request(raw)
                index = len(self.requests)
                self.requests.append(request)
                if request.complete_head:
                    conn.sendall(self._answer_for(request, index).to_bytes())
            except OSError:
                pass
            finally:
                try:
                    conn.close()
                except OSError:
                    pass

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def make_certificate(directory, host="localhost"):
    """A self-signed certificate for host (and 127.0.0.1); returns (cert, key)."""
    cert = os.path.join(directory, f"{host}.crt")
    key = os.path.join(directory, f"{host}.key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", f"/CN={host}", "-addext", f"subjectAltName=DNS:{host},IP:127.0.0.1"
         if host == "localhost" else f"subjectAltName=DNS:{host}",
         "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    return cert, key


class Run:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return f"Run(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def base_env(home=None, **settings):
    """The environment of a run: a throwaway HOME, a UTF-8 locale, no proxies."""
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
           and not k.startswith("PELKO_") or k == "PELKO_BIN"}
    env["LANG"] = "C.UTF-8"
    env.pop("LC_ALL", None)
    if home is not None:
        env["HOME"] = home
    env.update(settings)
    return env


def run_pelko(args, env, stdin=b"", argv0=None, timeout=60):
    """Runs the built program with the arguments (str or bytes) and piped input."""
    argv = [argv0 or PELKO] + [a if isinstance(a, bytes) else a.encode() for a in args]
    p = subprocess.run(argv, input=stdin, env=env, capture_output=True, timeout=timeout,
                       executable=PELKO)
    return Run(p.returncode, p.stdout, p.stderr)


def throwaway_home():
    return tempfile.TemporaryDirectory(prefix="pelko-home-")


def make_home(test, stored=None):
    """Gives the test a throwaway HOME, removed when it ends: test.home_dir,
    test.home (its path) and test.rc (its .pelkorc, holding stored as JSON
    when given)."""
    test.home_dir = throwaway_home()
    test.addCleanup(test.home_dir.cleanup)
    test.home = test.home_dir.name
    test.rc = os.path.join(test.home, ".pelkorc")
    if stored is not None:
        put_config(test, stored)


def put_config(test, config):
    """Makes test.rc hold config as JSON, or with None, not exist."""
    if config is None:
        if os.path.exists(test.rc):
            os.remove(test.rc)
    else:
        with open(test.rc, "w") as f:
            json.dump(config, f)


def assert_config(test, config):
    """test.rc holds config as JSON, or with None, does not exist."""
    if config is None:
        test.assertFalse(os.path.exists(test.rc))
    else:
        with open(test.rc) as f:
            test.assertEqual(json.load(f), config)
