"""Settings that cannot be used end the run before anything is asked, opened or
sent: one line naming the variable on standard error, nothing on standard
output, nothing received by any stand-in and nothing saved, whatever the
arguments. Help and version need no settings."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from standin import PELKO, Answer, StandIn, base_env, make_home, run_pelko  # noqa: E402

CONSUMER = {
    "PELKO_CONSUMER_KEY": "abcdefghijklmnopqrstuv",
    "PELKO_CONSUMER_SECRET": "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP",
}
STORED = json.dumps({"github_user": "octocat", "github_password": "pw",
                     "twitter_credential": [["oauth_token", "t"], ["oauth_token_secret", "s"]]})


def url_message(variable, value):
    return f'{variable} must be an http:// or https:// URL, not "{value}"'


def base_message(variable, value):
    return (f"{variable} must be an http:// or https:// URL without user information, query or "
            f'fragment, not "{value}"')


def shift_message(variable, value):
    return f'{variable} must be a whole number, not "{value}"'


def unset_message(variable):
    return (f"{variable} is not set: signing a Twitter request needs the application's consumer "
            f"key and secret (set them in the environment, or build with -D{variable}=...)")


# (the settings that replace good ones, the message), each tried in every situation below.
BAD_SETTINGS = [
    ({"PELKO_GITHUB_API": "ftp://api.github.test"},
     url_message("PELKO_GITHUB_API", "ftp://api.github.test")),
    ({"PELKO_GITHUB_API": "api.github.com"}, url_message("PELKO_GITHUB_API", "api.github.com")),
    ({"PELKO_TWITTER_API": "https://"}, url_message("PELKO_TWITTER_API", "https://")),
    ({"PELKO_TWITTER_API": "http://127.0.0.1:99999"},
     url_message("PELKO_TWITTER_API", "http://127.0.0.1:99999")),
    ({"PELKO_TWITTER_OAUTH": "https://api x.com"},
     url_message("PELKO_TWITTER_OAUTH", "https://api x.com")),
    ({"PELKO_TWITTER_OAUTH": "/oauth"}, url_message("PELKO_TWITTER_OAUTH", "/oauth")),
    # URLs all the same, but a path after them would not be the endpoint.
    ({"PELKO_GITHUB_API": "http://127.0.0.1:9#"},
     base_message("PELKO_GITHUB_API", "http://127.0.0.1:9#")),
    ({"PELKO_TWITTER_API": "http://127.0.0.1:9/api?v=1"},
     base_message("PELKO_TWITTER_API", "http://127.0.0.1:9/api?v=1")),
    ({"PELKO_TWITTER_OAUTH": "http://user:pw@127.0.0.1:9"},
     base_message("PELKO_TWITTER_OAUTH", "http://user:pw@127.0.0.1:9")),
    ({"PELKO_CONSUMER_KEY_SHIFT": "x"}, shift_message("PELKO_CONSUMER_KEY_SHIFT", "x")),
    ({"PELKO_CONSUMER_SECRET_SHIFT": "2.5"}, shift_message("PELKO_CONSUMER_SECRET_SHIFT", "2.5")),
]


def built_with(variable):
    """Whether the build under test compiled a value of the variable in."""
    cache = os.path.join(os.path.dirname(PELKO), "CMakeCache.txt")
    try:
        with open(cache) as f:
            return any(line.startswith(f"{variable}:STRING=") and
                       line.strip() != f"{variable}:STRING=" for line in f)
    except OSError:
        return True


# Without a value compiled in, a consumer key or secret missing from the
# environment (or empty there) is a setting that cannot be used too.
for variable in ("PELKO_CONSUMER_KEY", "PELKO_CONSUMER_SECRET"):
    if not built_with(variable):
        BAD_SETTINGS.append(({variable: ""}, unset_message(variable)))


class SettingsTest(unittest.TestCase):
    def setUp(self):
        # Each would answer as the real service does, so that a request that
        # slipped through would go on to make a gist or post a tweet.
        self.github = StandIn([Answer(201, json.dumps({"html_url": "https://gist.example/1"}))])
        self.oauth = StandIn([Answer(200, "oauth_token=rt&oauth_token_secret=rs")])
        self.twitter = StandIn([Answer(200, "{}")])
        for s in (self.github, self.oauth, self.twitter):
            self.addCleanup(s.close)
        make_home(self)
        with open(os.path.join(self.home, "notes.txt"), "w") as f:
            f.write("notes\n")

    def env(self, bad):
        settings = dict(CONSUMER, PELKO_GITHUB_API=self.github.url(),
                        PELKO_TWITTER_OAUTH=self.oauth.url(), PELKO_TWITTER_API=self.twitter.url())
        settings.update(bad)
        return base_env(self.home, **settings)

    def home_contents(self):
        contents = {}
        for name in sorted(os.listdir(self.home)):
            with open(os.path.join(self.home, name), "rb") as f:
                contents[name] = f.read()
        return contents

    def situations(self):
        """(what, the stored configuration or None, the arguments, standard input)"""
        notes = os.path.join(self.home, "notes.txt")
        missing = os.path.join(self.home, "missing.txt")
        return [
            ("with files", STORED, ["m", notes], b""),
            ("with a file that does not exist", STORED, ["m", missing], b""),
            ("with a user name", STORED, ["-u", "octocat", "m", notes], b"password\n"),
            ("on a first run", None, ["m", notes], b"1234\n"),
            ("on a first run with a user name", None, ["--user=octocat", "m"], b"1234\npw\n"),
        ]

    def test_a_setting_that_cannot_be_used_ends_the_run_before_anything_else(self):
        rc = os.path.join(self.home, ".pelkorc")
        for what, stored, args, stdin in self.situations():
            if stored is None:
                if os.path.exists(rc):
                    os.remove(rc)
            else:
                with open(rc, "w") as f:
                    f.write(stored)
            before = self.home_contents()
            for bad, message in BAD_SETTINGS:
                with self.subTest(what=what, settings=bad):
                    run = run_pelko(args, self.env(bad), stdin)
                    self.assertEqual((run.status, run.stdout, run.stderr),
                                     (1, b"", f"pelko: {message}\n".encode()), run)
                    self.assertEqual(self.home_contents(), before)
        self.assertEqual((self.github.requests, self.oauth.requests, self.twitter.requests),
                         ([], [], []))

    def test_help_and_version_need_no_settings(self):
        every_bad = {}
        for bad, _ in BAD_SETTINGS:
            every_bad.update(bad)
        for args, first_line in ((["--help"], b"pelko version 0.0\n"),
                                 (["--version"], b"pelko version 0.0\n"),
                                 (["--help=bash"], b"# bash completion for pelko")):
            with self.subTest(args=args):
                run = run_pelko(args, self.env(every_bad))
                self.assertEqual((run.status, run.stderr), (0, b""), run)
                self.assertTrue(run.stdout.startswith(first_line), run)

    def test_unset_base_urls_are_the_real_services(self):
        # Through a stand-in proxy, which sees where each request was going and
        # refuses to go on: nothing leaves the machine.
        proxy = StandIn([Answer(403, "no")])
        self.addCleanup(proxy.close)
        rc = os.path.join(self.home, ".pelkorc")
        notes = os.path.join(self.home, "notes.txt")
        for stored, args, target in ((STORED, ["m", notes], "api.github.com:443"),
                                     (STORED, ["m"], "api.x.com:443"),
                                     (None, ["m"], "api.x.com:443")):
            if stored is None:
                os.remove(rc)
            else:
                with open(rc, "w") as f:
                    f.write(stored)
            with self.subTest(args=args, first_run=stored is None):
                env = base_env(self.home, https_proxy=proxy.url(), **CONSUMER)
                run = run_pelko(args, env)
                self.assertEqual((run.status, run.stdout), (1, b""), run)
                self.assertEqual(proxy.requests[-1].request_line, f"CONNECT {target} HTTP/1.1")
        self.assertEqual(len(proxy.requests), 3)

    def test_good_settings_still_make_the_whole_run(self):
        # The same situation as the table's first, with nothing bad: the check
        # itself lets a run through.
        with open(os.path.join(self.home, ".pelkorc"), "w") as f:
            f.write(STORED)
        run = run_pelko(["m", os.path.join(self.home, "notes.txt")], self.env({
            "PELKO_GITHUB_API": self.github.url() + "/", "PELKO_CONSUMER_KEY_SHIFT": "+26"}))
        self.assertEqual((run.status, run.stdout),
                         (0, b"created a gist at https://gist.example/1\nposted a tweet\n"), run)
        self.assertEqual([r.request_line for r in self.github.requests],
                         ["POST /gists HTTP/1.1"])
        self.assertEqual(len(self.twitter.requests), 1)


if __name__ == "__main__":
    unittest.main()
