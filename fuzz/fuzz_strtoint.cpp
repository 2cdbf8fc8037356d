// StrToInt against the rules its header states, worked out here a second way: any text
// either converts to the value those rules give or raises ConversionError naming the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/helpers.h"

namespace {

std::optional<std::int32_t> Expected(std::string_view s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  s.remove_prefix(i);
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with('$')) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  // Leading zeros never change the value; strip them so the length test below is exact.
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  if (s.size() > 10) {
    for (char c : s) {
      const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
      if (!digit) return std::nullopt;
    }
    return std::nullopt;  // too many significant digits for 32 bits
  }
  const std::string digits(s);
  for (char c : digits) {
    const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!digit) return std::nullopt;
  }
  const long long v = std::strtoll(digits.c_str(), nullptr, base);
  if (base == 16) {
    if (v > 0xFFFFFFFFLL) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(v);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  const long long signed_v = negative ? -v : v;
  if (signed_v < INT32_MIN || signed_v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(signed_v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Expected(text);
  try {
    const std::int32_t got = platform::StrToInt(text);
    if (!expected || *expected != got) std::abort();
    if (platform::StrToInt(platform::IntToStr(got)) != got) std::abort();
  } catch (const platform::ConversionError& e) {
    if (expected) std::abort();
    // what() is a C string: a text with a NUL in it shows only up to there.
    const std::string_view shown = text.substr(0, text.find('\0'));
    if (std::string_view(e.what()).find(shown) == std::string_view::npos) std::abort();
  }
  return 0;
}
