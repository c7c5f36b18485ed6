// The HTTP client on libcurl. curl writes the request line, "Host" and
// "Accept-Encoding: gzip" itself; the header list then gives "Content-Length"
// and the caller's headers in order, and takes out the headers curl would add
// of its own ("Accept", "Expect", and a form "Content-Type" on every POST).
// Redirects are followed here, one perform per hop, so that POST stays POST
// after 301 and 302 and "Authorization" goes only back to the same origin.
// Only a whole answer is taken: its header block ended, and its lengths agree.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/failure.h"
#include "base/http_client.h"
#include "base/interrupt.h"
#include "base/url.h"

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

// Keeps what a libcurl callback throws, so that no exception crosses libcurl's
// C frames: the callback returns the value that aborts the transfer instead,
// and the exchange raises the kept exception once curl_easy_perform has
// returned. Every callback of a perform reaches the same guard through its
// user data and runs its work in run().
class CallbackGuard {
 public:
  // The work's result, or abortValue when the work throws or an earlier
  // callback of this perform threw.
  template <class Result, class Work>
  Result run(Result abortValue, Work&& work) noexcept {
    if (caught_) return abortValue;
    try {
      return work();
    } catch (...) {
      caught_ = std::current_exception();
      return abortValue;
    }
  }

  // Raises the exception a callback kept, if any.
  void rethrowCaught() {
    if (caught_) std::rethrow_exception(std::exchange(caught_, nullptr));
  }

 private:
  std::exception_ptr caught_;
};

// What one perform gathers.
struct Received {
  CallbackGuard guard;
  HttpResponse response;
  BodySource* source = nullptr;  // the body, when it is made while it is sent
  bool interim = false;          // the answer being read is a 1xx one
  bool headerEnd = false;        // the final answer's header block has ended
};

// The text without the blanks and tabs around it.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

[[noreturn]] void malformedAnswer(const char* what) {
  throw Failure(std::string("HttpExceptionRequest: ") + what);
}

// One length of a "Content-Length" value: decimal digits only.
curl_off_t contentLength(std::string_view digits) {
  if (digits.empty()) malformedAnswer("the answer's Content-Length is not a decimal number");
  curl_off_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') malformedAnswer("the answer's Content-Length is not a decimal number");
    if (value > (std::numeric_limits<curl_off_t>::max() - (c - '0')) / 10) {
      malformedAnswer("the answer's Content-Length is too large");
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// RFC 9112, section 6.3: without "Transfer-Encoding", every "Content-Length"
// must be a length in decimal digits, and all must give the same one (a
// comma-separated list of equal values counts as that value).
void checkContentLength(const std::vector<HttpHeader>& headers) {
  if (findHeader(headers, "Transfer-Encoding")) return;
  std::optional<curl_off_t> length;
  for (const HttpHeader& h : headers) {
    if (!sameHeaderName(h.name, "Content-Length")) continue;
    std::string_view rest = h.value;
    for (bool more = true; more;) {
      const size_t comma = rest.find(',');
      const curl_off_t value = contentLength(trimBlanks(rest.substr(0, comma)));
      if (length && *length != value) {
        malformedAnswer("the answer gives two different Content-Length values");
      }
      length = value;
      more = comma != std::string_view::npos;
      if (more) rest.remove_prefix(comma + 1);
    }
  }
}

constexpr long kUploadBufferSize = 256 * 1024;

// The body source writes straight into curl's upload buffer.
size_t onRead(char* buffer, size_t size, size_t count, void* user) noexcept {
  Received& r = *static_cast<Received*>(user);
  return r.guard.run(size_t{CURL_READFUNC_ABORT},
                     [&] { return r.source->read(buffer, size * count); });
}

// curl asks to start the body again when it sends the request once more.
int onSeek(void* user, curl_off_t offset, int origin) noexcept {
  Received& r = *static_cast<Received*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return r.guard.run(int{CURL_SEEKFUNC_FAIL}, [&] {
    r.source->rewind();
    return int{CURL_SEEKFUNC_OK};
  });
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
  Received& r = *static_cast<Received*>(user);
  return r.guard.run(size_t{0}, [&] {
    r.response.body.append(data, size * count);
    return size * count;
  });
}

// Called for every header line of every answer on this hop, the status lines
// of interim (1xx) answers and the empty line that ends each block included;
// only the last answer's headers are kept.
void readHeaderLine(Received& received, std::string_view line) {
  HttpResponse& r = received.response;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    r.headers.clear();
    const size_t blank = line.find(' ');
    received.interim = blank != std::string_view::npos && line.substr(blank + 1, 1) == "1";
    received.headerEnd = false;
  } else if (line.empty()) {
    // The first empty line after a final answer's status line ends its
    // header block; one after a chunked body's trailers ends nothing more.
    if (!received.interim && !received.headerEnd) {
      checkContentLength(r.headers);
      received.headerEnd = true;
    }
  } else if (line.front() == ' ' || line.front() == '\t') {
    // A folded continuation of the previous header's value.
    if (!r.headers.empty()) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      r.headers.back().value += " ";
      r.headers.back().value += line;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    r.headers.push_back(HttpHeader{std::string(line.substr(0, colon)),
                                   std::string(trimBlanks(line.substr(colon + 1)))});
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
  Received& r = *static_cast<Received*>(user);
  return r.guard.run(size_t{0}, [&] {
    readHeaderLine(r, std::string_view(data, size * count));
    return size * count;
  });
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<Received*>(user)->guard.run(1, [] { return interruptRequested() ? 1 : 0; });
}

// An option that curl cannot take; one it has no memory to copy is the
// exhaustion it is.
template <class T>
void set(CURL* curl, CURLoption option, T value) {
  const CURLcode code = curl_easy_setopt(curl, option, value);
  if (code == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLE_OK) {
    throw Failure(std::string("HttpExceptionRequest: cannot set up the request: ") +
                  curl_easy_strerror(code));
  }
}

// The multi handle's failure as the transfer's: out of memory is raised as it.
CURLcode multiFailure(CURLMcode code) {
  if (code == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
  return CURLE_FAILED_INIT;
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
  if (!m.multi) throw std::bad_alloc();
  set(curl, CURLOPT_QUICK_EXIT, 1L);
  if (const CURLMcode code = curl_multi_add_handle(m.multi, curl)) return multiFailure(code);
  curl_waitfd signalled{interruptDescriptor(), CURL_WAIT_POLLIN, 0};
  const unsigned extra = signalled.fd >= 0 ? 1 : 0;
  for (int running = 1;;) {
    throwIfInterrupted();
    if (const CURLMcode code = curl_multi_perform(m.multi, &running)) return multiFailure(code);
    if (!running) break;
    if (const CURLMcode code = curl_multi_poll(m.multi, &signalled, extra, 1000, nullptr)) {
      return multiFailure(code);
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m.multi, &left)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

// Sends one hop on the exchange's handle and reads its whole answer; for a
// redirect also the absolute URL it points to (curl resolves a relative one).
HttpResponse performHop(CURL* curl, const Hop& hop, std::string_view body, BodySource* source,
                        std::optional<std::string>& redirectUrl) {
  curl_easy_reset(curl);
  char errors[CURL_ERROR_SIZE] = {};
  Received received;
  received.source = hop.withBody ? source : nullptr;
  const Slist headers = headerList(hop, received.source ? source->size() : body.size());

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
  } else if (received.source) {
    received.source->rewind();
    set(curl, CURLOPT_POST, 1L);
    set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(received.source->size()));
    set(curl, CURLOPT_READFUNCTION, onRead);
    set(curl, CURLOPT_READDATA, static_cast<void*>(&received));
    set(curl, CURLOPT_SEEKFUNCTION, onSeek);
    set(curl, CURLOPT_SEEKDATA, static_cast<void*>(&received));
    set(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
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
  set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&received));

  const CURLcode code = performInterruptibly(curl);
  if (interruptRequested()) throw Interrupted{};
  received.guard.rethrowCaught();
  if (code == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLE_OK) {
    std::string detail = errors[0] ? errors : curl_easy_strerror(code);
    for (char& c : detail) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    throw Failure("HttpExceptionRequest: " + detail);
  }
  // libcurl takes an answer cut off inside its header block as a whole one.
  if (!received.headerEnd) malformedAnswer("the answer ended inside its header block");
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
    // Once the library is initialised, only memory is missing for a handle.
    if (!curl) throw std::bad_alloc();
    Hop hop{request.method, request.url, request.headers,
            !(bodiless(request.method) && request.body.empty() && !request.bodySource)};
    for (int redirected = 0;; ++redirected) {
      throwIfInterrupted();
      std::optional<std::string> location;
      HttpResponse response =
          performHop(curl.get(), hop, hop.withBody ? request.body : std::string_view(),
                     request.bodySource, location);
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
      const std::optional<Url> from = parseUrl(hop.url), to = parseUrl(nextUrl);
      if (!from || !to || !sameOrigin(*from, *to)) {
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
  std::string plain;
  plain.reserve(user.size() + 1 + password.size());
  plain.append(user).append(":").append(password);
  return HttpHeader{"Authorization", "Basic " + base64Encode(plain)};
}

}  // namespace pelko
