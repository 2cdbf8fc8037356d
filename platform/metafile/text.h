#pragma once
/// Text of metafile records: 8-bit strings in the code page of the font's character set,
/// and the fonts that text is drawn with.
#include <QString>
#include <cstdint>
#include <span>

class QGuiApplication;

namespace platform::metafile {

/// What metafile text is drawn with: the font database of a running QGuiApplication (the
/// windows' application, or thumbrack-cli's own on the "offscreen" platform). Drawing is
/// given one of these, or none, in which case text is left out (the surface stays as the
/// other records leave it). Made after the application has started and used while it
/// runs; shared by threads drawing at once.
class Fonts {
 public:
  explicit Fonts(const QGuiApplication& app);
};

/// ApplicationFonts() (declared in platform/metafile.h) gives the process's.

/// `bytes` in the code page that GDI uses for `charset` (ANSI_CHARSET 0 and
/// DEFAULT_CHARSET 1 as Windows-1252, GB2312_CHARSET 134 as GBK, …; Latin-1 where the
/// code page is not available). With `stop_at_nul` the text ends at the first zero byte.
QString DecodeText(std::span<const std::uint8_t> bytes, int charset, bool stop_at_nul);

/// UTF-16LE code units, ending at a zero unit when `stop_at_nul`.
QString DecodeUtf16(std::span<const std::uint8_t> bytes, bool stop_at_nul);

}  // namespace platform::metafile
