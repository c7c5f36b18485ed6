/*
 * Turns a credential into a JSON array of two-element arrays and back. Both directions walk the
 * pairs in order and merge nothing, so repeated names survive a round trip. A bad pair ends
 * decoding by an exception, so no partly filled credential is returned.
 */
#include "command/credential_json.h"

#include <string>

#include "base/utf8.h"
#include "command/json_result.h"

namespace pelko {

json::Value credentialToJSON(const Credential& credential) {
  std::vector<json::Value> pairs;
  pairs.reserve(credential.unCredential.size());
  for (const auto& [name, value] : credential.unCredential) {
    // The JSON text holds characters: the bytes must be UTF-8 as they are.
    checkUtf8(name);
    checkUtf8(value);
    pairs.push_back(json::Value::array({json::Value::string(name), json::Value::string(value)}));
  }
  return json::Value::array(std::move(pairs));
}

namespace {

std::string byteString(const json::Value& v) {
  // The kind is tested first because takeBytes reads the text without looking at the kind.
  if (v.kind != json::Kind::String) throw kindMismatch("ByteString", v);
  return takeBytes(v);
}

}  // namespace

Credential credentialFromJSON(const json::Value& value) {
  if (value.kind != json::Kind::Array) throw DecodeError("mzero");
  Credential credential;
  for (const json::Value& pair : value.items) {
    if (pair.kind != json::Kind::Array) throw kindMismatch("(a,b)", pair);
    if (pair.items.size() != 2) {
      throw DecodeError("cannot unpack array of length " + std::to_string(pair.items.size()) +
                        " into a pair");
    }
    // The name is taken before the value, so when both are wrong the error is about the name.
    std::string name = byteString(pair.items[0]);
    std::string v = byteString(pair.items[1]);
    credential.unCredential.emplace_back(std::move(name), std::move(v));
  }
  return credential;
}

}  // namespace pelko
