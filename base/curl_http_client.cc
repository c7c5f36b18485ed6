// The HTTP client on libcurl. curl writes the request line, "Host" and
// "Accept-Encoding: gzip" itself; the header list then gives "Content-Length"
// and the caller's headers in order, and takes out the headers curl would add
// of its own ("Accept", "Expect", and a form "Content-Type" on every POST).
// Redirects are followed here, one perform per hop, so that POST stays POST
// after 301 and 302 and "Authorization" goes only back to the same origin.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/http_client.h"
#include "base/interrupt.h"

namespace pelko {

namespace {

constexpr int kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw Failure("HttpExceptionRequest: the HTTP library cannot be initialised");
    }
  });
}

void removeHeader(std::vector<HttpHeader>& headers, std::string_view name) {
  std::erase_if(headers, [name](const HttpHeader& h) { return sameHeaderName(h.name, name); });
}

// One hop of an exchange: what is sent this time.
struct Hop {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  bool withBody = true;  // false after a 303, which drops the body
};

// The origin of an absolute URL: scheme, host and port (the scheme's default
// when none is written), lower-cased where case does not matter.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return "";
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<Origin> originOf(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  Origin origin{urlPart(url.get(), CURLUPART_SCHEME, 0), urlPart(url.get(), CURLUPART_HOST, 0),
                urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  for (std::string* s : {&origin.scheme, &origin.host}) {
    for (char& c : *s) {
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    }
  }
  return origin;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  const std::optional<Origin> x = originOf(a), y = originOf(b);
  return x && y && *x == *y;
}

// A request method that carries no body unless the caller gives one.
bool bodiless(const std::string& method) { return method == "GET" || method == "HEAD"; }

// The header block after curl's own "Host" and "Accept-Encoding". In curl's
// list syntax "Name:" removes a header curl would add and "Name;" sends one
// with an empty value.
Slist headerList(const Hop& hop, size_t bodyLength) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = next;
  };
  if (hop.withBody) add("Content-Length: " + std::to_string(bodyLength));
  bool contentType = false;
  for (const HttpHeader& h : hop.headers) {
    contentType = contentType || sameHeaderName(h.name, "Content-Type");
    add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  add("Accept:");
  add("Expect:");
  if (!contentType) add("Content-Type:");
  return Slist(list);
}

// What one perform gathers.
struct Received {
  HttpResponse response;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Received*>(user)->response.body.append(data, size * count);
  return size * count;
}

// Called for every header line of every answer on this hop, the status lines
// of interim (1xx) answers included; only the last answer's headers are kept.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  HttpResponse& r = static_cast<Received*>(user)->response;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    r.headers.clear();
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A folded continuation of the previous header's value.
    if (!r.headers.empty()) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      r.headers.back().value += " ";
      r.headers.back().value += line;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    r.headers.push_back(HttpHeader{std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return interruptRequested() ? 1 : 0;
}

// curl_easy_perform, on a multi handle whose wait also watches the signal
// pipe (base/interrupt.h): a signal ends the wait at once, also one that the
// kernel handed to libcurl's resolver thread. The handle then skips waiting for
// that thread to finish a lookup, since the process is about to end.
CURLcode performInterruptibly(CURL* curl) {
  struct Multi {
    CURL* easy;
    CURLM* multi = curl_multi_init();
    ~Multi() {
      if (!multi) return;
      curl_multi_remove_handle(multi, easy);
      curl_multi_cleanup(multi);
    }
  } m{curl};
  if (!m.multi || curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L) != CURLE_OK ||
      curl_multi_add_handle(m.multi, curl) != CURLM_OK) {
    return CURLE_FAILED_INIT;
  }
  curl_waitfd signalled{interruptDescriptor(), CURL_WAIT_POLLIN, 0};
  const unsigned extra = signalled.fd >= 0 ? 1 : 0;
  for (int running = 1;;) {
    throwIfInterrupted();
    if (curl_multi_perform(m.multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (!running) break;
    if (curl_multi_poll(m.multi, &signalled, extra, 1000, nullptr) != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m.multi, &left)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

template <class T>
void set(CURL* curl, CURLoption option, T value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) {
    throw Failure(std::string("HttpExceptionRequest: cannot set up the request: ") +
                  curl_easy_strerror(CURLE_FAILED_INIT));
  }
}

// Sends one hop on the exchange's handle and reads its whole answer; for a
// redirect also the absolute URL it points to (curl resolves a relative one).
HttpResponse performHop(CURL* curl, const Hop& hop, std::string_view body,
                        std::optional<std::string>& redirectUrl) {
  curl_easy_reset(curl);
  char errors[CURL_ERROR_SIZE] = {};
  Received received;
  const Slist headers = headerList(hop, body.size());

  set(curl, CURLOPT_ERRORBUFFER, errors);
  set(curl, CURLOPT_URL, hop.url.c_str());
  set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(curl, CURLOPT_NOSIGNAL, 1L);
  set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
    // The bundle replaces the system's trusted certificates.
    set(curl, CURLOPT_CAINFO, bundle);
    set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (!hop.withBody) {
    set(curl, CURLOPT_HTTPGET, 1L);
    if (hop.method == "HEAD") set(curl, CURLOPT_NOBODY, 1L);
  } else {
    set(curl, CURLOPT_POST, 1L);
    set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(curl, CURLOPT_POSTFIELDS, body.data());
  }
  if (hop.method != "GET" && hop.method != "POST" && hop.method != "HEAD") {
    set(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  set(curl, CURLOPT_HTTPHEADER, headers.get());
  set(curl, CURLOPT_WRITEFUNCTION, onBody);
  set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&received));
  set(curl, CURLOPT_HEADERFUNCTION, onHeader);
  set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&received));
  set(curl, CURLOPT_NOPROGRESS, 0L);
  set(curl, CURLOPT_XFERINFOFUNCTION, onProgress);

  const CURLcode code = performInterruptibly(curl);
  if (interruptRequested()) throw Interrupted{};
  if (code != CURLE_OK) {
    std::string detail = errors[0] ? errors : curl_easy_strerror(code);
    for (char& c : detail) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    throw Failure("HttpExceptionRequest: " + detail);
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  received.response.status = static_cast<int>(status);
  char* next = nullptr;
  redirectUrl.reset();
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
    redirectUrl = std::string(next);
  }
  return std::move(received.response);
}

class CurlHttpClient : public HttpClient {
 public:
  HttpResponse perform(const HttpRequest& request, Redirects redirects) override {
    initCurlOnce();
    Easy curl(curl_easy_init());
    if (!curl) throw Failure("HttpExceptionRequest: cannot open a connection manager");
    Hop hop{request.method, request.url, request.headers,
            !(bodiless(request.method) && request.body.empty())};
    for (int redirected = 0;; ++redirected) {
      throwIfInterrupted();
      std::optional<std::string> location;
      HttpResponse response =
          performHop(curl.get(), hop, hop.withBody ? request.body : std::string_view(), location);
      const HttpHeader* target = findHeader(response.headers, "location");
      if (redirects == Redirects::None || response.status < 300 || response.status > 399 ||
          !target) {
        return response;
      }
      // An empty "location" names the request's own address; one that curl
      // cannot resolve against it is no redirect to follow.
      if (!location && !target->value.empty()) return response;
      if (redirected == kMaxRedirects) throw Failure("TooManyRedirects");
      const std::string nextUrl = location ? *location : hop.url;
      if (!sameOrigin(hop.url, nextUrl)) {
        removeHeader(hop.headers, "Authorization");
      }
      if (response.status == 303) {
        hop.method = "GET";
        hop.withBody = false;
        removeHeader(hop.headers, "Content-Type");
      }
      hop.url = nextUrl;
    }
  }
};

}  // namespace

std::unique_ptr<HttpClient> makeCurlHttpClient() {
  initCurlOnce();
  return std::make_unique<CurlHttpClient>();
}

HttpHeader basicAuthorization(std::string_view user, std::string_view password) {
  const std::string plain = std::string(user) + ":" + std::string(password);
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size()));
  encoded.resize(static_cast<size_t>(n));
  return HttpHeader{"Authorization", "Basic " + encoded};
}

}  // namespace pelko
