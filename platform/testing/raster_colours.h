#pragma once
/// Pixels of a drawn raster as the COLORREFs (0x00BBGGRR) metafile records give, and their
/// text for readable failures. Test support only.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/graphic.h"

namespace platform::test_support {

/// The pixel at (x, y) as a COLORREF, to compare with what the records say.
inline std::uint32_t ColourAt(const Raster& r, int x, int y) {
  const std::uint8_t* p = &r.bgra[(std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4];
  return std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
}

/// "BBGGRR" in hexadecimal.
inline std::string HexColour(std::uint32_t c) {
  char s[16];
  std::snprintf(s, sizeof s, "%06X", unsigned(c));
  return s;
}

}  // namespace platform::test_support
