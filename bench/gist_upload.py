#!/usr/bin/python3
"""Benchmark: gist uploads by pelko to a loopback stand-in, against peers doing
the same work. For one large file (three kinds of text at 64 and 256 MiB) the
peer is the curl command-line tool posting the very same JSON body, made
beforehand, with `curl --data-binary @body -H 'Expect:'`. For many small files
(10,000 of 4 KiB) it is `cat` reading every file and then that curl posting the
body, one after the other. Each pelko run is paired with a peer run; the report
gives, per case, the median of the paired ratios of wall time and of peak memory
(maximum resident set size, from /usr/bin/time -v) with their least and
greatest. Aim: wall at most 1.0 for large files and no slower than today for
small ones; peak memory a small constant (at most 0.3 of curl's at 64 MiB, no
larger at 256 MiB; at most half the peers' for small files).

    bench/gist_upload.py [--pelko build/pelko] [--runs 5] [--only ascii-64,...]

Text kinds: ascii (letters, spaces and line feeds), ordinary (prose lines, some
tabs, quotes and other scripts), dense (every line full of escapes and
multi-byte characters). Not part of CTest. Needs /usr/bin/time (Debian package
"time") and curl.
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
CASES = ["ascii-64", "ordinary-64", "dense-64", "ascii-256", "ordinary-256", "dense-256",
         "small-10000"]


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
        self.deadline = time.time() + 3600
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


def text_block(kind):
    """About one pseudo-random megabyte of UTF-8 text of the kind, whole lines."""
    rng = random.Random(1)
    ascii_words = ("the of and to in is was that for it with as his on be at by had are "
                   "but from or have an they which one you were her all she there would "
                   "their we him been has when who will more no if out so said what up "
                   "value error request server config file line user data time").split()
    other_words = ["caf\u00e9", "na\u00efve", "Gr\u00fc\u00dfe", "\u6771\u4eac",
                   "\u03c0", "\u2014", "\U0001F600", "\u041c\u043e\u0441\u043a\u0432\u0430"]
    if kind == "dense":
        line = ("alpha beta caf\u00e9 \"quoted\" back\\slash tab\there \u4e2d\u6587 x\n"
                .encode())
        return line * ((1 << 20) // len(line))
    lines, total = [], 0
    while total < 1 << 20:
        words, length = [], rng.randint(40, 100)
        while sum(len(w) + 1 for w in words) < length:
            r = rng.random()
            if kind == "ascii":
                w = rng.choice(ascii_words)
            else:
                w = rng.choice(other_words) if r < 0.05 else rng.choice(ascii_words)
                w = f'"{w}"' if 0.05 <= r < 0.08 else w
            words.append(w)
        tab = "\t" if kind == "ordinary" and rng.random() < 0.25 else ""
        lines.append((tab + " ".join(words) + "\n").encode())
        total += len(lines[-1])
    return b"".join(lines)


def write_text(path, size, block):
    """Exactly size bytes: the block repeated, then ASCII letters."""
    with open(path, "wb") as f:
        written = 0
        while written + len(block) <= size:
            f.write(block)
            written += len(block)
        f.write(b"a" * (size - written))


def write_body(path, files):
    """The JSON body pelko sends for these (name, text) pairs, in that order."""
    with open(path, "wb") as f:
        f.write(json.dumps({"description": "bench", "public": True,
                            "files": {n: {"content": t} for n, t in files}},
                           ensure_ascii=False, separators=(",", ":")).encode())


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
    ap.add_argument("--only", default=",".join(CASES),
                    help="comma-separated cases: " + ", ".join(CASES))
    args = ap.parse_args()
    curl = shutil.which("curl") or "curl"
    cat = shutil.which("cat") or "cat"
    for tool in ("/usr/bin/time", curl, args.pelko):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing: {tool} (apt-get install time curl; build pelko first)")
    cases = args.only.split(",")
    for case in cases:
        if case not in CASES:
            sys.exit(f"unknown case {case}; known: {', '.join(CASES)}")

    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as d:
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
        body_path = os.path.join(d, "body")
        curl_argv = [curl, "-sS", "-o", "/dev/null", "--data-binary", "@" + body_path,
                     "-H", 'Content-Type: application/json; charset="utf-8"', "-H", "Expect:",
                     sink.url() + "/gists"]

        def upload(name, argv):
            sink.received.clear()
            wall, peak, p = measure(argv, env)
            gists = [n for line, n in sink.received if " /gists " in line]
            if gists != [os.path.getsize(body_path)]:
                sys.exit(f"{name} did not upload the body whole: {sink.received} "
                         f"{p.stdout[-300:]!r} {p.stderr[-300:]!r}")
            if name == "pelko" and not p.stdout.startswith(b"created a gist at "):
                sys.exit(f"pelko: {p.stdout!r} {p.stderr[-300:]!r}")
            return wall, peak

        print(f"gist upload, pelko against peers on the same body; {args.runs} paired runs, "
              "median ratio [least, greatest]")
        try:
            for case in cases:
                kind, count = case.split("-")
                for old in os.listdir(d):
                    if old.startswith("f") or old == "big.txt":
                        os.remove(os.path.join(d, old))
                if kind == "small":
                    block = text_block("ordinary")
                    paths, files = [], []
                    for i in range(int(count)):
                        start = (i * 4099) % (len(block) - 8192)
                        start = block.index(b"\n", start) + 1
                        piece = block[start:start + 4096]
                        piece = piece[:len(piece.decode("utf-8", "ignore").encode())]
                        path = os.path.join(d, f"f{i:05}.txt")
                        with open(path, "wb") as f:
                            f.write(piece)
                        paths.append(path)
                        files.append((os.path.basename(path), piece.decode()))
                    write_body(body_path, files)
                    label = f"{count} files of 4 KiB, against cat then curl"
                else:
                    path = os.path.join(d, "big.txt")
                    write_text(path, int(count) << 20, text_block(kind))
                    paths = [path]
                    with open(path, "rb") as f:
                        write_body(body_path, [("big.txt", f.read().decode())])
                    label = f"one {count} MiB {kind} text, against curl"
                pelko_argv = [args.pelko, "bench"] + paths
                walls, peaks = [], []
                for _ in range(args.runs):
                    wall, peak = upload("pelko", pelko_argv)
                    if kind == "small":
                        cat_wall, cat_peak, _ = measure([cat] + paths, env)
                        curl_wall, curl_peak = upload("curl", curl_argv)
                        peer = (cat_wall + curl_wall, max(cat_peak, curl_peak))
                    else:
                        peer = upload("curl", curl_argv)
                    walls.append((wall, wall / peer[0]))
                    peaks.append((peak, peak / peer[1]))

                def show(rows):
                    r = [x for _, x in rows]
                    return f"{statistics.median(r):5.2f} [{min(r):4.2f}, {max(r):4.2f}]"

                print(f"  {case:13} wall {statistics.median(w for w, _ in walls):6.3f} s "
                      f"ratio {show(walls)}   peak {statistics.median(p for p, _ in peaks) / 1024:6.1f}"
                      f" MiB ratio {show(peaks)}   ({label}; body "
                      f"{os.path.getsize(body_path)} bytes)", flush=True)
        finally:
            sink.close()


if __name__ == "__main__":
    main()
