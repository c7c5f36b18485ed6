#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "simdjson.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelko {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Well-formed sequences (Unicode, table 3-7): a lead byte fixes the length and
// the range of the first continuation byte (low to low + span); third and
// fourth mask the checks of the later continuation bytes that the length has.
struct Lead {
  unsigned char invalid, length, low, span, third, fourth;
};
constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (Lead& lead : leads) lead = {1, 0, 0x80, 0x3F, 0, 0};  // cannot begin a sequence
  // 0xC0 and 0xC1 stay invalid, since they could only encode values below 0x80, which take one
  // byte.
  for (int b = 0xC2; b <= 0xDF; ++b) leads[b] = {0, 2, 0x80, 0x3F, 0, 0};
  for (int b = 0xE1; b <= 0xEF; ++b) leads[b] = {0, 3, 0x80, 0x3F, 0xFF, 0};
  // The narrowed ranges shut out what a check of length alone would pass: after 0xE0 a byte below
  // 0xA0 gives a value under 0x800, after 0xED one above 0x9F a surrogate, after 0xF0 one below
  // 0x90 a value under 0x10000, and after 0xF4 one above 0x8F a value over 0x10FFFF.
  leads[0xE0] = {0, 3, 0xA0, 0x1F, 0xFF, 0};
  leads[0xED] = {0, 3, 0x80, 0x1F, 0xFF, 0};
  for (int b = 0xF1; b <= 0xF3; ++b) leads[b] = {0, 4, 0x80, 0x3F, 0xFF, 0xFF};
  leads[0xF0] = {0, 4, 0x90, 0x2F, 0xFF, 0xFF};
  leads[0xF4] = {0, 4, 0x80, 0x0F, 0xFF, 0xFF};
  return leads;
}();

// The first byte from p on that is not ASCII, or end: sixteen bytes at a time
// where the processor allows, else eight.
const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block));
    // Bit k of the mask is the top bit of byte k, so the lowest set bit marks the first byte that
    // is not ASCII.
    if (high != 0) return p + std::countr_zero(high);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t high = word & 0x8080808080808080ULL;
    if (high != 0) {
      // The first byte in memory is the lowest of the word on a little-endian machine and the
      // highest on a big-endian one. For the third byte the count is 23 or 16, and either shifted
      // by 3 gives offset 2.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                 : std::countl_zero(high);
      return p + (bit >> 3);
    }
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

Text decodeUtf8Lossy(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length;
    char32_t value;
    if (lead < 0xC0 || lead >= 0xFE) {
      out.push_back(kReplacement);
      ++i;
      continue;
    } else if (lead < 0xE0) {
      length = 2, value = lead & 0x1F;
    } else if (lead < 0xF0) {
      length = 3, value = lead & 0x0F;
    } else if (lead < 0xF8) {
      length = 4, value = lead & 0x07;
    } else if (lead < 0xFC) {
      // Five- and six-byte forms are not valid UTF-8, but reading them through gives one
      // replacement for the whole sequence instead of one for each byte.
      length = 5, value = lead & 0x03;
    } else {
      length = 6, value = lead & 0x01;
    }
    size_t j = i + 1;
    bool complete = true;
    for (int k = 1; k < length; ++k, ++j) {
      if (j >= n || !isContinuation(static_cast<unsigned char>(bytes[j]))) {
        complete = false;
        break;
      }
      value = (value << 6) | (static_cast<unsigned char>(bytes[j]) & 0x3F);
    }
    // j stands at the byte that broke off the sequence, which is then read afresh: 0xE2 0x41 gives
    // U+FFFD and "A".
    i = j;
    if (!complete) {
      out.push_back(kReplacement);
      continue;
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The length is tested first because kSmallest ends at 4. Its entries catch overlong forms:
    // 0xC0 0x80 gives 0, below the 0x80 that two bytes require. U+FFFE and U+FFFF are replaced
    // here, while decodeUtf8Strict keeps them.
    const bool wellFormed = length <= 4 && value >= kSmallest[length] && value <= 0x10FFFF &&
                            !(value >= 0xD800 && value <= 0xDFFF) && value != 0xFFFE &&
                            value != 0xFFFF;
    out.push_back(wellFormed ? value : kReplacement);
  }
  return out;
}

std::string utf8DecodeMessage(unsigned char b) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", b);
  return std::string("Cannot decode byte '\\x") + hex + "': not a valid UTF-8 stream";
}

void Utf8Checker::checkScalar(std::string_view piece) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(piece.data());
  const unsigned char* const end = p + piece.size();
  if (p == end) return;
  last_ = end[-1];
  int needed = needed_;
  unsigned char low = low_, high = high_;
  for (;;) {
    // The continuation bytes of the current sequence, which may have begun in
    // the previous piece or may go on in the next.
    for (; needed > 0; --needed) {
      if (p == end) {
        needed_ = needed, low_ = low, high_ = high;
        return;
      }
      const unsigned char b = *p++;
      if (b < low || b > high) throw Failure(utf8DecodeMessage(b));
      low = 0x80, high = 0xBF;
    }
    // Runs of ASCII and the sequences between them, while four bytes are left:
    // each sequence is checked whole, without branching on its length.
    for (;;) {
      p = skipAscii(p, end);
      if (end - p < 4) break;
      const Lead lead = kLeads[*p];
      const unsigned bad =
          lead.invalid | (static_cast<unsigned char>(p[1] - lead.low) > lead.span ? 1u : 0u) |
          (((p[2] & 0xC0u) ^ 0x80u) & lead.third) | (((p[3] & 0xC0u) ^ 0x80u) & lead.fourth);
      if (bad != 0) break;  // the byte at fault is found below
      p += lead.length;
    }
    if (p == end) {
      needed_ = 0, low_ = 0x80, high_ = 0xBF;
      return;
    }
    // One lead byte, its continuation bytes checked one by one above.
    const Lead lead = kLeads[*p];
    if (lead.invalid) throw Failure(utf8DecodeMessage(*p));
    ++p;
    needed = lead.length - 1, low = lead.low, high = static_cast<unsigned char>(low + lead.span);
  }
}

void Utf8Checker::check(std::string_view piece) {
  if (piece.empty()) return;
  // A sequence begun in the previous piece is finished by the scalar checker.
  if (needed_ > 0) {
    const size_t k = std::min(piece.size(), static_cast<size_t>(needed_));
    checkScalar(piece.substr(0, k));
    piece.remove_prefix(k);
    if (piece.empty()) return;
  }
  // A sequence that the end of the piece cuts goes to the scalar checker too,
  // which keeps it for the next piece; the whole sequences before it are
  // checked as one block by simdjson. A block it rejects is checked again by
  // the scalar checker, which names the byte at fault.
  size_t whole = piece.size();
  for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const unsigned char b = static_cast<unsigned char>(piece[piece.size() - back]);
    if (b >= 0xC0) {
      if (kLeads[b].length > back) whole = piece.size() - back;
      break;
    }
    if (b < 0x80) break;
  }
  if (!simdjson::validate_utf8(piece.data(), whole)) {
    checkScalar(piece);
    return;
  }
  last_ = static_cast<unsigned char>(piece.back());
  checkScalar(piece.substr(whole));
}

void Utf8Checker::finish() const {
  // Input that ends in 0xE2 0x82 still needs one byte, and the message names 82.
  if (needed_ > 0) throw Failure(utf8DecodeMessage(last_));
}

void checkUtf8(std::string_view bytes) {
  Utf8Checker checker;
  checker.check(bytes);
  checker.finish();
}

Text decodeUtf8Strict(std::string_view bytes) {
  // The loop below relies on this: it reads bytes[i + k] without testing the bounds.
  checkUtf8(bytes);
  Text out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves the lead's value bits, 0x0F for length 3: 0xE2 gives 2, and with 0x82 and
    // 0xAC the value becomes 0x20AC.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) value = (value << 6) | (bytes[i + k] & 0x3F);
    out.push_back(value);
    i += length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Such values have no UTF-8 form, so the output stays well-formed whatever is passed in.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(const Text& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

Text textFromLatin1(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  // Latin-1 bytes equal their code points. The cast keeps 0xE9 from being sign-extended where char
  // is signed.
  for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

std::string latin1FromText(const Text& text) {
  std::string out;
  out.reserve(text.size());
  // Only the low eight bits survive, so text above U+00FF changes: U+20AC becomes 0xAC.
  for (char32_t c : text) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

}  // namespace pelko
