#!/usr/bin/python3
"""Benchmark: one gist of a generated 64 MiB UTF-8 text file, uploaded by pelko
to a loopback stand-in, against the curl command-line tool sending the same
JSON body (made beforehand) with `curl --data-binary @body`. Reports the wall
time and the peak memory (maximum resident set size, from /usr/bin/time -v) of
each, and pelko's ratios to curl's. Aim: both ratios at most 1.3.

    bench/gist_upload.py [--pelko build/pelko] [--runs 5] [--mib 64] [--dense]

Not part of CTest. Needs /usr/bin/time (Debian package "time") and curl.
"""

import argparse
import json
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
URL = "https://gist.example/bench"


class Sink:
    """A loopback HTTP server that reads each request whole, keeps only its
    length, and answers 201 with a gist address (or 200 for anything but
    /gists, which serves as the Twitter API)."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.received = []  # (request line, body length)
        self.stop = threading.Event()
        self.deadline = time.time() + 1800
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        buf = bytearray(1 << 20)
        while not self.stop.is_set() and time.time() < self.deadline:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(60)
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    head += chunk
                head, _, rest = head.partition(b"\r\n\r\n")
                m = re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)
                want = int(m.group(1)) if m else 0
                got = len(rest)
                while got < want:
                    n = conn.recv_into(buf)
                    if not n:
                        break
                    got += n
                line = head.split(b"\r\n", 1)[0].decode("latin-1")
                self.received.append((line, got))
                if " /gists " in line:
                    body = json.dumps({"html_url": URL}).encode()
                    status = b"201 Created"
                else:
                    body, status = b"{}", b"200 OK"
                conn.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Length: " +
                             str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def close(self):
        self.stop.set()
        self.thread.join(5)
        self.sock.close()


def make_text(path, size, dense=False):
    """Deterministic UTF-8 text of exactly size bytes, one pseudo-random
    megabyte repeated. Ordinary text: lines of 40 to 100 bytes, mostly ASCII
    words, some in other scripts, some quoted, some lines indented by a tab.
    Dense text (--dense): every line full of characters that need a JSON escape
    or more than one byte, the hardest case for the writer."""
    rng = random.Random(1)
    ascii_words = ("the of and to in is was that for it with as his on be at by had are "
                   "but from or have an they which one you were her all she there would "
                   "their we him been has when who will more no if out so said what up "
                   "value error request server config file line user data time").split()
    other_words = ["caf\u00e9", "na\u00efve", "Gr\u00fc\u00dfe", "\u6771\u4eac",
                   "\u03c0", "\u2014", "\U0001F600", "\u041c\u043e\u0441\u043a\u0432\u0430"]
    if dense:
        line = ("alpha beta caf\u00e9 \"quoted\" back\\slash tab\there \u4e2d\u6587 x\n"
                .encode())
        block = line * ((1 << 20) // len(line))
    else:
        lines, total = [], 0
        while total < 1 << 20:
            words, length = [], rng.randint(40, 100)
            while sum(len(w) + 1 for w in words) < length:
                r = rng.random()
                w = rng.choice(other_words) if r < 0.05 else rng.choice(ascii_words)
                words.append(f'"{w}"' if 0.05 <= r < 0.08 else w)
            text = ("\t" if rng.random() < 0.25 else "") + " ".join(words) + "\n"
            lines.append(text.encode())
            total += len(lines[-1])
        block = b"".join(lines)
    with open(path, "wb") as f:
        written = 0
        while written + len(block) <= size:
            f.write(block)
            written += len(block)
        f.write(b"a" * (size - written))


def measure(argv, env):
    """Runs argv under /usr/bin/time -v; returns (wall seconds, peak KiB, result)."""
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-v"] + argv, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True)
    wall = time.perf_counter() - start
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    if not m:
        sys.exit(f"no memory figure from /usr/bin/time: {p.stderr[-500:]!r}")
    return wall, int(m.group(1)), p


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pelko", default=os.path.join(HERE, "..", "build", "pelko"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--dense", action="store_true", help="text dense with escapes and "
                    "multi-byte characters")
    args = ap.parse_args()
    for tool in ("/usr/bin/time", shutil.which("curl") or "curl", args.pelko):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing: {tool} (apt-get install time curl; build pelko first)")

    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as d:
        text = os.path.join(d, "big.txt")
        make_text(text, args.mib << 20, args.dense)
        with open(text, "rb") as f:
            content = f.read().decode("utf-8")
        body_path = os.path.join(d, "body")
        with open(body_path, "wb") as f:
            f.write(json.dumps({"description": "bench", "public": True,
                                "files": {"big.txt": {"content": content}}},
                               ensure_ascii=False, separators=(",", ":")).encode())
        del content
        body_size = os.path.getsize(body_path)
        home = os.path.join(d, "home")
        os.mkdir(home)
        with open(os.path.join(home, ".pelkorc"), "w") as f:
            json.dump({"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]},
                      f)

        sink = Sink()
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(HOME=home, LANG="C.UTF-8", PELKO_GITHUB_API=sink.url(),
                   PELKO_TWITTER_API=sink.url(), PELKO_CONSUMER_KEY="abcdefghijklmnopqrstuv",
                   PELKO_CONSUMER_SECRET="abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP")
        pelko_argv = [args.pelko, "bench", text]
        curl_argv = [shutil.which("curl"), "-sS", "-o", "/dev/null", "--data-binary",
                     "@" + body_path, "-H", 'Content-Type: application/json; charset="utf-8"',
                     sink.url() + "/gists"]
        # curl as given waits a second for a "100 Continue" that the stand-in
        # never sends (it asks for one on bodies over 1 MiB); without "Expect"
        # it is the fair measure of the work itself.
        runs = [("pelko", pelko_argv), ("curl", curl_argv),
                ("curl-noexpect", curl_argv[:-1] + ["-H", "Expect:", curl_argv[-1]])]
        results = {name: [] for name, _ in runs}
        try:
            for _ in range(args.runs):
                for name, argv in runs:
                    sink.received.clear()
                    wall, peak, p = measure(argv, env)
                    gists = [n for line, n in sink.received if " /gists " in line]
                    if gists != [body_size]:
                        sys.exit(f"{name} did not upload the body whole: {sink.received} "
                                 f"{p.stdout[-300:]!r} {p.stderr[-300:]!r}")
                    if name == "pelko" and not p.stdout.startswith(b"created a gist at "):
                        sys.exit(f"pelko: {p.stdout!r} {p.stderr[-300:]!r}")
                    results[name].append((wall, peak))
        finally:
            sink.close()

    print(f"gist upload of one {args.mib} MiB {'dense ' if args.dense else ''}UTF-8 text file "
          f"(JSON body {body_size} bytes), median of {args.runs} runs")
    med = {}
    for name, rows in results.items():
        med[name] = (statistics.median(w for w, _ in rows), statistics.median(p for _, p in rows))
        print(f"  {name:13} wall {med[name][0]:7.3f} s   peak memory "
              f"{med[name][1] / 1024:7.1f} MiB")
    for base in ("curl", "curl-noexpect"):
        print(f"  pelko / {base:13} wall {med['pelko'][0] / med[base][0]:5.2f}   peak memory "
              f"{med['pelko'][1] / med[base][1]:5.2f}   (aim: at most 1.30 each)")


if __name__ == "__main__":
    main()
