/*
 * Restores the consumer key and secret that requests are signed with. A stored text is taken from
 * the environment, else from the built value, and decoded to code points; its shift is cut down to
 * a small residue, and letters and numbers are then rotated by their Unicode category. Both
 * results are kept in function-local statics, so a change to the environment after the first
 * successful call is not seen.
 */
#include "twitter/consumer_credentials.h"

#include <utf8proc.h>

#include <optional>
#include <string>

#include "base/failure.h"
#include "base/settings.h"

namespace pelko {

namespace {

// The % operator keeps the dividend's sign, so the second step lifts a negative remainder into
// range: -1 modulo 26 gives 25.
long long modulo(long long value, long long m) { return ((value % m) + m) % m; }

// U+00E9 lies 136 past "a"; 136 modulo 26 is 6, so with amount 0 it becomes "g". Both terms are
// reduced before the sum, which therefore cannot overflow.
char32_t rotate(char32_t c, char32_t origin, long long span, long long amount) {
  const long long offset = static_cast<long long>(c) - static_cast<long long>(origin);
  return origin + static_cast<char32_t>(modulo(modulo(offset, span) + modulo(amount, span), span));
}

// A whole number reduced modulo 130, which is all that rotations modulo 26 and
// modulo 10 can see of it; so no amount is too large.
long long parseShift(const std::string& variable, std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    throw unusableSetting(variable, "a whole number", text);
  }
  long long residue = 0;
  // Reducing at each digit keeps the intermediate value below 1300 however long the text is: "131"
  // gives 1, 13, 1.
  for (char d : digits) residue = (residue * 10 + (d - '0')) % 130;
  return negative ? modulo(-residue, 130) : residue;
}

}  // namespace

Text unscramble(long long amount, const Text& text) {
  Text out;
  out.reserve(text.size());
  for (char32_t c : text) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
      case UTF8PROC_CATEGORY_LL:
        out += rotate(c, U'a', 26, amount);
        break;
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LT:
        out += rotate(c, U'A', 26, amount);
        break;
      case UTF8PROC_CATEGORY_ND:
      case UTF8PROC_CATEGORY_NL:
      case UTF8PROC_CATEGORY_NO:
        out += rotate(c, U'0', 10, amount);
        break;
      default:
        out += c;
    }
  }
  return out;
}

Text consumerSetting(const char* variable, std::string_view builtText,
                     std::string_view builtShift) {
  const std::string name = variable;
  const std::string shiftName = name + "_SHIFT";
  const std::optional<std::string> fromEnv = settingValue(name.c_str());
  // The view points into fromEnv, which must live until the text is decoded.
  const std::string_view stored = fromEnv ? std::string_view(*fromEnv) : builtText;
  if (stored.empty()) {
    throw Failure(name + " is not set: signing a Twitter request needs the application's " +
                  "consumer key and secret (set them in the environment, or build with -D" + name +
                  "=...)");
  }
  const std::optional<std::string> shiftEnv = settingValue(shiftName.c_str());
  // An empty built shift becomes "0", since parseShift refuses an empty text.
  const std::string_view shift =
      shiftEnv ? std::string_view(*shiftEnv) : (fromEnv || builtShift.empty() ? "0" : builtShift);
  return unscramble(parseShift(shiftName, shift), decodeUtf8Lossy(stored));
}

const Text& consumerKey() {
  static const Text key = consumerSetting("PELKO_CONSUMER_KEY", PELKO_BUILD_CONSUMER_KEY,
                                          PELKO_BUILD_CONSUMER_KEY_SHIFT);
  return key;
}

const Text& consumerSecret() {
  static const Text secret = consumerSetting("PELKO_CONSUMER_SECRET", PELKO_BUILD_CONSUMER_SECRET,
                                             PELKO_BUILD_CONSUMER_SECRET_SHIFT);
  return secret;
}

}  // namespace pelko
