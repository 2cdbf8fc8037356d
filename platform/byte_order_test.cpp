// Fields in both byte orders: order, sign, and the checked readers at the buffer's end.
#include "platform/byte_order.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The expected bytes are spelled out, so a writer and a reader that shared the same wrong order
// could not pass by cancelling each other out.
TEST(ByteOrder, WritesLeastSignificantFirstAndReadsBack) {
  std::vector<std::uint8_t> b;
  PutLe16(b, 0xBEEF);
  PutLe32(b, 0x12345678u);
  ASSERT_EQ(b, (std::vector<std::uint8_t>{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(GetLe16(b.data()), 0xBEEF);
  EXPECT_EQ(GetLe32(b.data() + 2), 0x12345678u);
  // 0xBEEF is 48879; read as signed 16 bits it becomes 48879 - 65536 = -16657.
  EXPECT_EQ(GetLeI16(b.data()), std::int16_t(-16657));
  StoreLe32(b.data(), 0xFFFFFFFEu);
  EXPECT_EQ(GetLeI32(b.data()), -2);
  StoreLe16(b.data() + 4, 0x0102);
  EXPECT_EQ(b[4], 0x02);
  EXPECT_EQ(b[5], 0x01);
}

TEST(ByteOrder, CheckedReaderRefusesFieldsPastTheEnd) {
  const std::vector<std::uint8_t> b{1, 2, 3, 4, 5};
  const LeReader r(b);
  std::uint32_t v32 = 7;
  std::uint16_t v16 = 7;
  std::int32_t i32 = 7;
  // Offset 1 plus four bytes ends exactly at the size of 5, the last place where a 32-bit field
  // fits; offset 2 is one byte short.
  EXPECT_TRUE(r.U32(1, v32));
  EXPECT_EQ(v32, 0x05040302u);
  EXPECT_FALSE(r.U32(2, v32));
  EXPECT_EQ(v32, 0x05040302u) << "a refused read leaves the value";
  EXPECT_TRUE(r.U16(3, v16));
  EXPECT_FALSE(r.U16(4, v16));
  // SIZE_MAX - 1 plus 4 would wrap to 2 and seem to fit in five bytes. Has avoids that sum by
  // comparing the offset with the size first, then the count with what remains.
  EXPECT_FALSE(r.I32(SIZE_MAX - 1, i32)) << "offsets near the top of size_t must not wrap";
  EXPECT_TRUE(r.Has(5, 0));
  EXPECT_FALSE(r.Has(6, 0));
}

TEST(ByteOrder, BigEndianWritesMostSignificantFirstAndReadsBack) {
  std::vector<std::uint8_t> b;
  PutBe16(b, 0xBEEF);
  PutBe32(b, 0x12345678u);
  ASSERT_EQ(b, (std::vector<std::uint8_t>{0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(GetBe16(b.data()), 0xBEEF);
  EXPECT_EQ(GetBe32(b.data() + 2), 0x12345678u);
  // Starts in the middle of the 16-bit field: the readers combine single bytes, so the address
  // needs no alignment.
  EXPECT_EQ(GetBe32(b.data() + 1), 0xEF123456u);
}

// The same bytes through both checked readers: one order each, the same bounds.
TEST(ByteOrder, CheckedReadersInEachOrder) {
  const std::vector<std::uint8_t> b{0x80, 0x01, 0x02, 0xFF, 0xFE};
  const LeReader le(b);
  const BeReader be(b);
  std::uint16_t l16 = 0, b16 = 0;
  std::uint32_t l32 = 0, b32 = 0;
  std::int32_t i32 = 0;
  std::uint8_t u8 = 0;
  ASSERT_TRUE(le.U16(0, l16) && be.U16(0, b16));
  EXPECT_EQ(l16, 0x0180);
  EXPECT_EQ(b16, 0x8001);
  ASSERT_TRUE(le.U32(1, l32) && be.U32(1, b32));
  EXPECT_EQ(l32, 0xFEFF0201u);
  EXPECT_EQ(b32, 0x0102FFFEu);
  ASSERT_TRUE(be.I32(0, i32));
  // Big-endian makes 0x80 the top byte, so the sign bit is set and the value is negative.
  EXPECT_EQ(i32, std::int32_t(0x800102FFu));
  ASSERT_TRUE(be.U8(4, u8));
  EXPECT_EQ(u8, 0xFE);
  u8 = 7;
  EXPECT_FALSE(be.U8(5, u8));
  EXPECT_EQ(u8, 7);
  EXPECT_FALSE(be.U32(2, b32));
  EXPECT_EQ(b32, 0x0102FFFEu) << "a refused read leaves the value";
  EXPECT_FALSE(be.U16(SIZE_MAX, b16)) << "offsets near the top of size_t must not wrap";
}

// A record's fields: those inside read, those outside (or wrapping past the top) read 0.
TEST(ByteOrder, RecordFieldsOutsideTheBytesReadZero) {
  const std::vector<std::uint8_t> b{0x80, 0x01, 0x02, 0xFF, 0xFE};
  const LeFields f(b);
  EXPECT_EQ(f.U8(4), 0xFE);
  EXPECT_EQ(f.U8(5), 0);
  EXPECT_EQ(f.I16(3), std::int16_t(0xFEFF));
  // One of the two bytes exists, yet the field reads 0 as a whole, not 0x00FE.
  EXPECT_EQ(f.I16(4), 0);
  EXPECT_EQ(f.U(1), 0xFEFF0201u);
  EXPECT_EQ(f.I(1), std::int32_t(0xFEFF0201u));
  EXPECT_EQ(f.U(2), 0u);
  EXPECT_EQ(f.U(SIZE_MAX - 1), 0u);
  EXPECT_EQ(f.Span(1, 4).size(), 4u);
  EXPECT_EQ(f.Span(1, 4).data(), b.data() + 1);
  EXPECT_TRUE(f.Span(2, 4).empty());
  EXPECT_TRUE(f.Span(SIZE_MAX, 2).empty());
  EXPECT_EQ(f.From(3).size(), 2u);
  EXPECT_TRUE(f.From(5).empty());
  // From checks the offset before it subtracts; 5 - 6 would otherwise wrap to a huge count.
  EXPECT_TRUE(f.From(6).empty());
}

}  // namespace
}  // namespace platform
