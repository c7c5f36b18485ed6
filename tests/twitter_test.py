"""Whole runs against stand-ins for Twitter's OAuth endpoints and API (over TLS)
and for GitHub: the PIN authorisation, the stored credential, the status update's
body, and the failures of each exchange. Every signed request that a stand-in
receives is checked with oauthlib's signature functions, an OAuth 1.0a
implementation written elsewhere, on the request exactly as it arrived."""

import json
import os
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from oauth_check import expected_signature, header_items, rotate, sent_signature  # noqa: E402
from standin import (PELKO, Answer, StandIn, base_env, make_certificate, make_home,  # noqa: E402
                     run_pelko)

# The application's consumer credentials, given to pelko in their stored form:
# rotated, with the amount that restores them.
CONSUMER_KEY = "xvz1evFS4wEEPTGEFPHBog"
CONSUMER_SECRET = "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw"


CONSUMER_SETTINGS = {
    "PELKO_CONSUMER_KEY": rotate(CONSUMER_KEY, -3), "PELKO_CONSUMER_KEY_SHIFT": "3",
    "PELKO_CONSUMER_SECRET": rotate(CONSUMER_SECRET, 27), "PELKO_CONSUMER_SECRET_SHIFT": "-27",
}

SIX = ["oauth_signature", "oauth_signature_method", "oauth_consumer_key", "oauth_version",
       "oauth_timestamp", "oauth_nonce"]
CLIENT_HEADERS = {"host", "accept-encoding", "content-length"}  # the HTTP client's own

TEMPORARY = b"oauth_token=rt%2Fx+y&oauth_token_secret=rs%26&oauth_callback_confirmed=true"
TOKEN = b"oauth_token=at&oauth_token_secret=as&user_id=42&screen_name=alice"
TOKEN_PAIRS = [["oauth_token", "at"], ["oauth_token_secret", "as"], ["user_id", "42"],
               ["screen_name", "alice"]]
AUTHORIZE_QUERY = "oauth_token=rt%2Fx%20y"


class TwitterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cert_dir = tempfile.TemporaryDirectory(prefix="pelko-cert-")
        cls.cert = make_certificate(cls.cert_dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.cert_dir.cleanup()

    def setUp(self):
        self.request_token = Answer(200, TEMPORARY)
        self.access_token = Answer(200, TOKEN)
        self.oauth = StandIn(handler=self.oauth_answer, tls=self.cert)
        self.twitter = StandIn([Answer(200, "{}")], tls=self.cert)
        self.github = StandIn([Answer(201, json.dumps({"html_url": "https://gist.example/7"}))])
        for s in (self.oauth, self.twitter, self.github):
            self.addCleanup(s.close)
        make_home(self)

    def oauth_answer(self, request, index):
        if request.target == "/oauth/request_token":
            return self.request_token
        if request.target == "/oauth/access_token":
            return self.access_token
        return Answer(404, "unknown")

    def env(self, **more):
        settings = dict(CONSUMER_SETTINGS, PELKO_TWITTER_OAUTH=self.oauth.url(),
                        PELKO_TWITTER_API=self.twitter.url(), PELKO_GITHUB_API=self.github.url(),
                        SSL_CERT_FILE=self.cert[0])
        settings.update(more)
        return base_env(self.home, **settings)

    def run_pelko(self, args, stdin=b"", **more):
        return run_pelko(args, self.env(**more), stdin)

    def store(self, config):
        with open(self.rc, "w") as f:
            json.dump(config, f)

    def saved(self):
        with open(self.rc, "rb") as f:
            return json.loads(f.read())

    def assert_signed(self, request, scheme, token_secret, names):
        """The request's OAuth header holds exactly these items in this order,
        and its signature is the one oauthlib computes for the request as
        received with the consumer secret and this token secret."""
        callers = [k for k, _ in request.headers if k.lower() not in CLIENT_HEADERS]
        form = request.header("Content-Type") == "application/x-www-form-urlencoded"
        self.assertEqual(callers, ["Authorization", "Content-Type"] if form else ["Authorization"])
        auth = request.header("Authorization")
        items = header_items(auth)
        self.assertEqual([n for n, _ in items], names, auth)
        values = dict(items)
        self.assertEqual(values["oauth_consumer_key"], CONSUMER_KEY)
        self.assertEqual(values["oauth_signature_method"], "HMAC-SHA1")
        self.assertEqual(values["oauth_version"], "1.0")
        self.assertRegex(values["oauth_nonce"], r"^[a-z]{10}$")
        self.assertRegex(values["oauth_timestamp"], r"^[0-9]+$")

        self.assertEqual(sent_signature(request),
                         expected_signature(request, scheme, CONSUMER_SECRET, token_secret), auth)
        return values

    def assert_exchanges(self, verifier=None):
        """The request-token and, when a verifier is given, the access-token
        request as the stand-in received them."""
        first = self.oauth.requests[0]
        self.assertEqual(first.request_line, "POST /oauth/request_token HTTP/1.1")
        self.assertEqual(first.body, b"")
        self.assert_signed(first, "https", "", SIX)
        if verifier is not None:
            second = self.oauth.requests[1]
            self.assertEqual(second.request_line, "POST /oauth/access_token HTTP/1.1")
            self.assertEqual(second.body, b"")
            values = self.assert_signed(second, "https", "rs&",
                                        SIX + ["oauth_verifier", "oauth_token"])
            self.assertEqual(values["oauth_verifier"], verifier)
            self.assertEqual(values["oauth_token"], "rt%2Fx%20y")

    def visit_line(self):
        return f"visit {self.oauth.url()}/oauth/authorize?{AUTHORIZE_QUERY}\n".encode()

    def test_first_use_authorises_with_the_pin_and_saves_the_credential(self):
        run = self.run_pelko(["hello world"], stdin=b"9876\n")
        self.assertEqual((run.status, run.stderr), (0, b""), run)
        self.assertEqual(run.stdout, self.visit_line() + b"enter PIN: posted a tweet\n")
        self.assertEqual(len(self.oauth.requests), 2)
        self.assert_exchanges(verifier="9876")
        tweet = self.twitter.requests[0]
        self.assertEqual(tweet.request_line, "POST /1/statuses/update.json HTTP/1.1")
        self.assertEqual(tweet.body, b"status=hello%20world&wrap_links=true")
        self.assert_signed(tweet, "https", "as", SIX + ["oauth_token"])
        self.assertEqual(self.saved(), {"twitter_credential": TOKEN_PAIRS})
        self.assertEqual(stat.S_IMODE(os.stat(self.rc).st_mode), 0o600)

    def test_a_later_run_signs_with_the_stored_credential(self):
        stored = [["oauth_nonce", "stale"], ["oauth_token", "t"], ["oauth_token_secret", "s/"],
                  ["screen_name", "bob"]]
        self.store({"twitter_credential": stored, "github_user": "bob"})
        run = self.run_pelko(["again"])
        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"posted a tweet\n", b""), run)
        self.assertEqual(self.oauth.requests, [])
        values = self.assert_signed(self.twitter.requests[0], "https", "s/", SIX + ["oauth_token"])
        self.assertNotEqual(values["oauth_nonce"], "stale")
        self.assertEqual(self.saved(), {"twitter_credential": stored, "github_user": "bob"})

        # A stored credential without pairs counts as present: signed without a token.
        self.store({"twitter_credential": []})
        run = self.run_pelko(["no token"])
        self.assertEqual((run.status, run.stdout), (0, b"posted a tweet\n"), run)
        self.assertEqual(self.oauth.requests, [])
        self.assert_signed(self.twitter.requests[1], "https", "", SIX)

    def test_a_base_url_path_is_signed_as_it_is_sent(self):
        # libcurl sends the path's bytes beyond ASCII percent-encoded and drops
        # its dot segments: the signature covers that same path.
        self.store({"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]})
        run = self.run_pelko(["m"], PELKO_TWITTER_API=self.twitter.url() + "/caf\u00e9/./v")
        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"posted a tweet\n", b""), run)
        tweet = self.twitter.requests[0]
        self.assertEqual(tweet.request_line, "POST /caf%c3%a9/v/1/statuses/update.json HTTP/1.1")
        self.assert_signed(tweet, "https", "s", SIX + ["oauth_token"])

    def test_a_user_name_with_files_reads_the_pin_then_the_password(self):
        paths = []
        for name, text in (("a.md", "# notes\n"), ("b.txt", "plan\n")):
            paths.append(os.path.join(self.home, name))
            with open(paths[-1], "w") as f:
                f.write(text)
        run = self.run_pelko(["-u", "carol", "two files"] + paths, stdin=b"1234\nt0ken\n")
        self.assertEqual((run.status, run.stderr), (0, b""), run)
        self.assertEqual(run.stdout, self.visit_line() + b"enter PIN: Github password: \n"
                         b"created a gist at https://gist.example/7\nposted a tweet\n")
        self.assert_exchanges(verifier="1234")
        self.assertEqual(self.github.requests[0].header("Authorization"),
                         "Basic Y2Fyb2w6dDBrZW4=")
        self.assertEqual(self.twitter.requests[0].body,
                         b"status=two%20files%20https%3A%2F%2Fgist.example%2F7&wrap_links=true")
        self.assert_signed(self.twitter.requests[0], "https", "as", SIX + ["oauth_token"])
        self.assertEqual(self.saved(), {"github_user": "carol", "github_password": "t0ken",
                                        "twitter_credential": TOKEN_PAIRS})

    def test_the_status_update_body_encodes_the_text_as_utf8(self):
        self.store({"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]})
        cases = [
            ("two words", b"status=two%20words&wrap_links=true"),
            ("a&b=c+d", b"status=a%26b%3Dc%2Bd&wrap_links=true"),
            ("caf\u00e9", b"status=caf%C3%A9&wrap_links=true"),
            ("\U0001F426 tweet", b"status=%F0%9F%90%A6%20tweet&wrap_links=true"),
            ("x-_.~!*'()", b"status=x-_.~%21%2A%27%28%29&wrap_links=true"),
            ("", b"status=&wrap_links=true"),
        ]
        for text, body in cases:
            with self.subTest(text=text):
                run = self.run_pelko([text])
                self.assertEqual((run.status, run.stdout), (0, b"posted a tweet\n"), run)
                tweet = self.twitter.requests[-1]
                self.assertEqual(tweet.body, body)
                self.assert_signed(tweet, "https", "s", SIX + ["oauth_token"])

    def test_the_pin_is_sent_as_typed(self):
        cases = [
            (b"4321 \n", "4321%20"),       # a trailing blank stays
            (b"\n", ""),                   # an empty line is an empty verifier
            (b"77\r\n", "77%0D"),          # so does a carriage return
            (b"5678", "5678"),             # the last line may end at the end of input
            ("12\u20ac\n".encode(), "12%AC"),  # one byte per character: the low 8 bits
        ]
        for stdin, verifier in cases:
            with self.subTest(stdin=stdin):
                self.oauth.requests.clear()
                if os.path.exists(self.rc):
                    os.remove(self.rc)  # so that each run authorises
                run = self.run_pelko(["m"], stdin=stdin)
                self.assertEqual(run.status, 0, run)
                values = dict(header_items(self.oauth.requests[1].header("Authorization")))
                self.assertEqual(values["oauth_verifier"], verifier)
                if verifier != "12%AC":  # oauthlib reads header values as UTF-8 only
                    self.assert_exchanges(verifier=verifier)

    def test_answer_pairs_are_read_as_a_query(self):
        self.request_token = Answer(200, b"?oauth_token_secret=rs%26;oauth_verifier=old;"
                                         b"oauth_token=rt%2Fx+y")
        self.access_token = Answer(200, b"")
        run = self.run_pelko(["m"], stdin=b"1\n")
        self.assertEqual(run.status, 0, run)
        self.assertTrue(run.stdout.startswith(self.visit_line()), run.stdout)
        values = self.assert_signed(self.oauth.requests[1], "https", "rs&",
                                    SIX + ["oauth_verifier", "oauth_token"])
        self.assertEqual(values["oauth_verifier"], "1")  # the old one is dropped
        # An empty answer is the empty credential, stored as it is.
        self.assertEqual(self.saved(), {"twitter_credential": []})

    def test_a_temporary_credential_without_a_token(self):
        self.request_token = Answer(200, b"oauth_token_secret=rs%26")
        run = self.run_pelko(["m"], stdin=b"1\n")
        self.assertEqual(run.status, 0, run)
        self.assertTrue(run.stdout.startswith(
            f"visit {self.oauth.url()}/oauth/authorize?oauth_token=\n".encode()), run.stdout)
        self.assert_signed(self.oauth.requests[1], "https", "rs&", SIX + ["oauth_verifier"])

    def test_a_refused_exchange_ends_the_run_and_saves_nothing(self):
        temporary = 'pelko: OAuthException "Gaining OAuth Temporary Credential Failed: '
        token = 'pelko: OAuthException "Gaining OAuth Token Credential Failed: '
        cases = [
            # (request-token answer, access-token answer, tweet answer, stdout, message)
            (Answer(401, b'Bad "key"\n\xe9'), None, None, b"",
             temporary + 'Bad \\"key\\"\\n\\233"'),
            (Answer(201, TEMPORARY), None, None, b"", temporary + TEMPORARY.decode() + '"'),
            (Answer(302, "", [("Location", "/oauth/request_token")]), None, None, b"",
             temporary + '"'),
            (None, Answer(401, "Invalid PIN\x01"), None, "visit+prompt",
             token + 'Invalid PIN\\SOH"'),
            (None, Answer(301, "moved", [("Location", "/oauth/access_token")]), None,
             "visit+prompt", token + 'moved"'),
            (None, None, Answer(403, '{"errors":[{"code":187}]}'), "visit+prompt",
             'pelko: StatusCodeException 403 "{\\"errors\\":[{\\"code\\":187}]}"'),
        ]
        for i, (first, second, tweet, stdout, message) in enumerate(cases):
            with self.subTest(message=message):
                self.store({"github_user": "kept"})
                self.request_token = first or Answer(200, TEMPORARY)
                self.access_token = second or Answer(200, TOKEN)
                self.twitter.answers = [tweet or Answer(200, "{}")]
                self.oauth.requests.clear()
                self.twitter.requests.clear()
                run = self.run_pelko([f"m{i}"], stdin=b"55\n")
                self.assertEqual(run.status, 1, run)
                self.assertEqual(run.stderr.decode("latin-1"), message + "\n")
                if stdout == "visit+prompt":
                    stdout = self.visit_line() + b"enter PIN: "
                self.assertEqual(run.stdout, stdout)
                # Redirects are not followed by the exchanges; the tweet comes last.
                self.assertEqual(len(self.oauth.requests), 1 if first else 2)
                self.assertEqual(len(self.twitter.requests), 1 if tweet else 0)
                self.assertEqual(self.saved(), {"github_user": "kept"})

    def test_end_of_input_at_the_pin_prompt(self):
        run = self.run_pelko(["m"], stdin=b"")
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stdout, self.visit_line() + b"enter PIN: ")
        self.assertTrue(run.stderr.startswith(b"pelko: <stdin>"), run.stderr)
        self.assertIn(b"end of file", run.stderr)
        self.assertEqual(len(self.oauth.requests), 1)
        self.assertFalse(os.path.exists(self.rc))

    def test_the_status_update_follows_a_redirect(self):
        self.store({"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]})
        self.twitter.answers = [Answer(307, "", [("Location", "/moved")]), Answer(200, "{}")]
        run = self.run_pelko(["moving"])
        self.assertEqual((run.status, run.stdout), (0, b"posted a tweet\n"), run)
        self.assertEqual([r.request_line for r in self.twitter.requests],
                         ["POST /1/statuses/update.json HTTP/1.1", "POST /moved HTTP/1.1"])
        self.assertEqual(self.twitter.requests[1].body, b"status=moving&wrap_links=true")
        self.assertEqual(self.twitter.requests[1].header("Authorization"),
                         self.twitter.requests[0].header("Authorization"))

    def test_consumer_settings_that_cannot_be_used(self):
        self.store({"twitter_credential": []})
        run = self.run_pelko(["m"], PELKO_CONSUMER_SECRET_SHIFT="2.5")
        self.assertEqual((run.status, run.stdout), (1, b""), run)
        self.assertEqual(run.stderr,
                         b'pelko: PELKO_CONSUMER_SECRET_SHIFT must be a whole number, not "2.5"\n')
        self.assertEqual(self.twitter.requests, [])
        if built_with_consumer_key():
            return
        run = self.run_pelko(["m"], PELKO_CONSUMER_KEY="")
        self.assertEqual(run.status, 1, run)
        self.assertTrue(run.stderr.startswith(b"pelko: PELKO_CONSUMER_KEY is not set: "),
                        run.stderr)
        self.assertEqual(self.twitter.requests, [])


def built_with_consumer_key():
    """Whether the build under test compiled a consumer key in."""
    cache = os.path.join(os.path.dirname(PELKO), "CMakeCache.txt")
    try:
        with open(cache) as f:
            return any(line.startswith("PELKO_CONSUMER_KEY:STRING=") and line.strip() !=
                       "PELKO_CONSUMER_KEY:STRING=" for line in f)
    except OSError:
        return True


if __name__ == "__main__":
    unittest.main()
