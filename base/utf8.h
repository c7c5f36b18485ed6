// Unicode text and its UTF-8 form. Text is a sequence of code points; bytes are
// a std::string. Three decoders: the lossy one (every ill-formed sequence becomes
// one U+FFFD), the strict one (an ill-formed sequence is a Failure naming the
// byte at which decoding stopped), and a strict checker fed piece by piece.
#pragma once

#include <string>
#include <string_view>

namespace pelko {

using Text = std::u32string;

// Decodes bytes, replacing each ill-formed sequence by one U+FFFD. Lead bytes
// C0-FD begin sequences of 2 to 6 bytes; a sequence cut short by a missing or
// foreign continuation byte is one U+FFFD and decoding resumes at that byte; a
// complete sequence whose value is overlong, a surrogate, U+FFFE, U+FFFF or above
// U+10FFFF is one U+FFFD.
Text decodeUtf8Lossy(std::string_view bytes);

// Decodes well-formed UTF-8; raises Failure (not an IOFailure) otherwise, whose
// message names the first byte that cannot continue a well-formed sequence, or
// the last byte when the input ends inside a sequence.
Text decodeUtf8Strict(std::string_view bytes);

// Raises the strict decoder's Failure when the bytes are not well-formed UTF-8.
void checkUtf8(std::string_view bytes);

// Encodes text as UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
std::string encodeUtf8(const Text& text);
void appendUtf8(std::string& out, char32_t c);

// One character per byte: the byte's value is the character code.
Text textFromLatin1(std::string_view bytes);
// One byte per character: the low 8 bits of each code point.
std::string latin1FromText(const Text& text);

// The message of the strict decoding failure for the byte b:
// "Cannot decode byte '\xff': not a valid UTF-8 stream".
std::string utf8DecodeMessage(unsigned char b);

// Checks that a stream of bytes fed in pieces is well-formed UTF-8; a sequence
// may be split between two pieces. check() and finish() raise the same Failure
// as decodeUtf8Strict would for the whole stream. Whole blocks are checked by
// simdjson, at many bytes per cycle; the byte-by-byte checker serves a sequence
// cut between pieces and names the byte at fault in a block simdjson rejects.
class Utf8Checker {
 public:
  void check(std::string_view piece);
  void finish() const;  // the stream ends here

 private:
  void checkScalar(std::string_view piece);

  int needed_ = 0;            // continuation bytes still expected
  unsigned char low_ = 0x80;  // allowed range of the next continuation byte
  unsigned char high_ = 0xBF;
  unsigned char last_ = 0;  // last byte seen
};

}  // namespace pelko
