#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"

namespace pelko {
namespace {

// A hex escape takes in every hex digit after it, so a byte followed by the letter a is written as
// two literals. The rows also fix how many U+FFFD come out: E2 82 61 gives one for the two bytes
// taken and then the a, while FE FF gives one for each byte.
TEST(Utf8Lossy, Table) {
  struct Row {
    std::string bytes;
    Text text;
  };
  const Row rows[] = {
      {"", U""},
      {"abc", U"abc"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\x80", U"\uFFFD"},            // continuation where a character begins
      {"\xFE\xFF", U"\uFFFD\uFFFD"},  // never valid
      {"\xC3", U"\uFFFD"},            // cut off at the end
      {"\xC3"
       "a",
       U"\uFFFD"
       "a"},  // resumes at the foreign byte
      {"\xE2\x82"
       "a",
       U"\uFFFD"
       "a"},                    // the bytes taken so far are one U+FFFD
      {"\xC0\x80", U"\uFFFD"},  // overlong, whole sequence
      {"\xC1\xBF", U"\uFFFD"},
      {"\xE0\x80\x80", U"\uFFFD"},
      {"\xF0\x80\x80\x80", U"\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD"},              // surrogate
      {"\xEF\xBF\xBE", U"\uFFFD"},              // U+FFFE
      {"\xEF\xBF\xBF", U"\uFFFD"},              // U+FFFF
      {"\xF4\x90\x80\x80", U"\uFFFD"},          // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", U"\uFFFD"},      // 5 bytes
      {"\xFC\x84\x80\x80\x80\x80", U"\uFFFD"},  // 6 bytes
      {"\xF8\x88\x80"
       "x",
       U"\uFFFD"
       "x"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xEF\xBF\xBD", U"\uFFFD"},
  };
  for (const Row& r : rows) EXPECT_EQ(decodeUtf8Lossy(r.bytes), r.text) << r.bytes;
}

// C0 can begin no well-formed sequence, so it is named itself. ED can begin one when 80 to 9F
// follows, so in ED A0 80 the byte named is A0.
TEST(Utf8Strict, NamesTheByteWhereDecodingStops) {
  struct Row {
    std::string bytes;
    const char* message;  // null: valid
  };
  // The row with a NUL passes its length, because a string built from the literal alone would end
  // at the NUL.
  const Row rows[] = {
      {"", nullptr},
      {"h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", nullptr},
      {"\xEF\xBB\xBF", nullptr},  // a byte-order mark is a character
      {std::string("a\0b", 3), nullptr},
      {"\xFF", "Cannot decode byte '\\xff': not a valid UTF-8 stream"},
      {"\xC0\x80", "Cannot decode byte '\\xc0': not a valid UTF-8 stream"},
      {"\xED\xA0\x80", "Cannot decode byte '\\xa0': not a valid UTF-8 stream"},
      {"\xF4\x90\x80\x80", "Cannot decode byte '\\x90': not a valid UTF-8 stream"},
      {"\xE0\x9F\x80", "Cannot decode byte '\\x9f': not a valid UTF-8 stream"},
      {"ab\xE2\x82", "Cannot decode byte '\\x82': not a valid UTF-8 stream"},
      {"\xC3"
       "a",
       "Cannot decode byte '\\x61': not a valid UTF-8 stream"},
      {"\x80", "Cannot decode byte '\\x80': not a valid UTF-8 stream"},
      {"\xC3\x05", "Cannot decode byte '\\x5': not a valid UTF-8 stream"},
  };
  for (const Row& r : rows) {
    if (!r.message) {
      EXPECT_EQ(encodeUtf8(decodeUtf8Strict(r.bytes)), r.bytes);
      continue;
    }
    // Handlers are tried in order, so IOFailure must stand before the more general Failure to be
    // told apart. ADD_FAILURE records without throwing, so neither handler sees it.
    try {
      decodeUtf8Strict(r.bytes);
      ADD_FAILURE() << "accepted " << r.bytes;
    } catch (const IOFailure&) {
      ADD_FAILURE() << "the decoding failure must not be an I/O failure";
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), r.message);
    }
  }
}

// The nine bytes are cut at 0 to 9, so the first or the second piece may be empty. A cut at 3
// leaves F0 9F in one piece and 98 80 in the next.
TEST(Utf8Checker, SequenceSplitBetweenPiecesIsOneCharacter) {
  const std::string text = "x\xF0\x9F\x98\x80y\xE2\x82\xAC";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Checker checker;
    checker.check(std::string_view(text).substr(0, cut));
    checker.check(std::string_view(text).substr(cut));
    EXPECT_NO_THROW(checker.finish()) << cut;
  }
  // E2 needs two continuation bytes and gets one, so both check() calls accept their piece and
  // only finish() can tell that the stream is cut off.
  Utf8Checker cutOff;
  cutOff.check("a\xE2");
  cutOff.check("\x82");
  EXPECT_THROW(cutOff.finish(), Failure);
}

// The outcome of checking the bytes in the given pieces: "" or the message.
std::string checkInPieces(std::string_view bytes, size_t pieceSize, size_t firstCut) {
  // Needs firstCut at most bytes.size(), or substr throws, and a pieceSize above 0, or the loop
  // would not advance. The last piece may be shorter.
  Utf8Checker checker;
  try {
    checker.check(bytes.substr(0, firstCut));
    for (size_t at = firstCut; at < bytes.size(); at += pieceSize) {
      checker.check(bytes.substr(at, pieceSize));
    }
    checker.finish();
    return "";
  } catch (const Failure& f) {
    return f.what();
  }
}

TEST(Utf8Checker, AnySplitGivesTheOutcomeOfTheWhole) {
  const std::string ascii(19, 'a');  // longer than the checker's eight-byte steps
  // The number is the byte the message must name, -1 for well-formed input. Two rows put the last
  // accepted value directly before a refused one, such as F4 8F BF BF and then F4 90.
  const std::pair<std::string, int> rows[] = {
      {ascii + "\xC3\xA9" + ascii + "\xF0\x9F\x98\x80" + ascii, -1},
      {ascii + "\x80" + ascii, 0x80},
      {ascii + "\xE2\x82" + ascii, 'a'},
      {ascii + "\xE2\x82", 0x82},
      {ascii + "\xF4\x8F\xBF\xBF\xF4\x90", 0x90},
      {ascii + "\xED\x9F\xBF\xED\xA0\x80", 0xA0},
      {"\xE0\xA0\x80" + ascii + "\xE0\x9F\x80", 0x9F},
      {ascii + std::string("\x7F\x00", 2) + ascii + "\xC1\xBF", 0xC1},
      {ascii + "\xF8\x88\x80\x80\x80", 0xF8},
  };
  for (const auto& [bytes, named] : rows) {
    const std::string expected =
        named < 0 ? "" : utf8DecodeMessage(static_cast<unsigned char>(named));
    for (size_t size : {size_t{1}, size_t{3}, size_t{8}, bytes.size()}) {
      for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        // Stops at the first mismatch, and prints the piece size and cut that reproduce it.
        ASSERT_EQ(checkInPieces(bytes, size, cut), expected) << size << " " << cut;
      }
    }
  }
}

// The outcome of checking the ASCII run whole, then the sequence one byte at a
// time (the byte-by-byte checker alone), then the rest whole.
std::string checkSequenceByteByByte(const std::string& ascii, std::string_view sequence,
                                    const std::string& rest) {
  Utf8Checker checker;
  try {
    checker.check(ascii);
    for (char b : sequence) checker.check(std::string_view(&b, 1));
    checker.check(rest);
    checker.finish();
    return "";
  } catch (const Failure& f) {
    return f.what();
  }
}

TEST(Utf8Checker, WholeBlocksAndSingleBytesAgree) {
  // For every lead byte and every byte after it, with a third and a fourth from
  // the edges of the continuation range, amid long ASCII runs or at the end:
  // the fast block check gives the outcome of the byte-by-byte checker.
  const std::string ascii(70, 'a');
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  size_t rejected = 0, accepted = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (unsigned char third : edges) {
        for (unsigned char fourth : {0x80, 0xBF, 0x41}) {
          if (lead < 0xE0 && third != 0x80) continue;  // the third byte is ASCII's concern
          if (lead < 0xF0 && fourth != 0x80) continue;
          const std::string sequence = {static_cast<char>(lead), static_cast<char>(second),
                                        static_cast<char>(third), static_cast<char>(fourth)};
          for (const std::string& rest : {ascii, std::string()}) {
            const std::string bytes = ascii + sequence + rest;
            const std::string whole = checkInPieces(bytes, bytes.size(), bytes.size());
            ASSERT_EQ(whole, checkSequenceByteByByte(ascii, sequence, rest))
                << std::hex << lead << " " << second << " " << +third << " " << +fourth;
            (whole.empty() ? accepted : rejected)++;
          }
        }
      }
    }
  }
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(rejected, 0u);
}

// Encoding the two Latin-1 characters C3 and A9 gives four bytes, C3 83 C2 A9, whereas
// latin1FromText gives back the original two.
TEST(Utf8Encode, SurrogatesBecomeReplacementAndLatin1RoundTrips) {
  EXPECT_EQ(encodeUtf8(Text{U'a', 0xD800, 0xE9, 0x1F600}), "a\xEF\xBF\xBD\xC3\xA9\xF0\x9F\x98\x80");
  // A user name given as the bytes C3 A9 is the characters U+00C3 U+00A9.
  const Text user = textFromLatin1("\xC3\xA9");
  EXPECT_EQ(user, (Text{0xC3, 0xA9}));
  EXPECT_EQ(encodeUtf8(user), "\xC3\x83\xC2\xA9");
  EXPECT_EQ(latin1FromText(user), "\xC3\xA9");
  EXPECT_EQ(latin1FromText(Text{0x141}), "\x41");  // the low 8 bits
}

}  // namespace
}  // namespace pelko
