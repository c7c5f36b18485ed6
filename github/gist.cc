#include "github/gist.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/failure.h"
#include "base/interrupt.h"
#include "command/json_result.h"

namespace pelko {

namespace {

void appendString(std::string& body, std::string_view utf8) {
  body += '"';
  json::appendEscaped(body, utf8);
  body += '"';
}

IOFailure changedWhileSent(const FileContent& file) {
  return IOFailure(file.path() + ": the file changed while it was being uploaded");
}

}  // namespace

// The body is the text parts and the file parts in turn; a file part is read
// again, its first `raw` bytes escaping to `escaped` bytes.
struct GistBody::Part {
  std::string text;
  std::shared_ptr<const FileContent> file;
  uint64_t raw = 0, escaped = 0;
};

GistBody::GistBody(const Gist& gist) : raw_(new char[FileContent::kReadSize]) {
  const std::vector<GistFile>& files = gist.gistFiles;
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const GistFile& file : files) names.push_back(encodeUtf8(file.gistFilename));

  // Of several files with one name, the last one is written.
  std::vector<bool> written(files.size());
  std::unordered_set<std::string_view> later;
  for (size_t i = files.size(); i-- > 0;) written[i] = later.insert(names[i]).second;

  std::string text = "{\"description\":";
  appendString(text, encodeUtf8(gist.gistDescription));
  text += gist.gistPublic ? ",\"public\":true" : ",\"public\":false";
  text += ",\"files\":{";
  bool first = true;
  for (size_t i = 0; i < files.size(); ++i) {
    const FileContent& file = *files[i].gistContent;
    if (!file.rereadable() && file.started()) {
      throw IOFailure(file.path() + ": the file was read before and cannot be read again");
    }
    // What cannot be read again is kept, escaped, from this pass.
    const bool readAgain = file.rereadable();
    if (written[i]) {
      if (!first) text += ',';
      first = false;
      appendString(text, names[i]);
      text += ":{\"content\":\"";
    }
    Utf8Checker checker;
    uint64_t raw = 0, escaped = 0;
    while (const size_t n = readAgain ? file.readAt(raw, raw_.get()) : file.read(raw_.get())) {
      // A large file takes a while to read; an interrupt ends the run meanwhile.
      throwIfInterrupted();
      const std::string_view piece(raw_.get(), n);
      checker.check(piece);
      raw += n;
      // Escapes concern ASCII bytes alone, which never sit inside a multi-byte
      // sequence, so escaping read by read gives the same text as escaping whole.
      if (!written[i]) continue;
      if (readAgain) {
        escaped += json::escapedLength(piece);
      } else {
        json::appendEscaped(text, piece);
      }
    }
    checker.finish();
    if (!written[i]) continue;
    if (readAgain) {
      parts_.push_back(Part{std::move(text), nullptr, 0, 0});
      text.clear();
      parts_.push_back(Part{std::string(), files[i].gistContent, raw, escaped});
    }
    text += "\"}";
  }
  text += "}}";
  parts_.push_back(Part{std::move(text), nullptr, 0, 0});
  for (const Part& part : parts_) size_ += part.file ? part.escaped : part.text.size();
}

GistBody::~GistBody() = default;

void GistBody::startPart(size_t part) {
  part_ = part;
  at_ = 0, written_ = 0, rawAt_ = 0, rawEnd_ = 0;
  checker_ = Utf8Checker();
}

void GistBody::rewind() { startPart(0); }

size_t GistBody::read(char* buf, size_t capacity) {
  char* p = buf;
  char* const end = buf + capacity;
  while (p < end && part_ < parts_.size()) {
    const Part& part = parts_[part_];
    if (!part.file) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(end - p, part.text.size() - at_));
      std::memcpy(p, part.text.data() + at_, n);
      p += n, at_ += n;
      if (at_ == part.text.size()) startPart(part_ + 1);
      continue;
    }
    const FileContent& file = *part.file;
    if (rawAt_ == rawEnd_) {
      if (at_ == part.raw) {
        try {
          checker_.finish();
        } catch (const Failure&) {
          throw changedWhileSent(file);
        }
        if (written_ != part.escaped) throw changedWhileSent(file);
        startPart(part_ + 1);
        continue;
      }
      // A file that grew is read only as far as the first pass read it.
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(file.readAt(at_, raw_.get()), part.raw - at_));
      if (n == 0) throw changedWhileSent(file);  // it shrank
      try {
        checker_.check(std::string_view(raw_.get(), n));
      } catch (const Failure&) {
        throw changedWhileSent(file);
      }
      at_ += n, rawAt_ = 0, rawEnd_ = n;
    }
    // Never more than the first pass measured for this file.
    char* const limit = p + std::min<uint64_t>(end - p, part.escaped - written_);
    char* const from = p;
    rawAt_ += json::escapeInto(std::string_view(raw_.get() + rawAt_, rawEnd_ - rawAt_), p, limit);
    written_ += static_cast<uint64_t>(p - from);
    if (p == from) {
      if (limit < end) throw changedWhileSent(file);  // it escapes to more than measured
      break;                                          // the next escape fits in the next buffer
    }
  }
  return static_cast<size_t>(p - buf);
}

std::string gistToJSON(const Gist& gist) {
  GistBody body(gist);
  std::string out;
  char buffer[16384];
  while (const size_t n = body.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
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
