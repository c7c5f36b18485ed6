// The Twitter application's consumer key and secret. The installation keeps
// each as a stored text and a rotation amount (the environment, else the values
// compiled into the build); unscramble restores the value from them.
#pragma once

#include <string_view>

#include "base/utf8.h"

namespace pelko {

// Rotates every letter and number character by the amount: a lower-case letter
// (Unicode category Ll) within "a"-"z", an upper-case or title-case one (Lu, Lt)
// within "A"-"Z", a number (Nd, Nl, No) within "0"-"9", each counted from "a",
// "A" or "0" and taken modulo 26 or 10 into range, also for negative sums.
// Every other character stays.
Text unscramble(long long amount, const Text& text);

// The consumer key and secret, computed at the first call (the main flow makes
// it right after the command line) and kept for the run:
// PELKO_CONSUMER_KEY / PELKO_CONSUMER_SECRET unscrambled by their _SHIFT.
// Raise Failure naming the variable when no value is set, or when a shift is
// not a whole number.
const Text& consumerKey();
const Text& consumerSecret();

// One stored value: the text of the environment variable when it is set and
// not empty, else the built text; an empty one raises Failure naming the
// variable. The shift is the environment's "<variable>_SHIFT" when set and not
// empty, else 0 for a text from the environment and the built shift for the
// built text. The shift is an optionally signed decimal whole number of any
// length; anything else raises Failure naming the shift variable.
Text consumerSetting(const char* variable, std::string_view builtText, std::string_view builtShift);

}  // namespace pelko
