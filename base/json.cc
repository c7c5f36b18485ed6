#include "base/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/utf8.h"

namespace pelko::json {

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Object:
      return "Object";
    case Kind::Array:
      return "Array";
    case Kind::String:
      return "String";
    case Kind::Number:
      return "Number";
    case Kind::Boolean:
      return "Boolean";
    case Kind::Null:
      break;
  }
  return "Null";
}

// ---- The value model --------------------------------------------------------

namespace {

bool hasChildren(const Value& v) { return !v.items.empty() || !v.members.empty(); }

// Moves the children of v onto pending and leaves v without children, so that
// destroying v afterwards does no further work.
void moveChildren(Value& v, std::vector<Value>& pending) {
  for (Value& item : v.items) pending.push_back(std::move(item));
  for (Member& member : v.members) pending.push_back(std::move(member.value));
  v.items.clear();
  v.members.clear();
}

}  // namespace

Value::~Value() {
  if (!hasChildren(*this)) return;
  // A value is taken apart level by level from a list of its own, so nesting
  // depth costs heap memory, not stack.
  std::vector<Value> pending;
  moveChildren(*this, pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    moveChildren(v, pending);
  }
}

Value::Value(const Value& other) {
  // Copies level by level: each value is copied without its children's
  // contents, which are queued to be copied into the slots made for them.
  std::vector<std::pair<Value*, const Value*>> pending{{this, &other}};
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    to->kind = from->kind;
    to->text = from->text;
    to->boolean = from->boolean;
    to->items.resize(from->items.size());
    to->members.resize(from->members.size());
    for (size_t i = 0; i < from->items.size(); ++i) {
      pending.push_back({&to->items[i], &from->items[i]});
    }
    for (size_t i = 0; i < from->members.size(); ++i) {
      to->members[i].name = from->members[i].name;
      pending.push_back({&to->members[i].value, &from->members[i].value});
    }
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value Value::string(std::string bytes) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(bytes);
  return v;
}

Value Value::number(std::string text) {
  Value v;
  v.kind = Kind::Number;
  v.text = std::move(text);
  return v;
}

Value Value::boolean_(bool b) {
  Value v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}

Value Value::object() { return object(std::vector<Member>()); }

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind = Kind::Object;
  v.members = std::move(members);
  return v;
}

const Value* Value::find(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

// ---- The reader -------------------------------------------------------------

namespace {

constexpr const char* kSatisfy = "Failed reading: satisfy";
constexpr const char* kSatisfyWith = "Failed reading: satisfyWith";

bool isSpace(unsigned char b) { return (b >= 9 && b <= 13) || b == ' '; }
bool isDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Reads one top-level object or array with an explicit stack of the objects and
// arrays still open. Two internal signals end a read early: the bytes ran out
// while more were needed, or a byte was found that cannot go on. Any fault,
// however deep, leaves the top-level value without its closing bracket, which
// is the one failure the caller reports.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  ReadResult run() {
    ReadResult result;
    skipSpace();
    if (pos_ == bytes_.size()) {
      result.outcome = ReadResult::Outcome::TooShort;
      return result;
    }
    if (bytes_[pos_] != '{' && bytes_[pos_] != '[') {
      result.outcome = ReadResult::Outcome::Malformed;
      result.message = kSatisfy;
      return result;
    }
    try {
      result.value = readTopLevel();
    } catch (const NeedMore&) {
      result.outcome = ReadResult::Outcome::TooShort;
    } catch (const Fault&) {
      result.outcome = ReadResult::Outcome::Malformed;
      result.message = kSatisfyWith;
    }
    return result;
  }

 private:
  struct NeedMore {};
  struct Fault {};

  unsigned char peek() const {
    if (pos_ >= bytes_.size()) throw NeedMore{};
    return static_cast<unsigned char>(bytes_[pos_]);
  }
  unsigned char next() {
    const unsigned char b = peek();
    ++pos_;
    return b;
  }
  void skipSpace() {
    while (pos_ < bytes_.size() && isSpace(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  }

  // At the opening bracket of the top-level value; returns after its closing one.
  Value readTopLevel() {
    std::vector<Value> open;         // objects and arrays being read, innermost last
    std::vector<std::string> names;  // the names of the members whose values are being read
    open.push_back(openBracket(next()));
    bool first = true;  // nothing read yet in the innermost open value
    for (;;) {
      const bool isObject = open.back().kind == Kind::Object;
      const unsigned char close = isObject ? '}' : ']';
      skipSpace();
      unsigned char b = peek();
      if (b == close) {
        ++pos_;
        Value done = std::move(open.back());
        open.pop_back();
        if (open.empty()) return done;
        attach(open, names, std::move(done));
        first = false;
        continue;
      }
      if (!first) {
        if (b != ',') throw Fault{};
        ++pos_;
        skipSpace();
        b = peek();
      }
      if (isObject) {
        if (b != '"') throw Fault{};
        ++pos_;
        names.push_back(readString());
        skipSpace();
        if (next() != ':') throw Fault{};
        skipSpace();
        b = peek();
      }
      if (b == '{' || b == '[') {
        ++pos_;
        open.push_back(openBracket(b));
        first = true;
      } else {
        attach(open, names, readScalar());
        first = false;
      }
    }
  }

  static Value openBracket(unsigned char b) { return b == '{' ? Value::object() : Value::array(); }

  static void attach(std::vector<Value>& open, std::vector<std::string>& names, Value v) {
    Value& parent = open.back();
    if (parent.kind == Kind::Object) {
      parent.members.push_back(Member{std::move(names.back()), std::move(v)});
      names.pop_back();
    } else {
      parent.items.push_back(std::move(v));
    }
  }

  // A string, number or literal starting at the current byte.
  Value readScalar() {
    const unsigned char b = next();
    switch (b) {
      case '"':
        return Value::string(readString());
      case 't':
        expectRest("rue");
        return Value::boolean_(true);
      case 'f':
        expectRest("alse");
        return Value::boolean_(false);
      case 'n':
        expectRest("ull");
        return Value();
      default:
        if (b == '-' || isDigit(b)) {
          --pos_;
          return readNumber();
        }
        throw Fault{};
    }
  }

  // The rest of a literal is asked for whole before it is compared.
  void expectRest(std::string_view rest) {
    if (bytes_.size() - pos_ < rest.size()) throw NeedMore{};
    if (bytes_.substr(pos_, rest.size()) != rest) throw Fault{};
    pos_ += rest.size();
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
  Value readNumber() {
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    const unsigned char lead = next();
    if (!isDigit(lead)) throw Fault{};
    if (lead != '0') skipDigits();
    if (peek() == '.') {
      ++pos_;
      if (!isDigit(next())) throw Fault{};
      skipDigits();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!isDigit(next())) throw Fault{};
      skipDigits();
    }
    return Value::number(std::string(bytes_.substr(start, pos_ - start)));
  }
  void skipDigits() {
    while (isDigit(peek())) ++pos_;
  }

  // After the opening quotation mark; returns the bytes with the escapes
  // resolved, after the closing one. A \u escape of a surrogate pair gives the
  // pair's character; one of a lone surrogate gives U+FFFD. A raw byte below
  // 0x20 is a fault; bytes of 0x80 and above are kept as they are.
  std::string readString() {
    std::string out;
    char32_t high = 0;  // a high surrogate waiting for its low half
    auto flushHigh = [&] {
      if (high) appendUtf8(out, 0xFFFD);
      high = 0;
    };
    for (;;) {
      const unsigned char b = next();
      if (b == '"') {
        flushHigh();
        return out;
      }
      if (b < 0x20) throw Fault{};
      if (b != '\\') {
        flushHigh();
        out.push_back(static_cast<char>(b));
        continue;
      }
      const unsigned char e = next();
      if (e != 'u') {
        flushHigh();
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out.push_back(static_cast<char>(e));
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          default:
            throw Fault{};
        }
        continue;
      }
      char32_t c = 0;
      for (int i = 0; i < 4; ++i) {
        const int h = hexDigitValue(static_cast<char>(next()));
        if (h < 0) throw Fault{};
        c = (c << 4) | static_cast<char32_t>(h);
      }
      if (c >= 0xD800 && c <= 0xDBFF) {
        flushHigh();
        high = c;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        if (high) {
          appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
          high = 0;
        } else {
          appendUtf8(out, 0xFFFD);
        }
      } else {
        flushHigh();
        appendUtf8(out, c);
      }
    }
  }

  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

ReadResult read(std::string_view bytes) { return Reader(bytes).run(); }

// ---- The writer -------------------------------------------------------------

namespace {

// What each byte becomes inside a string: itself (0), a backslash and this
// letter, or (for the other bytes below 0x20) a six-byte \u escape ('u').
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> escape{};
  for (int b = 0; b < 0x20; ++b) escape[b] = 'u';
  escape['"'] = '"';
  escape['\\'] = '\\';
  escape['\n'] = 'n';
  escape['\r'] = 'r';
  escape['\t'] = 't';
  return escape;
}();

// How many bytes each byte's escape adds to it: 0, 1 or 5.
constexpr std::array<unsigned char, 256> kExtra = [] {
  std::array<unsigned char, 256> extra{};
  for (int b = 0; b < 256; ++b) extra[b] = kEscape[b] == 0 ? 0 : kEscape[b] == 'u' ? 5 : 1;
  return extra;
}();

// The text each byte becomes, padded to eight bytes so that it is copied
// whole without a branch on its kind; only its first 1 + kExtra[b] count.
struct EscapeText {
  char bytes[8];
};
constexpr std::array<EscapeText, 256> kEscapeText = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<EscapeText, 256> texts{};
  for (int b = 0; b < 256; ++b) {
    char* t = texts[b].bytes;
    const char e = kEscape[b];
    if (e == 0) {
      t[0] = static_cast<char>(b);
    } else if (e != 'u') {
      t[0] = '\\', t[1] = e;
    } else {
      t[0] = '\\', t[1] = 'u', t[2] = '0', t[3] = '0', t[4] = kHex[b >> 4], t[5] = kHex[b & 0xF];
    }
  }
  return texts;
}();

// A mask of the bytes of a block that need an escape (below 0x20, '"' or
// '\\'), one bit per byte in the order of the bytes (bit i for byte i): sixteen
// bytes at a time where the processor allows, else eight (the bit of byte i is
// then bit 8 i + 7).
#if defined(__SSE2__)
constexpr size_t kBlock = 16;
constexpr int kBitsPerByte = 1;
uint64_t toEscape(const char* block) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#else
constexpr size_t kBlock = 8;
constexpr int kBitsPerByte = 8;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL, kHigh = 0x8080808080808080ULL;
// The high bit of each byte that is zero.
uint64_t zeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word) & kHigh; }
uint64_t toEscape(const char* block) {
  uint64_t word;
  std::memcpy(&word, block, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return zeroBytes(word & 0xE0E0E0E0E0E0E0E0ULL) | zeroBytes(word ^ 0x2222222222222222ULL) |
         zeroBytes(word ^ 0x5C5C5C5C5C5C5C5CULL);
}
#endif

// The index of the first byte that the mask of a block marks.
size_t firstMarked(uint64_t mask) {
  return static_cast<size_t>(std::countr_zero(mask)) / kBitsPerByte;
}

}  // namespace

uint64_t escapedLength(std::string_view bytes) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  uint64_t extra = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Per byte lane, how many bytes need an escape of any kind, and how many of
  // them the six-byte one; summed before a lane's count can overflow.
  while (n - i >= 16) {
    __m128i any = _mm_setzero_si128(), six = _mm_setzero_si128();
    for (int round = 0; round < 255 && n - i >= 16; ++round, i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(0x1F)), b);
      const __m128i named = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n')),
                                                      _mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))),
                                         _mm_cmpeq_epi8(b, _mm_set1_epi8('\t')));
      const __m128i quoted = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')),
                                          _mm_cmpeq_epi8(b, _mm_set1_epi8('\\')));
      any = _mm_sub_epi8(any, _mm_or_si128(control, quoted));
      six = _mm_sub_epi8(six, _mm_andnot_si128(named, control));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums =
        _mm_add_epi64(_mm_sad_epu8(any, zero), _mm_slli_epi64(_mm_sad_epu8(six, zero), 2));
    extra += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) extra += kExtra[in[i]];
  return n + extra;
}

size_t escapeInto(std::string_view bytes, char*& dest, char* end) {
  const char* in = bytes.data();
  const size_t n = bytes.size();
  char* p = dest;
  size_t i = 0;
  // A block at a time while the destination has room for it and one padded
  // escape: the block is copied whole, and from its first byte to escape on it
  // is then overwritten.
  while (n - i >= kBlock && static_cast<size_t>(end - p) >= kBlock + sizeof(EscapeText)) {
    std::memcpy(p, in + i, kBlock);
    const uint64_t mask = toEscape(in + i);
    if (mask == 0) {
      i += kBlock, p += kBlock;
      continue;
    }
    const size_t k = firstMarked(mask);
    const unsigned char b = static_cast<unsigned char>(in[i + k]);
    std::memcpy(p + k, kEscapeText[b].bytes, sizeof(EscapeText));
    p += k + 1 + kExtra[b];
    i += k + 1;
  }
  // Then byte by byte, as far as each escape fits whole.
  for (; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    const size_t length = 1u + kExtra[b];
    if (static_cast<size_t>(end - p) < length) break;
    std::memcpy(p, kEscapeText[b].bytes, length);
    p += length;
  }
  dest = p;
  return i;
}

void appendEscaped(std::string& out, std::string_view bytes) {
  const size_t at = out.size();
  out.resize(at + escapedLength(bytes));
  char* p = out.data() + at;
  escapeInto(bytes, p, out.data() + out.size());
}

namespace {

void appendString(std::string& out, std::string_view bytes) {
  out.push_back('"');
  appendEscaped(out, bytes);
  out.push_back('"');
}

}  // namespace

void write(std::string& out, const Value& value) {
  // Open objects and arrays with the index of their next member or element.
  struct Frame {
    const Value* value;
    size_t next;
  };
  std::vector<Frame> open;
  auto begin = [&](const Value& v) {
    switch (v.kind) {
      case Kind::Object:
        out.push_back('{');
        open.push_back({&v, 0});
        break;
      case Kind::Array:
        out.push_back('[');
        open.push_back({&v, 0});
        break;
      case Kind::String:
        appendString(out, v.text);
        break;
      case Kind::Number:
        out += v.text;
        break;
      case Kind::Boolean:
        out += v.boolean ? "true" : "false";
        break;
      case Kind::Null:
        out += "null";
        break;
    }
  };
  begin(value);
  while (!open.empty()) {
    const Value& v = *open.back().value;
    const size_t i = open.back().next++;
    const bool isObject = v.kind == Kind::Object;
    if (i == (isObject ? v.members.size() : v.items.size())) {
      out.push_back(isObject ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (i > 0) out.push_back(',');
    if (isObject) {
      appendString(out, v.members[i].name);
      out.push_back(':');
      begin(v.members[i].value);
    } else {
      begin(v.items[i]);
    }
  }
}

std::string write(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace pelko::json
