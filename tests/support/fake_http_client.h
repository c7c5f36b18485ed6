// A recording HttpClient for unit tests: keeps every request it is given and
// answers each with the next response queued by the test.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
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

  // A body source is drained into the recorded request's body, so that tests
  // see the bytes; its failures pass through, as from the real client.
  HttpResponse perform(const HttpRequest& request, Redirects redirects) override {
    HttpRequest recorded = request;
    if (BodySource* source = request.bodySource) {
      source->rewind();
      std::string buffer(16384, '\0');
      while (const size_t n = source->read(buffer.data(), buffer.size())) {
        recorded.body.append(buffer.data(), n);
      }
      recorded.bodySource = nullptr;
      if (recorded.body.size() != source->size()) {
        throw std::logic_error("FakeHttpClient: the body source's bytes are not its size");
      }
    }
    calls.push_back(Call{std::move(recorded), redirects});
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
