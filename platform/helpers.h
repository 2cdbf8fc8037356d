#pragma once
/// Small numeric and system helpers shared by the programs.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Milliseconds since an arbitrary start, wrapping at 2^32 like a 32-bit tick counter.
std::uint32_t GetTickCount();

/// Converts text to a 32-bit integer: leading blanks (spaces), an optional '+' or '-', then
/// decimal digits, or hexadecimal digits after a "$", "0x" or "0X" prefix. Nothing may follow
/// the digits. Decimal values must lie in the 32-bit signed range; hexadecimal values may use
/// all 32 bits (so "$FFFFFFFF" is -1). Anything else raises ConversionError
/// ("'abc' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

/// Decimal text of a signed 32-bit integer, no separators.
std::string IntToStr(std::int32_t value);

/// Nearest integer, halves to even (the x87 default rounding). Values outside the 64-bit
/// range are undefined; callers keep to pixel-sized values.
std::int64_t Round(long double value);

/// Toward zero.
std::int64_t Trunc(long double value);

}  // namespace platform
