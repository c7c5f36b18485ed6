// A recording HttpClient for unit tests: keeps every request it is given and
// answers each with the next response queued by the test.
#pragma once

#include <deque>
#include <stdexcept>
#include <vector>

#include "base/http_client.h"

namespace pelko {

class FakeHttpClient : public HttpClient {
 public:
  struct Call {
    HttpRequest request;
    Redirects redirects;
  };

  void answer(int status, std::string body, std::vector<HttpHeader> headers = {}) {
    responses_.push_back(HttpResponse{status, std::move(headers), std::move(body)});
  }

  HttpResponse perform(const HttpRequest& request, Redirects redirects) override {
    calls.push_back(Call{request, redirects});
    if (responses_.empty()) throw std::logic_error("FakeHttpClient: no answer queued");
    HttpResponse r = std::move(responses_.front());
    responses_.pop_front();
    return r;
  }

  std::vector<Call> calls;

 private:
  std::deque<HttpResponse> responses_;
};

}  // namespace pelko
