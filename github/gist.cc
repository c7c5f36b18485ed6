// The gist request body is written straight as compact JSON text while each
// file is read: every read is checked as UTF-8 (a sequence may run on into the
// next read) and escaped into the body, so that memory holds the file contents
// once, inside the body. A file whose name a later file repeats is read and
// checked all the same, but left out.
#include "github/gist.h"

#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "command/json_result.h"

namespace pelko {

namespace {

// Room for escapes on top of the raw bytes, so that text with the usual share of
// line feeds and tabs fits without the body being moved to a larger buffer
// (which would hold it twice for a moment). Reserved pages that stay unused
// cost no memory.
size_t withRoomForEscapes(size_t bytes) { return bytes + bytes / 8 + 64; }

void appendString(std::string& body, std::string_view utf8) {
  body += '"';
  json::appendEscaped(body, utf8);
  body += '"';
}

}  // namespace

std::string gistToJSON(const Gist& gist) {
  const std::vector<GistFile>& files = gist.gistFiles;
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const GistFile& file : files) names.push_back(encodeUtf8(file.gistFilename));

  // Of several files with one name, the last one is written.
  std::vector<bool> written(files.size());
  std::unordered_set<std::string_view> later;
  for (size_t i = files.size(); i-- > 0;) written[i] = later.insert(names[i]).second;

  const std::string description = encodeUtf8(gist.gistDescription);
  size_t expected = withRoomForEscapes(description.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (written[i])
      expected += withRoomForEscapes(names[i].size() + files[i].gistContent->sizeHint());
  }
  std::string body;
  body.reserve(expected);

  body += "{\"description\":";
  appendString(body, description);
  body += gist.gistPublic ? ",\"public\":true" : ",\"public\":false";
  body += ",\"files\":{";
  const std::unique_ptr<char[]> buffer(new char[FileContent::kReadSize]);
  bool first = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (written[i]) {
      if (!first) body += ',';
      first = false;
      appendString(body, names[i]);
      body += ":{\"content\":\"";
    }
    Utf8Checker checker;
    while (const size_t n = files[i].gistContent->read(buffer.get())) {
      const std::string_view piece(buffer.get(), n);
      checker.check(piece);
      // Escapes concern ASCII bytes alone, which never sit inside a multi-byte
      // sequence, so escaping read by read gives the same text as escaping whole.
      if (written[i]) json::appendEscaped(body, piece);
    }
    checker.finish();
    if (written[i]) body += "\"}";
  }
  body += "}}";
  return body;
}

Gist gistFromJSON(const json::Value& value) {
  if (value.kind != json::Kind::Object) throw DecodeError("mzero");
  lookInto(value);
  const json::Value* url = value.find("html_url");
  if (!url) throw DecodeError("key \"html_url\" not present");
  if (url->kind != json::Kind::String) throw kindMismatch("String", *url);
  return Gist{Text(), true, {}, takeText(*url)};
}

}  // namespace pelko
