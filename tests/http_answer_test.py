"""Whole runs of the built pelko against stand-ins that send exact bytes and
close: answers cut off inside their header block, contradictory or unusable
lengths, and answers too large for the memory the process may use. At the
status endpoint and at the gist endpoint alike, each ends the run with the HTTP
client's failure (or "out of memory") and saves nothing."""

import json
import os
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from standin import PELKO, Run, StandIn, base_env, make_home, run_pelko  # noqa: E402

# Written with blanks, which pelko's writer never uses: a save would show.
STORED = json.dumps({"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]},
                    indent=1).encode()
CONSUMER = {"PELKO_CONSUMER_KEY": "key", "PELKO_CONSUMER_SECRET": "secret"}
GIST_URL = "https://gist.example/42"
GIST = json.dumps({"html_url": GIST_URL}).encode()


class Raw:
    """An answer of exactly these bytes; the stand-in closes after them."""

    def __init__(self, data):
        self.data = data

    def to_bytes(self):
        return self.data


def head(*lines):
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def sanitized():
    """Whether the program was built with AddressSanitizer, whose shadow memory
    does not fit under an address-space limit."""
    if os.environ.get("PELKO_SANITIZED"):
        return True
    with open(PELKO, "rb") as f:
        return b"libasan.so" in f.read()


class Endpoints(unittest.TestCase):
    """A throwaway HOME with a stored Twitter credential, and stand-ins for the
    GitHub and Twitter APIs."""

    def fresh_home(self):
        make_home(self)
        with open(self.rc, "wb") as f:
            f.write(STORED)
        self.file = os.path.join(self.home, "a.txt")
        with open(self.file, "wb") as f:
            f.write(b"hello\n")

    def serve(self, github, twitter):
        """Runs stand-ins answering with these bytes; returns (github, twitter)."""
        stand_ins = StandIn([Raw(github)]), StandIn([Raw(twitter)])
        for s in stand_ins:
            self.addCleanup(s.close)
        return stand_ins

    def env(self, github, twitter):
        return base_env(self.home, PELKO_GITHUB_API=github.url(),
                        PELKO_TWITTER_API=twitter.url(), **CONSUMER)

    def at_endpoint(self, endpoint, answer):
        """Serves the answer at "status" or "gist"; the other endpoint, when
        asked, answers well. Returns (arguments, github, twitter)."""
        good_gist = head("HTTP/1.1 201 Created", f"Content-Length: {len(GIST)}") + GIST
        good_tweet = head("HTTP/1.1 200 OK", "Content-Length: 2") + b"{}"
        if endpoint == "status":
            github, twitter = self.serve(good_gist, answer)
            return ["hi"], github, twitter
        github, twitter = self.serve(answer, good_tweet)
        return ["hi", self.file], github, twitter

    def assert_nothing_saved(self):
        with open(self.rc, "rb") as f:
            self.assertEqual(f.read(), STORED)
        self.assertEqual(sorted(os.listdir(self.home)), [".pelkorc", "a.txt"])

    def assert_failed(self, endpoint, run, github, twitter, message):
        """The run ended with this one line after the exchange at the endpoint
        and sent nothing after it."""
        self.assertEqual((run.status, run.stdout, run.stderr),
                         (1, b"", b"pelko: " + message + b"\n"), run)
        self.assertEqual(len(github.requests), 1 if endpoint == "gist" else 0)
        self.assertEqual(len(twitter.requests), 1 if endpoint == "status" else 0)
        self.assert_nothing_saved()


class WholeAnswerTest(Endpoints):
    def test_only_a_whole_answer_with_one_length_is_taken(self):
        cut_off = b"HttpExceptionRequest: the answer ended inside its header block"
        two = b"HttpExceptionRequest: the answer gives two different Content-Length values"
        cases = [
            # No header block ended: libcurl takes each of these as a whole answer.
            (b"HTTP/1.1 200 OK\r\n", cut_off),
            (b"HTTP/1.1 200 OK\r\nContent-Le", cut_off),
            (b"HTTP/1.1 200 OK\r\nX-A: 1\r\n\r", cut_off),
            (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", cut_off),
            # RFC 9112, section 6.3: lengths that contradict each other or that
            # are no length at all.
            (head("HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 2") + b'{"a":', two),
            (head("HTTP/1.1 200 OK", "Content-Length: 2, 5") + b'{"a":', two),
            (head("HTTP/1.1 200 OK", "Content-Length: 99999999999999999999") + b"{}",
             b"HttpExceptionRequest: the answer's Content-Length is too large"),
            (head("HTTP/1.1 200 OK", "Content-Length: 2x") + b"{}",
             b"HttpExceptionRequest: the answer's Content-Length is not a decimal number"),
            # libcurl refuses these itself, in its own words.
            (head("HTTP/1.1 200 OK", "Content-Length: -2") + b"{}",
             b"HttpExceptionRequest: Invalid Content-Length: value"),
            (head("HTTP/1.1 200 OK", "Content-Length: 9223372036854775807") + b"{}",
             b"HttpExceptionRequest: transfer closed with 9223372036854775805 bytes remaining"
             b" to read"),
        ]
        for endpoint in ("status", "gist"):
            for answer, message in cases:
                with self.subTest(endpoint=endpoint, answer=answer):
                    self.fresh_home()
                    args, github, twitter = self.at_endpoint(endpoint, answer)
                    run = run_pelko(args, self.env(github, twitter))
                    self.assert_failed(endpoint, run, github, twitter, message)

    def test_equal_lengths_and_1xx_answers_still_succeed(self):
        def framings(status, body):
            n = len(body)
            return [
                head(status, f"Content-Length: {n}", f"Content-Length: {n}") + body,
                head(status, f"Content-Length: {n}, {n}") + body,
                head("HTTP/1.1 100 Continue") + head(status, f"Content-Length: {n}") + body,
                # The length does not count where the body is chunked.
                head(status, "Transfer-Encoding: chunked", "Content-Length: 1x")
                + f"{n:x}\r\n".encode() + body + b"\r\n0\r\n\r\n",
            ]
        for gist, tweet in zip(framings("HTTP/1.1 201 Created", GIST),
                               framings("HTTP/1.1 200 OK", b"{}")):
            with self.subTest(gist=gist, tweet=tweet):
                self.fresh_home()
                github, twitter = self.serve(gist, tweet)
                run = run_pelko(["hi", self.file], self.env(github, twitter))
                self.assertEqual((run.status, run.stdout, run.stderr),
                                 (0, f"created a gist at {GIST_URL}\nposted a tweet\n".encode(),
                                  b""), run)
                self.assertEqual((len(github.requests), len(twitter.requests)), (1, 1))
                with open(self.rc, "rb") as f:
                    self.assertEqual(json.loads(f.read()), json.loads(STORED))


def gzip_of_zeros(size):
    """A gzip stream of size zero bytes (a multiple of 1 MiB), made without
    holding them: every fully flushed MiB deflates to the same bytes."""
    mib = bytes(1 << 20)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = deflate.compress(mib) + deflate.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(size >> 20):
        crc = zlib.crc32(mib, crc)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + block * (size >> 20)
            + deflate.flush(zlib.Z_FINISH) + crc.to_bytes(4, "little")
            + (size & 0xFFFFFFFF).to_bytes(4, "little"))


LIMIT = 768 << 20  # the address space the process may use


@unittest.skipIf(sanitized(), "AddressSanitizer cannot run under an address-space limit")
class OutOfMemoryTest(Endpoints):
    @classmethod
    def setUpClass(cls):
        body = gzip_of_zeros(1536 << 20)  # 1.5 GiB once inflated
        cls.inflating = head("HTTP/1.1 200 OK", "Content-Encoding: gzip",
                             f"Content-Length: {len(body)}") + body

    def run_limited(self, args, env):
        p = subprocess.run(["prlimit", f"--as={LIMIT}", "--", PELKO] + args, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return Run(p.returncode, p.stdout, p.stderr)

    def test_an_answer_too_large_for_memory(self):
        for endpoint in ("status", "gist"):
            with self.subTest(endpoint=endpoint):
                self.fresh_home()
                args, github, twitter = self.at_endpoint(endpoint, self.inflating)
                run = self.run_limited(args, self.env(github, twitter))
                self.assert_failed(endpoint, run, github, twitter, b"out of memory")

    def test_a_file_without_end(self):
        self.fresh_home()
        github, twitter = self.serve(b"", b"")
        run = self.run_limited(["hi", "/dev/zero"], self.env(github, twitter))
        self.assertEqual((run.status, run.stdout, run.stderr), (1, b"", b"pelko: out of memory\n"),
                         run)
        self.assertEqual((github.requests, twitter.requests), ([], []))
        self.assert_nothing_saved()



class LibraryOutOfMemoryTest(Endpoints):
    """libcurl reporting that it ran out of memory, through
    tests/memory_shim.cc: the run ends as for any exhaustion."""

    SHIM = os.path.join(os.path.dirname(os.path.abspath(PELKO)), "memory_shim.so")

    def test_libcurl_out_of_memory_is_named(self):
        for call in ("curl_easy_init", "curl_multi_init", "curl_multi_add_handle",
                     "CURLOPT_URL"):
            with self.subTest(call=call):
                self.fresh_home()
                github, twitter = self.serve(b"", b"")
                env = self.env(github, twitter)
                env["LD_PRELOAD"] = self.SHIM
                env["SHIM_NO_MEMORY"] = call
                # The sanitized build's runtime otherwise insists on coming first.
                env["ASAN_OPTIONS"] = ":".join(
                    filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
                run = run_pelko(["hi", self.file], env)
                self.assertEqual((run.status, run.stdout, run.stderr),
                                 (1, b"", b"pelko: out of memory\n"), run)
                self.assertEqual((github.requests, twitter.requests), ([], []))
                self.assert_nothing_saved()

if __name__ == "__main__":
    unittest.main()
