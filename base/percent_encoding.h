// Percent-encoding of bytes as OAuth and URL-encoded forms use it, and the
// reading of a URL-encoded query ("a=1&b=2") back into its pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Each byte of "A"-"Z", "a"-"z", "0"-"9", "-", ".", "_" and "~" stays; every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string percentEncode(std::string_view bytes);

// The pairs as a URL-encoded form: name "=" value, joined by "&", both
// percent-encoded as above; no leading "?".
std::string formUrlEncode(const QueryPairs& pairs);

// Reads a URL-encoded query into its pairs, in order, repeated names kept. A
// first "?" is dropped; pieces are cut at every "&" and ";", where a separator
// at the very end gives no further pair and an empty piece elsewhere gives an
// empty pair; a piece is split at its first "=" (all name without one). Name
// and value are decoded: "+" is a blank and "%" with two hexadecimal digits is
// that byte. A "%" not followed by two hexadecimal digits stands for itself.
QueryPairs parseQueryPairs(std::string_view query);

}  // namespace pelko
