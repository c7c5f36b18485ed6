// Performs one exchange with the HTTP client, for the end-to-end tests of the
// client itself:
//   http_probe [--no-follow] [--basic USER PASSWORD] METHOD URL [NAME VALUE]...
// The request body is the whole of standard input. Prints the status, the
// answer's headers ("name: value" lines), an empty line and the body; a failure
// goes to standard error as "http_probe: <message>" with status 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/http_client.h"
#include "base/interrupt.h"

int main(int argc, char** argv) {
  pelko::installSignalHandling();
  std::vector<std::string> args(argv + 1, argv + argc);
  pelko::Redirects redirects = pelko::Redirects::Follow;
  pelko::HttpRequest request;
  size_t i = 0;
  if (i < args.size() && args[i] == "--no-follow") {
    redirects = pelko::Redirects::None;
    ++i;
  }
  if (i + 2 < args.size() && args[i] == "--basic") {
    request.headers.push_back(pelko::basicAuthorization(args[i + 1], args[i + 2]));
    i += 3;
  }
  if (i + 2 > args.size() || (args.size() - i) % 2 != 0) {
    std::fprintf(stderr,
                 "usage: http_probe [--no-follow] [--basic USER PASSWORD] METHOD URL "
                 "[NAME VALUE]...\n");
    return 2;
  }
  request.method = args[i];
  request.url = args[i + 1];
  for (i += 2; i < args.size(); i += 2) request.headers.push_back({args[i], args[i + 1]});
  request.body.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  try {
    const pelko::HttpResponse response = pelko::makeCurlHttpClient()->perform(request, redirects);
    std::string out = std::to_string(response.status) + "\n";
    for (const pelko::HttpHeader& h : response.headers) out += h.name + ": " + h.value + "\n";
    out += "\n" + response.body;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const pelko::Interrupted&) {
    std::fprintf(stderr, "http_probe: interrupted\n");
    return 130;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_probe: %s\n", e.what());
    return 1;
  }
}
