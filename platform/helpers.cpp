/*
 * Turns text into 32-bit integers and back, rounds long doubles and reads a millisecond tick; the
 * parser gathers digits in a wider unsigned value, applies sign and range by base, and rejects
 * through one throwing helper.
 */
#include "platform/helpers.h"

#include <chrono>
#include <cmath>
#include <string>

#include "platform/errors.h"

namespace platform {

std::uint32_t GetTickCount() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // Keeps the low 32 bits, so unsigned subtraction of two ticks stays right across one wrap.
  return static_cast<std::uint32_t>(ms);
}

namespace {
[[noreturn]] void NotAnInteger(std::string_view text) {
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Stops empty text, a lone sign or a bare prefix, which would otherwise skip the loop and yield
  // 0.
  if (i >= text.size()) NotAnInteger(text);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) NotAnInteger(text);
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Checked after each digit, so the next multiplication cannot overflow 64 bits, however long
    // the text.
    if (value > 0xFFFFFFFFull) NotAnInteger(text);
  }
  if (hex) {
    // Hexadecimal text may fill all 32 bits; the result is that bit pattern, then negated.
    const auto bits = static_cast<std::uint32_t>(value);
    const auto as_signed = static_cast<std::int32_t>(bits);
    // Unsigned negation wraps, so "-$80000000" stays INT32_MIN where signed negation would
    // overflow.
    return negative ? static_cast<std::int32_t>(0u - bits) : as_signed;
  }
  if (negative) {
    // The negative side reaches one further; widening before negating lets 2147483648 become
    // INT32_MIN.
    if (value > 2147483648ull) NotAnInteger(text);
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  }
  if (value > 2147483647ull) NotAnInteger(text);
  return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int32_t value) { return std::to_string(value); }

// llrintl follows the current floating-point rounding mode, so ties go to even only while that
// mode is the default.
std::int64_t Round(long double value) { return std::llrintl(value); }

std::int64_t Trunc(long double value) { return static_cast<std::int64_t>(std::truncl(value)); }

}  // namespace platform
