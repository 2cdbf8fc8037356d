/*
 * Copies a PNG stream chunk by chunk in its original order, dropping ancillary chunks except tRNS;
 * CRCs are copied unchecked.
 */
#include "platform/png_chunks.h"

#include <cstring>

namespace platform {

namespace {

std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

}  // namespace

std::vector<std::uint8_t> PngPixelChunks(std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 8);  // the signature
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint64_t length = Be32(png, at);
    // Summed in 64 bits: in 32, a length of 0xFFFFFFFF would wrap to 11 and could pass the next
    // test.
    const std::uint64_t whole = 12 + length;  // length, type, data, CRC
    if (whole > png.size() - at) break;
    const std::uint8_t* type = &png[at + 4];
    const bool critical = (type[0] & 0x20) == 0;
    if (critical || std::memcmp(type, "tRNS", 4) == 0) out.insert(out.end(), &png[at], &png[at] + whole);
    at += std::size_t(whole);
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  // Here `at` is just past the last whole chunk walked, so a truncated chunk is kept from its
  // length field on.
  out.insert(out.end(), png.begin() + std::ptrdiff_t(at), png.end());
  return out;
}

}  // namespace platform
