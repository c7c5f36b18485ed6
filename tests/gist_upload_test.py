"""The gist upload as users and the GitHub API see it: runs of the built pelko
with a stored Twitter credential (so no authorisation runs) against loopback
stand-ins for the GitHub and Twitter APIs that record the raw bytes."""

import json
import os
import sys
import tempfile
import unittest
from urllib.parse import parse_qsl

sys.path.insert(0, os.path.dirname(__file__))
from oauth_check import expected_signature, sent_signature  # noqa: E402
from run_test import CONSUMER, STORED  # noqa: E402
from standin import (Answer, StandIn, base_env, make_certificate, make_home, put_config,  # noqa: E402
                     run_pelko)

JSON_TYPE = 'application/json; charset="utf-8"'
URL = "https://gist.example/42"
CREATED = Answer(201, json.dumps({"html_url": URL, "id": "42"}))


def compact(value):
    """The compact JSON text of a value (the same length as pelko's, in any member order)."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


class GistUploadTest(unittest.TestCase):
    def setUp(self):
        self.github = StandIn([CREATED])
        self.twitter = StandIn([Answer(200, "{}")])
        self.addCleanup(self.github.close)
        self.addCleanup(self.twitter.close)
        make_home(self, STORED)

    def file(self, name, content, folder=""):
        directory = os.path.join(self.home, folder)
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
        return path

    def run_pelko(self, args, stdin=b"", **settings):
        chosen = dict(CONSUMER, PELKO_GITHUB_API=self.github.url(),
                      PELKO_TWITTER_API=self.twitter.url())
        chosen.update(settings)
        env = base_env(self.home, **chosen)
        return run_pelko(args, env, stdin)

    def refused(self, run, message):
        """The run ended with this message and sent no tweet."""
        self.assertEqual((run.status, run.stderr), (1, b"pelko: " + message + b"\n"), run)
        self.assertEqual(self.twitter.requests, [])

    def tweeted(self, run, stdout, status_text):
        """The gist part as given, then the tweet with the gist's address."""
        self.assertEqual((run.status, run.stdout, run.stderr),
                         (0, stdout + b"posted a tweet\n", b""), run)
        self.assertEqual(len(self.twitter.requests), 1)
        tweet = self.twitter.requests[0]
        form = dict(parse_qsl(tweet.body.decode(), keep_blank_values=True))
        self.assertEqual(form["status"], status_text)
        # Signed with the stored token's secret, as oauthlib computes it.
        self.assertEqual(sent_signature(tweet),
                         expected_signature(tweet, "http", CONSUMER["PELKO_CONSUMER_SECRET"], "s"))

    def assert_gist_head(self, r, authorization=None):
        """The head block of a gist request, with an Authorization line only if given."""
        self.assertEqual(r.head.decode("latin-1"),
                         "POST /gists HTTP/1.1\r\n"
                         f"Host: 127.0.0.1:{self.github.port}\r\n"
                         "Accept-Encoding: gzip\r\n"
                         f"Content-Length: {len(r.body)}\r\n"
                         + (f"Authorization: {authorization}\r\n" if authorization else "")
                         + f"Content-Type: {JSON_TYPE}")

    def test_the_request_with_credentials(self):
        a = self.file("a.txt", "hi\n")
        b = self.file("b.md", "caf\u00e9 \"q\" \\ \t\x01")
        run = self.run_pelko(["-u", "alice", "see \"this\"", a, b], stdin=b"s3cr\xc3\xa9t\n")
        self.assertEqual(len(self.github.requests), 1)
        r = self.github.requests[0]
        self.assert_gist_head(r, "Basic YWxpY2U6czNjcul0")  # alice:s3cr\xe9t
        self.assertEqual(json.loads(r.body), {
            "description": "see \"this\"", "public": True,
            "files": {"a.txt": {"content": "hi\n"},
                      "b.md": {"content": "caf\u00e9 \"q\" \\ \t\x01"}}})
        # Compact, with the writer's escapes and UTF-8 as it is.
        self.assertEqual(len(r.body), len(compact(json.loads(r.body))))
        self.assertIn(b'{"content":"caf\xc3\xa9 \\"q\\" \\\\ \\t\\u0001"}', r.body)
        self.tweeted(run, f"Github password: \ncreated a gist at {URL}\n".encode(),
                     f"see \"this\" {URL}")

    def test_without_both_credentials_the_request_is_anonymous(self):
        a = self.file("a.txt", "x")
        for stored in [{}, {"github_user": "bob"}, {"github_password": "pw"}]:
            with self.subTest(stored=stored):
                put_config(self, dict(STORED, **stored))
                self.github.requests.clear()
                self.twitter.requests.clear()
                run = self.run_pelko(["msg", a])
                r = self.github.requests[0]
                self.assert_gist_head(r)
                self.assertEqual(json.loads(r.body), {
                    "description": "msg", "public": True, "files": {"a.txt": {"content": "x"}}})
                self.tweeted(run, f"created a gist at {URL}\n".encode(), f"msg {URL}")
        # Both stored: the stored login is used without a prompt.
        put_config(self, dict(STORED, github_user="bob", github_password="pw"))
        self.github.requests.clear()
        self.twitter.requests.clear()
        run = self.run_pelko(["msg", a])
        self.assertEqual(self.github.requests[0].header("Authorization"), "Basic Ym9iOnB3")
        self.tweeted(run, f"created a gist at {URL}\n".encode(), f"msg {URL}")

    def test_files_of_one_name_and_the_body_members(self):
        first = self.file("notes", "first", "one")
        second = self.file("notes", "second\r\n", "two")
        empty = self.file("empty", "")
        run = self.run_pelko(["d\u00e9j\u00e0 vu", first, empty, second])
        self.assertEqual(json.loads(self.github.requests[0].body), {
            "description": "d\u00e9j\u00e0 vu", "public": True,
            "files": {"notes": {"content": "second\r\n"}, "empty": {"content": ""}}})
        self.tweeted(run, f"created a gist at {URL}\n".encode(), f"d\u00e9j\u00e0 vu {URL}")

    def test_accepted_statuses(self):
        a = self.file("a.txt", "x")
        for answer in [Answer(200, json.dumps({"html_url": "https://g/200"})),
                       CREATED,
                       Answer(299, json.dumps({"html_url": "https://g/299", "x": [1, {}]})),
                       Answer(201, json.dumps({"html_url": "https://g/gz"}), gzipped=True)]:
            with self.subTest(status=answer.status, gzipped=answer.gzipped):
                self.github.answers = [answer]
                self.twitter.requests.clear()
                url = json.loads(answer.body)["html_url"]
                run = self.run_pelko(["m", a])
                self.tweeted(run, f"created a gist at {url}\n".encode(), f"m {url}")

    def test_refused_answers(self):
        a = self.file("a.txt", "x")
        cases = [
            (Answer(300, "multiple"), b'StatusCodeException 300 "multiple"'),
            (Answer(401, '{"message":"Bad credentials"}'),
             b'StatusCodeException 401 "{\\"message\\":\\"Bad credentials\\"}"'),
            (Answer(404, '{"message":"Not Found"}'),  # 23 bytes, four quotation marks
             b'StatusCodeException 404 "{\\"message\\":\\"Not Found\\"}"'),
            (Answer(422, b'"bad"\nfile\xe9 1\xe92'),
             b'StatusCodeException 422 "\\"bad\\"\\nfile\\233 1\\233\\&2"'),
            (Answer(500, ""), b'StatusCodeException 500 ""'),
            (Answer(500, b"zipped \xe9", gzipped=True), b'StatusCodeException 500 "zipped \\233"'),
            (Answer(201, ""), b"JSON is too short"),
            (Answer(201, '{"html_url":'), b"JSON is too short"),
            (Answer(201, "<html>"), b"Failed reading: satisfy"),
            (Answer(201, '{"html_url" 1}'), b"Failed reading: satisfyWith"),
            (Answer(201, '{"url":"https://g/1"}'), b'key "html_url" not present'),
            (Answer(201, '{"html_url":null}'), b"when expecting a String, encountered Null instead"),
            (Answer(201, '[{"html_url":"x"}]'), b"mzero"),
        ]
        for answer, message in cases:
            with self.subTest(status=answer.status, body=answer.body):
                self.github.answers = [answer]
                run = self.run_pelko(["m", a])
                self.assertEqual(run.stdout, b"")
                self.refused(run, message)

    def test_redirects(self):
        a = self.file("a.txt", "x")
        put_config(self, dict(STORED, github_user="u", github_password="p"))

        def redirect_once(status, location):
            return lambda r, i: (Answer(status, "moved", headers=[("Location", location)])
                                 if i == 0 else CREATED)

        # 303: the same address again, now with GET and no body.
        self.github.handler = redirect_once(303, "/gists/result")
        run = self.run_pelko(["m", a])
        first, second = self.github.requests
        self.assertEqual(second.raw, f"GET /gists/result HTTP/1.1\r\nHost: 127.0.0.1:"
                         f"{self.github.port}\r\nAccept-Encoding: gzip\r\n"
                         "Authorization: Basic dTpw\r\n\r\n".encode())
        self.tweeted(run, f"created a gist at {URL}\n".encode(), f"m {URL}")

        # 307: the same POST, body and headers.
        self.github.requests.clear()
        self.twitter.requests.clear()
        self.github.handler = redirect_once(307, "elsewhere")
        run = self.run_pelko(["m", a])
        first, second = self.github.requests
        self.assertEqual(second.raw, first.raw.replace(b"POST /gists ", b"POST /elsewhere "))
        self.tweeted(run, f"created a gist at {URL}\n".encode(), f"m {URL}")

    def test_a_redirect_to_another_port_loses_authorization(self):
        a = self.file("a.txt", "x")
        put_config(self, dict(STORED, github_user="u", github_password="p"))
        with StandIn([CREATED]) as other:
            self.github.answers = [Answer(308, headers=[("location", other.url() + "/gists")])]
            run = self.run_pelko(["m", a])
            self.assertEqual(self.github.requests[0].header("Authorization"), "Basic dTpw")
            moved = other.requests[0]
            self.assertIsNone(moved.header("Authorization"))
            self.assertEqual(moved.request_line, "POST /gists HTTP/1.1")
            self.assertEqual(moved.header("Content-Type"), JSON_TYPE)
            self.assertEqual(moved.body, self.github.requests[0].body)
        self.tweeted(run, f"created a gist at {URL}\n".encode(), f"m {URL}")

    def test_an_endless_redirect(self):
        a = self.file("a.txt", "x")
        self.github.answers = [Answer(302, headers=[("Location", "/gists")])]
        run = self.run_pelko(["m", a])
        self.assertEqual(len(self.github.requests), 11)
        self.assertTrue(all(r.method == "POST" for r in self.github.requests))
        self.refused(run, b"TooManyRedirects")

    def test_tls(self):
        a = self.file("a.txt", "x")
        with tempfile.TemporaryDirectory(prefix="pelko-tls-") as d:
            good = make_certificate(d)  # names localhost and 127.0.0.1
            wrong = make_certificate(d, host="elsewhere.example")
            with StandIn([CREATED], tls=good) as s:
                run = self.run_pelko(["m", a], PELKO_GITHUB_API=s.url(), SSL_CERT_FILE=good[0])
                self.assertEqual(s.requests[0].request_line, "POST /gists HTTP/1.1")
                self.assertEqual(json.loads(s.requests[0].body)["files"],
                                 {"a.txt": {"content": "x"}})
                self.tweeted(run, f"created a gist at {URL}\n".encode(), f"m {URL}")
            for served, trusted in [(good, None), (wrong, wrong[0])]:
                with self.subTest(served=served, trusted=trusted), \
                        StandIn([CREATED], tls=served) as s:
                    self.twitter.requests.clear()
                    settings = {"SSL_CERT_FILE": trusted} if trusted else {}
                    run = self.run_pelko(["m", a], PELKO_GITHUB_API=s.url(), **settings)
                    self.assertEqual(run.status, 1)
                    self.assertTrue(run.stderr.startswith(b"pelko: HttpExceptionRequest: "),
                                    run.stderr)
                    self.assertEqual(run.stderr.count(b"\n"), 1)
                    self.assertEqual(s.requests, [])
                    self.assertEqual(self.twitter.requests, [])

    def test_content_that_is_not_utf8_leaves_the_server_without_a_request(self):
        good = self.file("good.txt", "fine")
        cases = [
            (b"\xff", b"\\xff"),
            (b"ok\xc0\x80", b"\\xc0"),
            (b"\xed\xa0\x80", b"\\xa0"),
            (b"\xf4\x90\x80\x80", b"\\x90"),
            (b"x" * 32759 + b"\xe2\x82", b"\\x82"),  # cut off right after the first read
        ]
        for content, byte in cases:
            with self.subTest(content=content[-4:]):
                bad = self.file("bad.txt", content)
                run = self.run_pelko(["-u", "u", "m", good, bad, good], stdin=b"pw\n")
                self.assertEqual(run.stdout, b"Github password: \n")
                self.refused(run, b"Cannot decode byte '" + byte + b"': not a valid UTF-8 stream")
                self.assertEqual(self.github.requests, [])


if __name__ == "__main__":
    unittest.main()
