#pragma once
// Reading scalars out of texts and writing numbers as texts the way the platform's
// string and number classes do. The readings are lenient: leading white space, an
// optional sign, the digits, and the first other character ends the number ("12ab" is
// 12, "abc" is 0). Used by the model mapping and by anything that reads numbers from
// the string table or from the server's answers.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace sdk {

// The platform's boolValue: after white space, an optional sign and any zeros, true when
// the next character is Y, y, T, t or a digit 1-9 ("YES", "true", " y", "001" are true;
// "no", "0", "", "0.5" are false).
bool textBoolValue(std::string_view text);
// integerValue: a decimal integer, saturated at the limits of int64 on overflow.
std::int64_t textIntegerValue(std::string_view text);
// intValue: the same, saturated at the limits of int.
int textIntValue(std::string_view text);
// doubleValue: a decimal number with optional fraction and exponent (" -3.5e2x" is
// -350); infinity with its sign on overflow, 0 on underflow.
double textDoubleValue(std::string_view text);
// floatValue: doubleValue narrowed to float.
float textFloatValue(std::string_view text);
// A double narrowed to float, infinity with its sign beyond float's range.
float narrowToFloat(double value);
// The number a text stands for, as a Json number: an integer when the text has neither
// fraction nor exponent (and fits 64 bits), else a double; 0 when there is no number.
platform::Json textNumberValue(std::string_view text);

// The platform's stringValue of a number: true "1", false "0", integers exactly, doubles
// in their shortest exact form without a trailing ".0" (3.0 "3", 2.5 "2.5", 1e20
// "1e+20"). Any other value gives the empty text.
std::string numberText(const platform::Json& number);

}  // namespace sdk
