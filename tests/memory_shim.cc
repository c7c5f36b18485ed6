// A library preloaded into pelko by tests/http_answer_test.py, to make libcurl
// run out of memory at one call, as it does when an allocation of its own
// fails:
//   SHIM_NO_MEMORY=curl_easy_init         no handle (null);
//   SHIM_NO_MEMORY=curl_multi_init        no multi handle (null);
//   SHIM_NO_MEMORY=curl_multi_add_handle  CURLM_OUT_OF_MEMORY;
//   SHIM_NO_MEMORY=CURLOPT_URL            the URL not copied: CURLE_OUT_OF_MEMORY.
// libcurl's header is not included: only the program's client does that. The
// values below are libcurl's stable ABI.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCurleOutOfMemory = 27;
constexpr int kCurlmOutOfMemory = 3;
constexpr int kCurloptUrl = 10002;  // CURLOPTTYPE_STRINGPOINT + 2

bool failing(const char* call) {
  const char* at = std::getenv("SHIM_NO_MEMORY");
  return at && std::strcmp(at, call) == 0;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* curl_easy_init() {
  if (failing("curl_easy_init")) return nullptr;
  return next<void* (*)()>("curl_easy_init")();
}

void* curl_multi_init() {
  if (failing("curl_multi_init")) return nullptr;
  return next<void* (*)()>("curl_multi_init")();
}

int curl_multi_add_handle(void* multi, void* easy) {
  if (failing("curl_multi_add_handle")) return kCurlmOutOfMemory;
  return next<int (*)(void*, void*)>("curl_multi_add_handle")(multi, easy);
}

// Every option value (a long, a pointer or a curl_off_t) is passed as one
// integer register on the 64-bit ABIs the tests run on, so it is forwarded as
// a pointer.
int curl_easy_setopt(void* curl, int option, ...) {
  va_list args;
  va_start(args, option);
  void* value = va_arg(args, void*);
  va_end(args);
  if (option == kCurloptUrl && failing("CURLOPT_URL")) return kCurleOutOfMemory;
  return next<int (*)(void*, int, ...)>("curl_easy_setopt")(curl, option, value);
}

}  // extern "C"
