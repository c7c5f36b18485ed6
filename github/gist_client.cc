#include "github/gist_client.h"

#include "base/failure.h"
#include "base/settings.h"
#include "command/json_result.h"

namespace pelko {

const std::string& gistsEndpoint() {
  static const std::string endpoint =
      baseUrlSetting("PELKO_GITHUB_API", "https://api.github.com").text + "/gists";
  return endpoint;
}

Gist createGist(const Config& config, const Gist& gist, HttpClient& http) {
  HttpRequest request;
  request.method = "POST";
  request.url = gistsEndpoint();
  // Each character of the user name and password goes out as one byte.
  if (config.githubUser && config.githubPassword) {
    request.headers.push_back(basicAuthorization(latin1FromText(*config.githubUser),
                                                 latin1FromText(*config.githubPassword)));
  }
  request.headers.push_back(HttpHeader{"Content-Type", "application/json; charset=\"utf-8\""});
  // Every file is read and checked here, before anything is sent; the body is
  // made again while it is sent.
  GistBody body(gist);
  request.bodySource = &body;

  const HttpResponse response = http.perform(request, Redirects::Follow);
  if (response.status < 200 || response.status > 299) throw statusCodeException(response);
  const JSONResult<Gist> decoded = decodeJSON(gistFromJSON, response.body);
  if (!decoded.isSuccess()) throw Failure(decoded.error());
  return Gist{Text(), true, {}, decoded.value().gistURL};
}

}  // namespace pelko
