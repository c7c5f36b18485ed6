"""The HTTP client on the wire: one exchange through the real client (the
http_probe helper beside the built pelko) against loopback stand-ins that
record the raw bytes: the header block, redirects, gzip answers, TLS checks,
failures and interrupts."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from standin import PELKO, Answer, StandIn, base_env, make_certificate  # noqa: E402

PROBE = os.path.join(os.path.dirname(PELKO), "http_probe")
JSON_TYPE = 'application/json; charset="utf-8"'


class Probe:
    def __init__(self, process):
        self.status = process.returncode
        self.stderr = process.stderr
        head, _, self.body = process.stdout.partition(b"\n\n")
        lines = head.decode("latin-1").split("\n") if process.returncode == 0 else []
        self.code = int(lines[0]) if lines else None
        self.headers = [tuple(line.split(": ", 1)) for line in lines[1:]]

    def __repr__(self):
        return f"Probe(status={self.status}, code={self.code}, stderr={self.stderr!r})"


def probe(args, body=b"", env=None, timeout=60):
    p = subprocess.run([PROBE] + args, input=body, env=env or base_env(), capture_output=True,
                       timeout=timeout)
    return Probe(p)


def redirect_then(status, location, final=Answer(200, "done"), headers=None):
    """A handler: the first request is redirected, every later one gets final."""
    def handler(request, index):
        if index == 0:
            return Answer(status, "moved", headers=[("Location", location)] + (headers or []))
        return final
    return handler


class HeaderBlockTest(unittest.TestCase):
    def test_the_request_as_the_server_receives_it(self):
        cases = [
            # (probe arguments, body, expected raw request without the port)
            (["--basic", "user", "pa:ss", "POST", "/gists", "Content-Type", JSON_TYPE],
             b'{"a":1}',
             b"POST /gists HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip\r\n"
             b"Content-Length: 7\r\nAuthorization: Basic dXNlcjpwYTpzcw==\r\n"
             b'Content-Type: application/json; charset="utf-8"\r\n\r\n{"a":1}'),
            # The caller's headers keep their order; no Content-Type when none is given.
            (["POST", "/a/b?q=1&r=%20", "X-One", "1", "Authorization", "OAuth x=\"y\""], b"",
             b"POST /a/b?q=1&r=%20 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip\r\n"
             b'Content-Length: 0\r\nX-One: 1\r\nAuthorization: OAuth x="y"\r\n\r\n'),
            (["GET", "/"], b"",
             b"GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip\r\n\r\n"),
            (["PUT", "/p", "Content-Type", "text/plain"], b"x",
             b"PUT /p HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip\r\n"
             b"Content-Length: 1\r\nContent-Type: text/plain\r\n\r\nx"),
        ]
        for args, body, expected in cases:
            with self.subTest(args=args), StandIn([Answer(201, "ok")]) as s:
                args = args[:]
                at = 3 if args[0] == "--basic" else 0
                args[at + 1] = s.url() + args[at + 1]
                run = probe(args, body)
                self.assertEqual((run.status, run.code, run.body), (0, 201, b"ok"), run)
                self.assertEqual(len(s.requests), 1)
                self.assertEqual(s.requests[0].raw,
                                 expected.replace(b"PORT", str(s.port).encode()))

    def test_a_large_body_goes_out_whole_without_expect(self):
        body = bytes(range(256)) * 8192  # 2 MiB, every byte value
        with StandIn([Answer(200, "ok")]) as s:
            run = probe(["POST", s.url() + "/big"], body)
            self.assertEqual(run.status, 0, run)
            r = s.requests[0]
            self.assertEqual(r.headers, [("Host", f"127.0.0.1:{s.port}"),
                                         ("Accept-Encoding", "gzip"),
                                         ("Content-Length", str(len(body)))])
            self.assertEqual(r.body, body)

    def test_the_answer_status_headers_and_body(self):
        body = bytes(range(256)) * 64
        answers = [
            Answer(404, body, headers=[("X-Thing", "a b"), ("set-cookie", "c=1")]),
            Answer(200, body, headers=[("X-Thing", "zipped")], gzipped=True),
        ]
        for answer in answers:
            with self.subTest(status=answer.status), StandIn([answer]) as s:
                run = probe(["GET", s.url()])
                self.assertEqual((run.status, run.code, run.body), (0, answer.status, body), run)
                self.assertIn(("X-Thing", answer.headers[0][1]), run.headers)


class RedirectTest(unittest.TestCase):
    ARGS = ["--basic", "u", "p", "POST", None, "Content-Type", JSON_TYPE, "X-Mine", "m"]

    def exchange(self, handler, path="/start", args=None):
        s = StandIn(handler=handler)
        self.addCleanup(s.close)
        args = list(args or self.ARGS)
        args[args.index(None)] = s.url() + path
        return s, probe(args, b'{"k":"v"}')

    def test_301_302_307_308_repeat_the_same_request_at_the_location(self):
        for status in (301, 302, 307, 308):
            with self.subTest(status=status):
                s, run = self.exchange(redirect_then(status, "/next?x=1"))
                self.assertEqual((run.status, run.code, run.body), (0, 200, b"done"), run)
                first, second = s.requests
                self.assertEqual(second.request_line, "POST /next?x=1 HTTP/1.1")
                self.assertEqual(second.headers, first.headers)
                self.assertEqual(second.body, b'{"k":"v"}')

    def test_303_turns_into_get_without_body_length_or_type(self):
        s, run = self.exchange(redirect_then(303, "/seen"))
        self.assertEqual((run.status, run.code), (0, 200), run)
        self.assertEqual(s.requests[1].raw,
                         f"GET /seen HTTP/1.1\r\nHost: 127.0.0.1:{s.port}\r\n"
                         "Accept-Encoding: gzip\r\nAuthorization: Basic dTpw\r\nX-Mine: m\r\n\r\n"
                         .encode())

    def test_locations_are_resolved_against_the_request_they_answer(self):
        cases = [
            ("/root", "/a/b/c", "/root"),
            ("sibling?q=2", "/a/b/c", "/a/b/sibling?q=2"),
            ("../up", "/a/b/c", "/a/up"),
            ("", "/a/b?x", "/a/b?x"),  # an empty location is the same address
        ]
        for location, start, target in cases:
            with self.subTest(location=location):
                s, run = self.exchange(redirect_then(302, location), path=start)
                self.assertEqual((run.status, run.code), (0, 200), run)
                self.assertEqual(s.requests[1].target, target)

    def test_location_in_any_letter_case_and_only_with_a_3xx_status(self):
        cases = [
            (Answer(302, "", headers=[("LOCATION", "/x")]), 2),
            (Answer(399, "", headers=[("location", "/x")]), 2),
            (Answer(300, "no location"), 1),
            (Answer(201, "", headers=[("Location", "/x")]), 1),
            (Answer(400, "", headers=[("Location", "/x")]), 1),
        ]
        for first, requests in cases:
            with self.subTest(status=first.status, headers=first.headers):
                s, run = self.exchange(lambda r, i, first=first: first if i == 0 else Answer(200))
                self.assertEqual(run.status, 0, run)
                self.assertEqual(len(s.requests), requests)
                self.assertEqual(run.code, 200 if requests == 2 else first.status)

    def test_no_follow_returns_the_redirect_itself(self):
        s, run = self.exchange(redirect_then(302, "/next"), args=["--no-follow"] + self.ARGS)
        self.assertEqual((run.status, run.code, run.body), (0, 302, b"moved"), run)
        self.assertIn(("Location", "/next"), run.headers)
        self.assertEqual(len(s.requests), 1)

    def test_an_endless_redirect_ends_after_eleven_requests(self):
        s, run = self.exchange(lambda r, i: Answer(302, headers=[("Location", f"/hop{i}")]))
        self.assertEqual((run.status, run.stderr), (1, b"http_probe: TooManyRedirects\n"))
        self.assertEqual(len(s.requests), 11)
        self.assertEqual([r.target for r in s.requests],
                         ["/start"] + [f"/hop{i}" for i in range(10)])
        # Ten redirects are still followed.
        s, run = self.exchange(lambda r, i: Answer(307, headers=[("Location", "/again")])
                               if i < 10 else Answer(200, "last"))
        self.assertEqual((run.status, run.code, run.body), (0, 200, b"last"), run)
        self.assertEqual(len(s.requests), 11)

    def test_authorization_goes_only_to_the_same_scheme_host_and_port(self):
        with StandIn([Answer(200, "there")]) as other:
            # Away to another port, then back: the header, once dropped, stays away.
            back = StandIn(handler=lambda r, i: Answer(200, "back"))
            self.addCleanup(back.close)
            other.handler = redirect_then(307, back.url("localhost") + "/back")
            s, run = self.exchange(redirect_then(307, other.url() + "/away"))
            self.assertEqual((run.status, run.body), (0, b"back"), run)
            self.assertEqual(s.requests[0].header("Authorization"), "Basic dTpw")
            for r in other.requests + back.requests:
                self.assertIsNone(r.header("Authorization"))
                self.assertEqual(r.header("X-Mine"), "m")
                self.assertEqual(r.body, b'{"k":"v"}')
            # The same origin written another way keeps it; another host name for
            # the same address is another origin.
            for location, kept in [("HTTP://127.0.0.1:{port}/same", True),
                                   ("http://localhost:{port}/named", False)]:
                def handler(request, index, location=location):
                    port = request.header("Host").split(":")[1]
                    return (Answer(308, headers=[("Location", location.format(port=port))])
                            if index == 0 else Answer(200))
                s, run = self.exchange(handler)
                self.assertEqual((run.status, run.code), (0, 200), run)
                self.assertEqual(s.requests[1].header("Authorization") is not None, kept)


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="pelko-tls-")
        cls.good = make_certificate(cls.dir.name)  # names localhost and 127.0.0.1
        cls.wrong = make_certificate(cls.dir.name, host="elsewhere.example")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_a_trusted_certificate_naming_the_host_is_accepted(self):
        with StandIn([Answer(200, "secure", gzipped=True)], tls=self.good) as s:
            s.context.set_alpn_protocols(["h2", "http/1.1"])  # HTTP/1.1 is still spoken
            run = probe(["POST", s.url() + "/gists", "Content-Type", "t"], b"{}",
                        env=base_env(SSL_CERT_FILE=self.good[0]))
            self.assertEqual((run.status, run.code, run.body), (0, 200, b"secure"), run)
            self.assertEqual(s.requests[0].request_line, "POST /gists HTTP/1.1")
            self.assertEqual(s.requests[0].body, b"{}")

    def test_an_untrusted_or_misnamed_certificate_is_refused(self):
        cases = [
            ("untrusted", self.good, None, b"certificate"),
            ("trusted bundle of another certificate", self.good, self.wrong[0], b"certificate"),
            ("names another host", self.wrong, self.wrong[0], b"subject name"),
        ]
        for name, served, trusted, word in cases:
            with self.subTest(name), StandIn([Answer(200, "no")], tls=served) as s:
                env = base_env(**({"SSL_CERT_FILE": trusted} if trusted else {}))
                run = probe(["GET", s.url()], env=env)
                self.assertEqual(run.status, 1, run)
                self.assertTrue(run.stderr.startswith(b"http_probe: HttpExceptionRequest: "),
                                run.stderr)
                self.assertIn(word, run.stderr.lower())
                self.assertEqual(run.stderr.count(b"\n"), 1)
                self.assertEqual(s.requests, [])


class FailureTest(unittest.TestCase):
    def test_a_refused_connection_is_one_clear_line(self):
        with StandIn() as s:
            port = s.port
        run = probe(["GET", f"http://127.0.0.1:{port}/"])
        self.assertEqual(run.status, 1)
        self.assertTrue(run.stderr.startswith(b"http_probe: HttpExceptionRequest: "), run.stderr)
        self.assertIn(str(port).encode(), run.stderr)
        self.assertEqual(run.stderr.count(b"\n"), 1)

    def test_only_http_and_https_are_spoken(self):
        with tempfile.NamedTemporaryFile() as f:
            run = probe(["GET", "file://" + f.name])
            self.assertEqual(run.status, 1)
            self.assertIn(b"HttpExceptionRequest: ", run.stderr)
        with StandIn([Answer(302, headers=[("Location", "file:///etc/passwd")])]) as s:
            run = probe(["GET", s.url()])
            self.assertEqual(run.status, 1)
            self.assertIn(b"HttpExceptionRequest: ", run.stderr)

    def test_an_interrupt_ends_a_waiting_exchange(self):
        def slow(request, index):
            time.sleep(8)
            return Answer(200, "late")
        with StandIn(handler=slow) as s:
            p = subprocess.Popen([PROBE, "GET", s.url()], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=base_env())
            deadline = time.time() + 5
            while not s.requests and time.time() < deadline:
                time.sleep(0.05)
            start = time.time()
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=30)
            self.assertEqual((p.returncode, err), (130, b"http_probe: interrupted\n"))
            self.assertLess(time.time() - start, 4)


if __name__ == "__main__":
    unittest.main()
