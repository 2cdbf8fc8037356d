#pragma once
/// Text of metafile records: 8-bit strings in the code page of the font's character set.
#include <QString>
#include <cstdint>
#include <span>

namespace platform::metafile {

/// `bytes` in the code page that GDI uses for `charset` (ANSI_CHARSET 0 and
/// DEFAULT_CHARSET 1 as Windows-1252, GB2312_CHARSET 134 as GBK, …; Latin-1 where the
/// code page is not available). With `stop_at_nul` the text ends at the first zero byte.
QString DecodeText(std::span<const std::uint8_t> bytes, int charset, bool stop_at_nul);

/// UTF-16LE code units, ending at a zero unit when `stop_at_nul`.
QString DecodeUtf16(std::span<const std::uint8_t> bytes, bool stop_at_nul);

}  // namespace platform::metafile
