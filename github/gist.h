// The records of a gist and their JSON form: the request body of gist creation
// and the answer that carries the new gist's address.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/file_content.h"
#include "base/json.h"
#include "base/utf8.h"

namespace pelko {

struct GistFile {
  Text gistFilename;
  std::shared_ptr<FileContent> gistContent;  // read when the body is built
};

struct Gist {
  Text gistDescription;
  bool gistPublic = true;
  std::vector<GistFile> gistFiles;
  Text gistURL;  // empty in a request
};

// The request body: the compact JSON text of {"description", "public",
// "files": {name: {"content"}}}. Every file is read to its end and checked as
// strict UTF-8 (fatal Failure naming the byte otherwise), also one whose name a
// later file repeats, which is then left out of the body.
std::string gistToJSON(const Gist& gist);

// A decoder for decodeJSON: "mzero", "key \"html_url\" not present", or the
// kind mismatch with "String".
Gist gistFromJSON(const json::Value& value);

}  // namespace pelko
