// The JSON form of a Credential: an array of [name, value] arrays of strings.
#pragma once

#include "base/credential.h"
#include "base/json.h"

namespace pelko {

// Raises the fatal UTF-8 Failure when a name or value is not valid UTF-8.
json::Value credentialToJSON(const Credential& credential);

// A decoder: "mzero", the kind mismatches with "(a,b)" and "ByteString", and
// "cannot unpack array of length N into a pair", checked in that order.
Credential credentialFromJSON(const json::Value& value);

}  // namespace pelko
