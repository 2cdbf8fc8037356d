// The number helpers: StrToInt's rules, IntToStr, and the two roundings of a long double.
#include "platform/helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/errors.h"

namespace platform {
namespace {

struct StrCase {
  const char* text;
  bool ok;
  std::int32_t value;
};

TEST(StrToInt, Rules) {
  const StrCase cases[] = {
      {"90", true, 90},
      {"  -45", true, -45},
      {"+7", true, 7},
      {"$10", true, 16},
      {"0x1F", true, 31},
      {"0XfF", true, 255},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"", false, 0},
      {"abc", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"2147483648", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"- 5", false, 0},
      {"$100000000", false, 0},
      {"\t5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), ConversionError);
    }
  }
  try {
    StrToInt("abc");
    ADD_FAILURE() << "StrToInt(\"abc\") returned instead of throwing";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

// The edges of each range and of each part of the text: the sign, the prefixes, leading
// zeros, and the 32 bits a hexadecimal value may fill (then negated as a bit pattern).
TEST(StrToInt, RangesSignsAndPrefixesAtTheirEdges) {
  const StrCase cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"+0", true, 0},
      {"000000000000000000042", true, 42},  // leading zeros never overflow
      {"-2147483649", false, 0},
      {"4294967295", false, 0},   // fits 32 bits, but decimal text is signed
      {"99999999999", false, 0},  // past 32 bits while reading
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, INT32_MIN},
      {"0xffffffff", true, -1},
      {"-$1", true, -1},
      {"-$FFFFFFFF", true, 1},  // the pattern of −1, negated
      {"-$80000000", true, INT32_MIN},
      {"$00000000000000000001", true, 1},
      {"$1G", false, 0},
      {"0x-1", false, 0},
      {"0x 1", false, 0},
      {"x1", false, 0},
      {"00x1", false, 0},  // the prefix only right after the sign
      {"$0x1", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"   ", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"1-", false, 0},
      {"1e3", false, 0},
      {"٣", false, 0},  // digits of other scripts are not digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), ConversionError);
    }
  }
  // A NUL is a character like any other: the text ends where its view ends.
  EXPECT_THROW(StrToInt(std::string_view("12\0", 3)), ConversionError);
  EXPECT_EQ(StrToInt(std::string_view("12\0", 2)), 12);
}

TEST(IntToStr, DecimalTextThatStrToIntReadsBack) {
  const std::int32_t values[] = {0, 1, -1, 9, 10, -10, 123456789, INT32_MAX, INT32_MIN};
  const char* const texts[] = {"0", "1", "-1", "9", "10", "-10", "123456789", "2147483647", "-2147483648"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(IntToStr(values[i]), texts[i]);
    EXPECT_EQ(StrToInt(IntToStr(values[i])), values[i]);
  }
}

TEST(Numbers, RoundHalvesToEven) {
  EXPECT_EQ(Round(0.5L), 0);
  EXPECT_EQ(Round(1.5L), 2);
  EXPECT_EQ(Round(2.5L), 2);
  EXPECT_EQ(Round(-0.5L), 0);
  EXPECT_EQ(Round(-1.5L), -2);
  EXPECT_EQ(Trunc(-1.7L), -1);
  EXPECT_EQ(Trunc(1.7L), 1);
}

// Beside the halves: the nearest whole number, in extended precision, up to the 64-bit
// range the pixel arithmetic keeps to.
TEST(Numbers, RoundAndTruncBesideTheHalvesAndFarOut) {
  const long double just_below = 0.5L - 0x1p-64L;  // the extended number just under ½
  EXPECT_EQ(Round(just_below), 0);
  EXPECT_EQ(Round(0.5L + 0x1p-63L), 1);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(-3.5L), -4);
  EXPECT_EQ(Round(3.5L), 4);
  // 2^62 + ½ is exact in extended (64-bit mantissa) and a tie: to the even 2^62.
  EXPECT_EQ(Round(0x1p62L + 0.5L), std::int64_t(1) << 62);
  EXPECT_EQ(Round(0x1p62L + 1.5L), (std::int64_t(1) << 62) + 2);
  EXPECT_EQ(Round(-0x1p63L), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(Trunc(-0.9L), 0);
  EXPECT_EQ(Trunc(0x1p62L + 0.5L), std::int64_t(1) << 62);
  EXPECT_EQ(Trunc(-2147483648.75L), -2147483648LL);
}

}  // namespace
}  // namespace platform
