#include "command/command.h"

#include <cstdlib>

#include "base/console.h"
#include "base/failure.h"
#include "base/http_client.h"
#include "base/interrupt.h"
#include "command/params.h"
#include "github/gist_client.h"
#include "twitter/twitter_client.h"
#include "twitter/twitter_oauth.h"

namespace pelko {

void commandMain(const std::vector<std::string>& args) {
  // 1. The command line; help, version and parse errors end the process here.
  const Params params = parseCommandLine(args);
  // Every setting is read and checked now: one that cannot be used ends the
  // run before anything is asked, opened or sent.
  checkSettings();
  std::unique_ptr<HttpClient> http = makeCurlHttpClient();

  // 2. The stored configuration, or the empty one when it cannot be read.
  std::optional<IOFailure> passedOver;
  Config config = loadConfig(passedOver);

  // 3. Without a stored Twitter credential, the PIN authorisation comes first.
  if (!config.twitterCredential) {
    Config next = config;
    next.twitterCredential = authorizeTwitter(*http);
    config = next;
  }

  // 4. A user name on the command line replaces the stored GitHub login.
  if (params.user) {
    Config next = config;
    next.githubUser = params.user;
    next.githubPassword = promptGithubPassword();
    config = next;
  }

  // 5. Every file is opened now, before anything is sent; read during the upload.
  const std::vector<GistFile> files = readGistFiles(params.files);

  // 6. The description is the message, decoded as UTF-8.
  const Text description = decodeUtf8Lossy(latin1FromText(params.message));

  // 7. With files, one public gist; its address goes into the tweet.
  Text tweet = description;
  if (!files.empty()) {
    const Gist created = createGist(config, Gist{description, true, files, Text()}, *http);
    // The address as the server gave it goes into the tweet; the terminal gets
    // it without control characters, which no address holds.
    writeOut(U"created a gist at " + terminalSafe(created.gistURL) + U"\n");
    tweet = description + U" " + created.gistURL;
  }

  // 8. The status update.
  postTweet(*http, *config.twitterCredential, tweet);
  writeOut("posted a tweet\n");

  // 9. The only save, after a successful tweet; a signal by now saves nothing,
  // and one during the save lets it finish (the entry then ends by it). A file
  // that could not be read is not replaced: its failure ends the run.
  throwIfInterrupted();
  const std::string path = configFilePath();
  if (passedOver) throw *passedOver;
  writeConfig(config, path);
}

void checkSettings() {
  gistsEndpoint();
  statusUpdateEndpoint();
  twitterOAuth();
}

std::string configFilePath() {
  const char* home = std::getenv("HOME");
  if (!home) throw IOFailure("HOME: getEnv: does not exist (no environment variable)");
  return std::string(home) + "/.pelkorc";
}

Config loadConfig(std::optional<IOFailure>& passedOver) {
  std::string path;
  try {
    path = configFilePath();
  } catch (const IOFailure&) {
    return emptyConfig;
  }
  try {
    return readConfig(path);
  } catch (const NoSuchFile&) {
    return emptyConfig;
  } catch (const IOFailure& e) {
    // A file that is there but could not be read must not be replaced later.
    passedOver = e;
    return emptyConfig;
  }
}

Text promptGithubPassword() {
  writeOut("Github password: ");
  flushOut();
  Text password;
  {
    EchoOff echoOff;
    password = readLine();
  }
  writeOut("\n");
  return password;
}

std::vector<GistFile> readGistFiles(const std::vector<Text>& paths) {
  std::vector<GistFile> files;
  files.reserve(paths.size());
  for (const Text& path : paths) {
    files.push_back(GistFile{gistFilenameOf(path), FileContent::open(latin1FromText(path))});
  }
  return files;
}

Text gistFilenameOf(const Text& path) {
  const Text decoded = decodeUtf8Lossy(latin1FromText(path));
  const size_t slash = decoded.rfind(U'/');
  return slash == Text::npos ? decoded : decoded.substr(slash + 1);
}

}  // namespace pelko
