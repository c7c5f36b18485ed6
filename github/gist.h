// The records of a gist and their JSON form: the request body of gist creation
// and the answer that carries the new gist's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_content.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/utf8.h"

namespace pelko {

struct GistFile {
  Text gistFilename;
  // The open file. Making a body reads it but leaves it as it was, so that
  // every body made from this value, or from a copy, has the same bytes.
  std::shared_ptr<const FileContent> gistContent;
};

struct Gist {
  Text gistDescription;
  bool gistPublic = true;
  std::vector<GistFile> gistFiles;
  Text gistURL;  // empty in a request
};

// The request body: the compact JSON text of {"description", "public",
// "files": {name: {"content"}}}, made while it is sent.
//
// The body is never held whole, yet its length goes out before it, so every
// file is read twice. Making a GistBody is the first pass: every file is read
// to its end, checked as strict UTF-8 and measured, in order, also one whose
// name a later file repeats (which is then left out of the body); a failure
// here (the strict decoder's Failure naming the byte, or a read's IOFailure)
// comes before anything is sent. read() is the second pass: it reads the
// files again and escapes them straight into the caller's buffer. What cannot
// be read twice (a pipe, a device, a file whose size reads as 0) is kept,
// escaped, from the first pass instead. (Keeping small files as well saved no
// time in the benchmark and cost their memory.)
// A file that grew in between is sent as the first pass saw it; one that
// shrank, or no longer checks or measures the same, makes read() raise an
// IOFailure naming its path, so the request never completes.
class GistBody : public BodySource {
 public:
  explicit GistBody(const Gist& gist);
  ~GistBody() override;

  uint64_t size() const override { return size_; }
  size_t read(char* buf, size_t capacity) override;
  void rewind() override;

 private:
  struct Part;
  void startPart(size_t part);

  std::vector<Part> parts_;
  uint64_t size_ = 0;
  std::unique_ptr<char[]> raw_;  // one read of the file being sent
  // Where the second pass stands: the part, the offset in its text or file,
  // the escaped bytes of its file written so far, what is left of the read.
  size_t part_ = 0;
  uint64_t at_ = 0;
  uint64_t written_ = 0;
  size_t rawAt_ = 0, rawEnd_ = 0;
  Utf8Checker checker_;
};

// The whole request body in memory (GistBody drained), for small gists and tests.
std::string gistToJSON(const Gist& gist);

// A decoder for decodeJSON: "mzero", "key \"html_url\" not present", or the
// kind mismatch with "String".
Gist gistFromJSON(const json::Value& value);

}  // namespace pelko
