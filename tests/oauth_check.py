"""Checks an OAuth 1.0a request as a stand-in received it, with oauthlib's
signature functions: an implementation written elsewhere than pelko's."""

from urllib.parse import unquote, urlsplit

from oauthlib.oauth1.rfc5849 import signature as oauth_signature

FORM = "application/x-www-form-urlencoded"


def header_items(value):
    """The name="value" items of an OAuth "Authorization" header, in order,
    values as sent (percent-encoded)."""
    if not value.startswith("OAuth "):
        raise ValueError(f"not an OAuth header: {value!r}")
    items = []
    for item in value[len("OAuth "):].split(","):
        name, eq, quoted = item.partition("=")
        if not eq or len(quoted) < 2 or quoted[0] != '"' or quoted[-1] != '"':
            raise ValueError(f"malformed item {item!r} in {value!r}")
        items.append((name, quoted[1:-1]))
    return items


def expected_signature(request, scheme, consumer_secret, token_secret):
    """The HMAC-SHA1 signature of the request (a standin.Request) as received
    over scheme, computed by oauthlib from its method, Host, target, form body
    (only with the form Content-Type) and Authorization header."""
    uri = f"{scheme}://{request.header('Host')}{request.target}"
    form = request.header("Content-Type") == FORM
    params = oauth_signature.collect_parameters(
        uri_query=urlsplit(uri).query, body=request.body.decode("ascii") if form else None,
        headers={"Authorization": request.header("Authorization")},
        exclude_oauth_signature=True)
    base = oauth_signature.signature_base_string(
        request.method, oauth_signature.base_string_uri(uri),
        oauth_signature.normalize_parameters(params))
    return oauth_signature.sign_hmac_sha1(base, consumer_secret, token_secret)


def sent_signature(request):
    """The signature the request carries, decoded."""
    return unquote(dict(header_items(request.header("Authorization")))["oauth_signature"])


def rotate(text, amount):
    """A consumer key or secret as an installation stores it: letters and digits
    rotated by the amount within their ranges; the negated amount, given as the
    shift, restores it."""
    def one(c):
        for first, span in (("a", 26), ("A", 26), ("0", 10)):
            if ord(first) <= ord(c) < ord(first) + span:
                return chr(ord(first) + (ord(c) - ord(first) + amount) % span)
        return c
    return "".join(one(c) for c in text)
