// Little-endian fields: byte order, sign, and the checked reader at the buffer's end.
#include "platform/byte_order.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ByteOrder, WritesLeastSignificantFirstAndReadsBack) {
  std::vector<std::uint8_t> b;
  PutLe16(b, 0xBEEF);
  PutLe32(b, 0x12345678u);
  ASSERT_EQ(b, (std::vector<std::uint8_t>{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(GetLe16(b.data()), 0xBEEF);
  EXPECT_EQ(GetLe32(b.data() + 2), 0x12345678u);
  // 0xBEEF is 48879, so read as signed 16 bits it is 48879 - 65536 = -16657.
  EXPECT_EQ(GetLeI16(b.data()), std::int16_t(-16657));
  StoreLe32(b.data(), 0xFFFFFFFEu);
  EXPECT_EQ(GetLeI32(b.data()), -2);
  // The four-byte store above ended at b[3], so this one fills exactly the last two of the six
  // bytes.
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
  // The last offset where four bytes fit: 1 + 4 is the size, 5.
  EXPECT_TRUE(r.U32(1, v32));
  EXPECT_EQ(v32, 0x05040302u);
  EXPECT_FALSE(r.U32(2, v32));
  EXPECT_EQ(v32, 0x05040302u) << "a refused read leaves the value";
  EXPECT_TRUE(r.U16(3, v16));
  EXPECT_FALSE(r.U16(4, v16));
  // Adding 4 to SIZE_MAX - 1 would wrap to 2 and look valid; Has compares without adding.
  EXPECT_FALSE(r.I32(SIZE_MAX - 1, i32)) << "offsets near the top of size_t must not wrap";
  // An empty field may start at the end itself, but not beyond it.
  EXPECT_TRUE(r.Has(5, 0));
  EXPECT_FALSE(r.Has(6, 0));
}

}  // namespace
}  // namespace platform
