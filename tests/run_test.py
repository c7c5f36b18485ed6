"""Whole runs of pelko: the order of the main flow's effects, loading and saving
the configuration, the dialogues, and how a run ends."""

import json
import os
import stat
import sys
import unittest
from urllib.parse import parse_qsl

sys.path.insert(0, os.path.dirname(__file__))
from oauth_check import expected_signature, header_items, sent_signature  # noqa: E402
from standin import Answer, StandIn, base_env, make_home, run_pelko  # noqa: E402

STORED = {"twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]}
CONSUMER = {
    "PELKO_CONSUMER_KEY": "abcdefghijklmnopqrstuv",
    "PELKO_CONSUMER_SECRET": "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP",
}


def oauth_answer(request, index):
    if request.target.startswith("/oauth/request_token"):
        return Answer(200, "oauth_token=rt&oauth_token_secret=rs&oauth_callback_confirmed=true")
    if request.target.startswith("/oauth/access_token"):
        return Answer(200, "oauth_token=at&oauth_token_secret=as&screen_name=u")
    return Answer(404, "unknown")


class Services:
    """Stand-ins for the GitHub API, Twitter's OAuth endpoints and its API."""

    def __init__(self, gist_url="https://gist.example/1"):
        self.github = StandIn([Answer(201, json.dumps({"html_url": gist_url}))])
        self.oauth = StandIn(handler=oauth_answer)
        self.twitter = StandIn([Answer(200, "{}")])

    def settings(self):
        return dict(CONSUMER, PELKO_GITHUB_API=self.github.url(),
                    PELKO_TWITTER_OAUTH=self.oauth.url(), PELKO_TWITTER_API=self.twitter.url())

    def close(self):
        for s in (self.github, self.oauth, self.twitter):
            s.close()

    # The token secret that goes with each token these stand-ins hand out.
    SECRETS = {None: "", "rt": "rs", "t": "s", "at": "as"}

    def check_signatures(self, test):
        """Every signed request received, recomputed by oauthlib."""
        for request in self.oauth.requests + self.twitter.requests:
            token = dict(header_items(request.header("Authorization"))).get("oauth_token")
            test.assertEqual(sent_signature(request), expected_signature(
                request, "http", CONSUMER["PELKO_CONSUMER_SECRET"], self.SECRETS[token]))

    def received(self):
        return len(self.github.requests) + len(self.oauth.requests) + len(self.twitter.requests)


class RunTest(unittest.TestCase):
    def setUp(self):
        self.services = Services()
        self.addCleanup(self.services.close)
        self.addCleanup(self.services.check_signatures, self)
        make_home(self)

    def store(self, text):
        with open(self.rc, "w" if isinstance(text, str) else "wb") as f:
            f.write(text)

    def saved(self):
        with open(self.rc, "rb") as f:
            return f.read()

    def run_pelko(self, args, stdin=b"", env=None, **kw):
        return run_pelko(args, env or base_env(self.home, **self.services.settings()), stdin, **kw)

    def status_text(self, request_index=-1):
        form = dict(parse_qsl(self.services.twitter.requests[request_index].body.decode(),
                              keep_blank_values=True))
        return form["status"]

    def test_stored_credential_without_files_posts_only_the_tweet(self):
        self.store(json.dumps(dict(STORED, github_user="carol", unknown=1)))
        run = self.run_pelko(["hello world"])
        self.assertEqual((run.status, run.stdout, run.stderr), (0, b"posted a tweet\n", b""))
        self.assertEqual(len(self.services.twitter.requests), 1)
        self.assertEqual(self.services.github.requests, [])
        self.assertEqual(self.services.oauth.requests, [])
        self.assertEqual(self.status_text(), "hello world")
        self.assertEqual(json.loads(self.saved()), dict(STORED, github_user="carol"))
        self.assertEqual(stat.S_IMODE(os.stat(self.rc).st_mode), 0o600)

    def test_first_run_authorises_then_asks_the_password_and_saves_both(self):
        notes = os.path.join(self.home, "notes.txt")
        with open(notes, "w") as f:
            f.write("hi\n")
        run = self.run_pelko(["-u", "alice", "see", notes], stdin=b"4321\nsecret\n")
        self.assertEqual(run.status, 0, run)
        visit = f"visit {self.services.oauth.url()}/oauth/authorize?oauth_token=rt\n"
        self.assertEqual(run.stdout.decode(),
                         visit + "enter PIN: Github password: \n"
                         "created a gist at https://gist.example/1\nposted a tweet\n")
        self.assertIn('oauth_verifier="4321"', self.services.oauth.requests[1].header("Authorization"))
        self.assertEqual(self.services.github.requests[0].header("Authorization"),
                         "Basic YWxpY2U6c2VjcmV0")
        self.assertEqual(self.status_text(), "see https://gist.example/1")
        self.assertEqual(json.loads(self.saved()), {
            "github_user": "alice", "github_password": "secret",
            "twitter_credential": [["oauth_token", "at"], ["oauth_token_secret", "as"],
                                   ["screen_name", "u"]]})

    def test_a_config_that_does_not_decode_ends_the_run_before_anything_happens(self):
        cases = [
            (b"", "JSON is too short"),
            (b"  \n", "JSON is too short"),
            (b"github_user", "Failed reading: satisfy"),
            (b'{"github_user" "x"}', "Failed reading: satisfyWith"),
            (b"[]", "mzero"),
            (b'{"github_user":1}', "when expecting a String, encountered Number instead"),
            (b'{"twitter_credential":[["a"]]}', "cannot unpack array of length 1 into a pair"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.store(text)
                run = self.run_pelko(["-u", "bob", "msg"], stdin=b"pw\n")
                self.assertEqual((run.status, run.stdout, run.stderr),
                                 (1, b"", f"pelko: {message}\n".encode()))
                self.assertEqual(self.services.received(), 0)
                self.assertEqual(self.saved(), text)

    def test_invalid_utf8_in_a_string_the_config_takes_ends_the_run(self):
        self.store(b'{"github_user":"a\xffb"}')
        run = self.run_pelko(["msg"])
        self.assertEqual(run.status, 1)
        self.assertIn(b"'\\xff'", run.stderr)
        self.assertEqual(self.services.received(), 0)
        # The same bytes in a member the configuration ignores do no harm.
        self.store(b'{"other":"a\xffb","twitter_credential":[]}')
        run = self.run_pelko(["msg"])
        self.assertEqual((run.status, run.stdout), (0, b"posted a tweet\n"), run)

    def test_an_unreadable_config_counts_as_none(self):
        os.mkdir(self.rc)  # a directory in its place
        run = self.run_pelko(["msg"], stdin=b"1\n")
        self.assertEqual(len(self.services.oauth.requests), 2)  # authorisation ran
        # The save then fails on the directory, after the tweet.
        self.assertEqual(run.status, 1)
        self.assertEqual(len(self.services.twitter.requests), 1)
        self.assertTrue(run.stderr.startswith(f"pelko: {self.rc}".encode()), run.stderr)

    def test_without_home_the_run_posts_and_then_fails_to_save(self):
        env = base_env(None, **self.services.settings())
        env.pop("HOME", None)
        run = self.run_pelko(["msg"], stdin=b"1\n", env=env)
        self.assertEqual(run.status, 1)
        self.assertTrue(run.stdout.endswith(b"posted a tweet\n"), run.stdout)
        self.assertEqual(len(self.services.oauth.requests), 2)
        self.assertTrue(run.stderr.startswith(b"pelko: HOME"), run.stderr)
        self.assertEqual(run.stderr.count(b"\n"), 1)

    def test_a_missing_file_is_reported_after_both_dialogues_and_nothing_is_sent(self):
        present = os.path.join(self.home, "a.txt")
        with open(present, "w") as f:
            f.write("a")
        missing = os.path.join(self.home, "nope", "b.txt")
        run = self.run_pelko(["-u", "x", "msg", present, missing], stdin=b"7\npw\n")
        self.assertEqual(run.status, 1)
        self.assertTrue(run.stdout.endswith(b"enter PIN: Github password: \n"), run.stdout)
        self.assertTrue(run.stderr.startswith(f"pelko: {missing}: ".encode()), run.stderr)
        self.assertIn(b"does not exist", run.stderr)
        self.assertEqual(self.services.github.requests, [])
        self.assertEqual(self.services.twitter.requests, [])
        self.assertFalse(os.path.exists(self.rc))

    def test_password_input(self):
        self.store(json.dumps(STORED))
        cases = [
            (b"pw\n", "pw"),
            (b"pw", "pw"),              # the last line may end at the end of input
            (b"\n", ""),                # present and empty
            (b"p w\r\nnext\n", "p w\r"),  # the carriage return stays
            ("pässwörd\n".encode(), "pässwörd"),
        ]
        for stdin, password in cases:
            with self.subTest(stdin=stdin):
                run = self.run_pelko(["-u", "me", "msg"], stdin=stdin)
                self.assertEqual((run.status, run.stdout),
                                 (0, b"Github password: \nposted a tweet\n"), run)
                self.assertEqual(json.loads(self.saved())["github_password"], password)

    def test_password_input_that_fails(self):
        self.store(json.dumps(STORED))
        for stdin, word in [(b"", b"end of file"), (b"\xff\xfe\n", b"invalid")]:
            with self.subTest(stdin=stdin):
                run = self.run_pelko(["-u", "me", "msg"], stdin=stdin)
                self.assertEqual(run.status, 1)
                self.assertEqual(run.stdout, b"Github password: ")
                self.assertTrue(run.stderr.startswith(b"pelko: <stdin>"), run.stderr)
                self.assertIn(word, run.stderr)
                self.assertEqual(self.services.twitter.requests, [])

    def test_the_user_name_is_stored_as_its_bytes_one_character_each(self):
        self.store(json.dumps(STORED))
        run = self.run_pelko(["-u", b"\xc3\xa9", "msg"], stdin=b"pw\n")
        self.assertEqual(run.status, 0, run)
        self.assertIn(b'"github_user":"\xc3\x83\xc2\xa9"', self.saved())

    def test_an_invalid_message_becomes_replacement_characters(self):
        self.store(json.dumps(STORED))
        run = self.run_pelko([b"a\xffb\xc3"])
        self.assertEqual(run.status, 0, run)
        self.assertEqual(self.status_text(), "a\ufffdb\ufffd")

    def test_an_empty_gist_address_is_printed_and_appended_as_is(self):
        self.services.github.answers = [Answer(201, '{"html_url":""}')]
        self.store(json.dumps(STORED))
        f = os.path.join(self.home, "f")
        with open(f, "w") as out:
            out.write("x")
        run = self.run_pelko(["msg", f])
        self.assertEqual(run.stdout, b"created a gist at \nposted a tweet\n")
        self.assertEqual(self.status_text(), "msg ")

    def test_a_failure_is_named_after_the_program_as_started(self):
        self.store(b"[1]")
        run = self.run_pelko(["msg"], argv0="/opt/bin/tweet-it")
        self.assertEqual(run.stderr, b"tweet-it: mzero\n")

    def test_a_refused_tweet_saves_nothing(self):
        self.services.twitter.answers = [Answer(403, '{"errors":"no"}')]
        run = self.run_pelko(["msg"], stdin=b"1\n")
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr, b'pelko: StatusCodeException 403 "{\\"errors\\":\\"no\\"}"\n')
        self.assertFalse(os.path.exists(self.rc))

    def test_a_closed_standard_output_ends_the_run_quietly(self):
        self.store(json.dumps(STORED))
        r, w = os.pipe()
        os.close(r)
        import subprocess
        p = subprocess.run([os.environ.get("PELKO_BIN", "pelko"), "msg"], stdout=w,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           env=base_env(self.home, **self.services.settings()), timeout=60)
        os.close(w)
        self.assertEqual((p.returncode, p.stderr), (0, b""))

    def test_an_interrupt_while_a_named_pipe_is_opened_ends_by_sigint(self):
        # Opening a named pipe to upload waits for a writer. (The configuration
        # file is opened without waiting: tests/config_save_test.py.)
        import signal
        import subprocess
        import time
        fifo = os.path.join(self.home, "fifo")
        os.mkfifo(fifo)
        for args, config in ((["msg", fifo], json.dumps(STORED)),):
            with self.subTest(args=args):
                self.store(config)
                p = subprocess.Popen([os.environ.get("PELKO_BIN", "pelko")] + args,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL,
                                     env=base_env(self.home, **self.services.settings()))
                time.sleep(0.5)
                p.send_signal(signal.SIGINT)
                try:
                    out, err = p.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))  # let it go on
                    out, err = p.communicate(timeout=30)
                self.assertEqual((p.returncode, err), (-signal.SIGINT, b""))
                self.assertEqual(self.services.received(), 0)

    def test_a_full_standard_output_does_not_hide_the_failure(self):
        # "created a gist at" is still in the buffer when the tweet is refused;
        # flushing it to a full device fails, and the refusal is what is reported.
        self.services.twitter.answers = [Answer(500, "down")]
        self.store(json.dumps(STORED))
        f = os.path.join(self.home, "f")
        with open(f, "w") as out:
            out.write("x")
        import subprocess
        with open("/dev/full", "wb") as full:
            p = subprocess.run([os.environ.get("PELKO_BIN", "pelko"), "msg", f], stdout=full,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               env=base_env(self.home, **self.services.settings()), timeout=60)
        self.assertEqual((p.returncode, p.stderr),
                         (1, b'pelko: StatusCodeException 500 "down"\n'))


if __name__ == "__main__":
    unittest.main()
