"""The demo run behind script/demo: pelko against loopback stand-ins for the
GitHub API, Twitter's OAuth endpoints and Twitter's API, all over TLS with a
certificate made for the occasion, with a throwaway HOME."""

import json
import os
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from oauth_check import expected_signature, rotate, sent_signature  # noqa: E402
from standin import Answer, StandIn, base_env, make_certificate, run_pelko  # noqa: E402

# A made-up application: pelko is given its consumer key and secret in their
# stored form, rotated by an amount that pelko turns back.
CONSUMER_KEY = "DemoConsumerKey0123456"
CONSUMER_SECRET = "DemoConsumerSecret0123456789abcdefghijklmn"
KEY_SHIFT = 7

PIN = "8053472"
GITHUB_TOKEN = "ghp_demoPersonalAccessToken"
TEMPORARY = "oauth_token=Z3Demo-request-token&oauth_token_secret=demo-request-secret" \
            "&oauth_callback_confirmed=true"
TOKEN_SECRET = "demo-access-secret"
TOKEN = f"oauth_token=12345-DemoAccessToken&oauth_token_secret={TOKEN_SECRET}" \
        "&user_id=12345&screen_name=demo_user"
GIST_URL = "https://gist.github.com/octocat/6cad326836d38bd3a7ae"


def oauth_answer(request, index):
    if request.target == "/oauth/request_token":
        return Answer(200, TEMPORARY)
    if request.target == "/oauth/access_token":
        return Answer(200, TOKEN)
    return Answer(404, "unknown")


def show_run(title, args, stdin, env):
    print(f"\n== {title}")
    print("$ pelko " + " ".join(a if " " not in a else repr(a) for a in args))
    if stdin:
        typed = ", ".join(repr(line) for line in stdin.splitlines())
        print(f"  (typed at standard input, one line each: {typed})")
    run = run_pelko(args, env, stdin.encode())
    print("\n-- what pelko printed on standard output")
    print(run.stdout.decode(errors="replace"), end="" if run.stdout.endswith(b"\n") else "\n")
    if run.stderr:
        print("-- on standard error")
        print(run.stderr.decode(errors="replace"), end="")
    print(f"-- exit status {run.status}")
    return run


def show_requests(services, token_secrets):
    print("\n-- what the stand-ins received")
    received = []
    for name, standin in services:
        received += [(name, r) for r in standin.requests]
    for n, (name, request) in enumerate(received, 1):
        print(f"\n[{n}] {name}")
        print("    " + request.request_line)
        for k, v in request.headers:
            print(f"    {k}: {v}")
        if request.body:
            print("    " + request.body.decode(errors="replace").replace("\n", "\n    "))
        if (request.header("Authorization") or "").startswith("OAuth "):
            secret = token_secrets.get(request.target, "")
            good = sent_signature(request) == expected_signature(
                request, "https", CONSUMER_SECRET, secret)
            print(f"    (OAuth signature checked with oauthlib: {'good' if good else 'WRONG'})")
    for _, standin in services:
        standin.requests.clear()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo.py PATH-OF-PELKO")
    import standin
    standin.PELKO = os.path.abspath(sys.argv[1])

    with tempfile.TemporaryDirectory(prefix="pelko-demo-") as work:
        cert = make_certificate(work)
        home = os.path.join(work, "home")
        os.mkdir(home)
        os.chdir(home)
        with open("notes.md", "w") as f:
            f.write("# Notes\n\n- pelko posts a status update\n- files go up as a gist\n")
        with open("plan.txt", "w") as f:
            f.write("1. authorise once with the PIN\n2. post\n")

        github = StandIn([Answer(201, json.dumps({"html_url": GIST_URL, "id": "6cad326836"}))],
                         tls=cert)
        oauth = StandIn(handler=oauth_answer, tls=cert)
        api = StandIn([Answer(200, '{"id":1}')], tls=cert)
        # In the order a run talks to them.
        services = [("Twitter OAuth (stand-in)", oauth), ("GitHub API (stand-in)", github),
                    ("Twitter API (stand-in)", api)]
        env = base_env(home, PELKO_GITHUB_API=github.url(), PELKO_TWITTER_OAUTH=oauth.url(),
                       PELKO_TWITTER_API=api.url(), SSL_CERT_FILE=cert[0],
                       PELKO_CONSUMER_KEY=rotate(CONSUMER_KEY, -KEY_SHIFT),
                       PELKO_CONSUMER_KEY_SHIFT=str(KEY_SHIFT),
                       PELKO_CONSUMER_SECRET=CONSUMER_SECRET)
        secrets_first = {"/oauth/access_token": "demo-request-secret",
                         "/1/statuses/update.json": TOKEN_SECRET}
        try:
            print(f"HOME={home} (thrown away afterwards)")
            print("The stand-ins listen on 127.0.0.1 and speak TLS with a certificate made just now,")
            print("which pelko trusts through SSL_CERT_FILE; PELKO_GITHUB_API, PELKO_TWITTER_OAUTH and")
            print("PELKO_TWITTER_API point pelko at them.")
            first = show_run("a first run: PIN authorisation, GitHub password, two files",
                             ["-u", "octocat", "Notes from today", "notes.md", "plan.txt"],
                             f"{PIN}\n{GITHUB_TOKEN}\n", env)
            show_requests(services, secrets_first)

            rc = os.path.join(home, ".pelkorc")
            if os.path.exists(rc):
                mode = stat.S_IMODE(os.stat(rc).st_mode)
                print(f"\n-- ~/.pelkorc as pelko wrote it (mode {mode:04o}: readable by its owner only)")
                with open(rc, "rb") as f:
                    print(f.read().decode(errors="replace"))

            second = show_run("a later run: the stored credential, no dialogue",
                              ["Posted again, no PIN needed"], "", env)
            show_requests(services, {"/1/statuses/update.json": TOKEN_SECRET})
        finally:
            for _, s in services:
                s.close()
    sys.exit(0 if first.status == 0 and second.status == 0 else 1)


if __name__ == "__main__":
    main()
