/*
 * Turns the byte strings of metafile text records into QString and supplies the process's single
 * Fonts object. 8-bit text is decoded through a codec chosen by charset number; 16-bit text is
 * assembled one code unit at a time. The decoders keep no state between calls.
 */
#include "platform/metafile/text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringDecoder>
#include <algorithm>

#include "platform/byte_order.h"
#include "platform/metafile.h"

namespace platform::metafile {

namespace {

const char* CodePage(int charset) {
  switch (charset) {
    case 128:
      return "Shift_JIS";
    case 129:
      return "windows-949";
    case 134:
      return "GBK";
    case 136:
      return "Big5";
    case 161:
      return "windows-1253";
    case 162:
      return "windows-1254";
    case 163:
      return "windows-1258";
    case 177:
      return "windows-1255";
    case 178:
      return "windows-1256";
    case 186:
      return "windows-1257";
    case 204:
      return "windows-1251";
    case 222:
      return "windows-874";
    case 238:
      return "windows-1250";
    case 2:  // SYMBOL_CHARSET: the bytes are the symbol font's own codes
      return "ISO-8859-1";
    default:
      return "windows-1252";
  }
}

}  // namespace

Fonts::Fonts(const QGuiApplication&) {}

const Fonts* ApplicationFonts() {
  const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Null also for a plain QCoreApplication. Returning before the static is initialised lets a
  // later call, once a GUI application exists, still succeed.
  if (!app) return nullptr;
  static const Fonts fonts(*app);
  return &fonts;
}

QString DecodeText(std::span<const std::uint8_t> bytes, int charset, bool stop_at_nul) {
  // Without a zero byte, find gives end and the whole span stays; 41 42 00 43 keeps two bytes.
  if (stop_at_nul) bytes = bytes.first(std::size_t(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()));
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QStringDecoder decoder(CodePage(charset));
  if (!decoder.isValid()) return QString::fromLatin1(raw);
  return decoder.decode(raw);
}

QString DecodeUtf16(std::span<const std::uint8_t> bytes, bool stop_at_nul) {
  QString out;
  out.reserve(qsizetype(bytes.size() / 2));
  // An odd last byte is dropped: five bytes give two units. Surrogate halves are appended
  // separately and still form their pair.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = char16_t(GetLe16(bytes.data() + i));
    if (u == 0 && stop_at_nul) break;
    out.append(QChar(u));
  }
  return out;
}

}  // namespace platform::metafile
