/*
 * Builds picture files of known content, as byte vectors or written to a path through WriteBytes,
 * which throws on failure. The BMP, icon and EMF builders lay out headers by hand, so the sizes
 * and offsets in them follow from the fields written and must change along with them. The
 * cut-short JPEG begins as a valid small one from EncodeJpeg and is then patched, and the variant
 * with fill bytes edits that result in turn. Numbers are stored low byte first in the hand-made
 * formats but high byte first in JPEG headers.
 */
#include "platform/testing/picture_files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/bmp_codec.h"
#include "platform/byte_order.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/metafile_builder.h"

namespace platform::test_support {

platform::TBitmap Gradient(int width, int height, int blue) {
  platform::TBitmap bmp(width, height, platform::TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = std::uint8_t(blue);
      // A single row would divide by zero, so it gets 0, as a single column does below; with
      // height 5, row 2 gives 2 * 255 / 4 = 127.
      p[1] = std::uint8_t(height > 1 ? y * 255 / (height - 1) : 0);
      p[2] = std::uint8_t(width > 1 ? x * 255 / (width - 1) : 0);
    }
  }
  return bmp;
}

void WriteJpeg(const std::filesystem::path& path, const platform::TBitmap& bmp, int quality, bool grey) {
  // The row function captures by reference, which works because EncodeJpeg calls it only before
  // returning.
  WriteBytes(path, EncodeJpeg(bmp.Width(), bmp.Height(), grey ? 1 : 3,
                              [&](int y, std::uint8_t* row) {
                                for (int x = 0; x < bmp.Width(); ++x) {
                                  const platform::TColor c = bmp.GetPixel(x, y);
                                  if (grey) {
                                    row[std::size_t(x)] = std::uint8_t(platform::GetGValue(c));
                                  } else {
                                    row[std::size_t(x) * 3 + 0] = std::uint8_t(platform::GetRValue(c));
                                    row[std::size_t(x) * 3 + 1] = std::uint8_t(platform::GetGValue(c));
                                    row[std::size_t(x) * 3 + 2] = std::uint8_t(platform::GetBValue(c));
                                  }
                                }
                              },
                              {.quality = quality}));
}

void WriteBmp(const std::filesystem::path& path, const platform::TBitmap& bmp) {
  // Converts a copy, so the caller's bitmap keeps its own pixel format.
  platform::TBitmap copy = bmp;
  copy.SetPixelFormat(platform::TPixelFormat::pf24bit);
  WriteBytes(path, platform::WriteBmp(copy));
}

using platform::PutLe16;
using platform::PutLe32;

void WriteIcon(const std::filesystem::path& path, int size, std::uint32_t rgb) {
  // The mask has one bit a pixel and rows padded to 32 bits: size 16 gives 4 bytes a row, size 48
  // gives 79 / 32 * 4 = 8.
  const std::uint32_t mask_row = std::uint32_t((size + 31) / 32 * 4);
  const std::uint32_t image_bytes = 40 + std::uint32_t(size * size * 4) + mask_row * std::uint32_t(size);
  std::vector<std::uint8_t> v;
  PutLe16(v, 0);
  PutLe16(v, 1);
  PutLe16(v, 1);  // one entry
  // The entry holds each side in a single byte, where 0 stands for 256.
  v.push_back(std::uint8_t(size >= 256 ? 0 : size));
  v.push_back(std::uint8_t(size >= 256 ? 0 : size));
  v.push_back(0);
  v.push_back(0);
  PutLe16(v, 1);
  PutLe16(v, 32);
  PutLe32(v, image_bytes);
  // The image follows the 6-byte directory and its one 16-byte entry, hence offset 22.
  PutLe32(v, 22);
  // BITMAPINFOHEADER with the doubled height of an icon entry.
  PutLe32(v, 40);
  PutLe32(v, std::uint32_t(size));
  PutLe32(v, std::uint32_t(size * 2));
  PutLe16(v, 1);
  PutLe16(v, 32);
  for (int i = 0; i < 6; ++i) PutLe32(v, 0);
  for (int y = size - 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < size; ++x) {
      const bool clear = y == 0 && x < size / 2;
      // Blue is the high byte of rgb and comes first in the file: 0x00112233 is written as 11 22
      // 33, then alpha.
      v.push_back(std::uint8_t(rgb >> 16));
      v.push_back(std::uint8_t(rgb >> 8));
      v.push_back(std::uint8_t(rgb));
      v.push_back(clear ? 0 : 255);
    }
  }
  // A mask of zeros hides nothing, so the alpha bytes alone make the clear pixels.
  for (std::uint32_t i = 0; i < mask_row * std::uint32_t(size); ++i) v.push_back(0);
  WriteBytes(path, v);
}

std::vector<std::uint8_t> EmfBytes(int width, int height) {
  // The frame in 0.01 mm, so that it reads back as width × height pixels at 96 dpi.
  const auto hundredths = [](int px) { return std::uint32_t((std::int64_t(px) * 2540 + 48) / 96); };
  std::vector<std::uint8_t> v;
  PutLe32(v, 1);   // EMR_HEADER
  PutLe32(v, 88);  // its size
  // Bounds are inclusive, hence the - 1, while the frame after them is a length: 96 pixels give
  // (243840 + 48) / 96 = 2540, one inch.
  for (std::uint32_t b : {0u, 0u, std::uint32_t(width - 1), std::uint32_t(height - 1)}) PutLe32(v, b);
  for (std::uint32_t f : {0u, 0u, hundredths(width), hundredths(height)}) PutLe32(v, f);
  PutLe32(v, 0x464D4520);  // " EMF"
  PutLe32(v, 0x10000);
  PutLe32(v, 88 + 20);  // bytes in all
  PutLe32(v, 2);        // records
  PutLe16(v, 1);
  PutLe16(v, 0);
  // The reference device has 1920 pixels over 508 mm, and 1920 * 25.4 / 508 = 96 dpi agrees with
  // the scale of the frame.
  for (std::uint32_t x : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u}) PutLe32(v, x);
  for (std::uint32_t x : {14u, 20u, 0u, 0u, 20u}) PutLe32(v, x);  // EMR_EOF
  return v;
}

std::vector<std::uint8_t> Rle8BmpEndingAtOnce(int width, int height) {
  std::vector<std::uint8_t> v{'B', 'M'};
  // Two headers and one 4-byte colour make 58, so the file is 60 bytes long whatever width and
  // height claim.
  const std::uint32_t offset = 14 + 40 + 4;
  for (std::uint32_t x : {offset + 2, 0u, offset, 40u, std::uint32_t(width), std::uint32_t(height)}) PutLe32(v, x);
  PutLe16(v, 1);  // planes
  PutLe16(v, 8);  // bits
  // BI_RLE8, 2 bytes of data, densities, one colour, all important; the colour.
  for (std::uint32_t x : {1u, 2u, 2835u, 2835u, 1u, 0u, 0x00336699u}) PutLe32(v, x);
  PutLe16(v, 0x0100);  // 00 01: end of picture
  return v;
}

std::vector<std::uint8_t> ProgressiveJpegCutShort(int width, int height) {
  // A real 16 × 16 picture supplies valid tables and headers; a row is 16 * 3 = 48 bytes.
  std::vector<std::uint8_t> v = platform::test_support::EncodeJpeg(
      16, 16, 3, [](int, std::uint8_t* row) { std::fill_n(row, 48, std::uint8_t(128)); }, {.progressive = true});
  // Starts behind the two-byte start marker; the bound keeps the accesses up to i + 8 inside the
  // data.
  for (std::size_t i = 2; i + 9 < v.size(); ++i) {
    if (v[i] == 0xFF && v[i + 1] == 0xC2) {
      // Height comes before width, behind the marker, a two-byte length and the precision byte:
      // 4000 = 0x0FA0 is stored as 0F A0. Only the low 16 bits of each side fit.
      v[i + 5] = std::uint8_t(height >> 8), v[i + 6] = std::uint8_t(height);
      v[i + 7] = std::uint8_t(width >> 8), v[i + 8] = std::uint8_t(width);
    }
    if (v[i] == 0xFF && v[i + 1] == 0xDA) {
      // Keeps the scan's marker and header, whose length includes its own two bytes, and drops the
      // coded data and everything after it.
      v.resize(i + 2 + ((v[i + 2] << 8) | v[i + 3]));
      break;
    }
  }
  return v;
}

std::vector<std::uint8_t> ProgressiveJpegWithFill(int width, int height, std::size_t fill) {
  std::vector<std::uint8_t> v = ProgressiveJpegCutShort(width, height);
  for (std::size_t i = 2; i + 1 < v.size(); ++i)
    if (v[i] == 0xFF && v[i + 1] == 0xC2) {
      v.insert(v.begin() + std::ptrdiff_t(i), fill, std::uint8_t(0xFF));
      // The insertion moved the frame marker on by `fill` bytes, so without this stop the loop
      // would reach it again and insert once more.
      break;
    }
  return v;
}

std::vector<std::uint8_t> EmfWithPatternBrushes(int brushes, int side) {
  EmfBuilder emf;
  // Handle 0 refers to the metafile itself, so the brushes count from 1.
  for (int i = 1; i <= brushes; ++i) {
    const std::uint32_t brush = std::uint32_t(i);
    // The bitmap header starts at 8 + 6 * 4 = 32 and takes 40 + 2 * 4 = 48 bytes with its colours,
    // which puts the 2 data bytes at 80. Raw pads the 74-byte body to 76.
    std::vector<std::uint8_t> body;
    // The brush's record: ihBrush, iUsage (DIB_RGB_COLORS), offBmi, cbBmi, offBits,
    // cbBits, offsets from the record's start (its type and size, then these six).
    for (std::uint32_t v : {brush, 0u, 32u, 40u + 8u, 32u + 48u, 2u}) PutLe32(body, v);
    for (std::uint32_t v : {40u, std::uint32_t(side), std::uint32_t(side)}) PutLe32(body, v);
    PutLe16(body, 1);  // planes
    PutLe16(body, 8);  // bits
    // BI_RLE8, 2 bytes of data, densities, two colours, all important; the colours.
    for (std::uint32_t v : {1u, 2u, 0u, 0u, 2u, 0u, 0x00FF0000u, 0x000000FFu}) PutLe32(body, v);
    body.insert(body.end(), {0, 1});  // end of picture
    emf.Raw(Emf::CreateDibPatternBrushPt, body);
    emf.Record(Emf::SelectObject, {brush});
    emf.Record(Emf::Rectangle, {0, 0, 99, 99});
  }
  // 2646 hundredths of a millimetre are 100 pixels at 96 dpi, the same value the rounding in
  // EmfBytes gives.
  return emf.Finish(0, 0, 2646, 2646, 96, 96, 25, 25);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so this one test
  // reports it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators copy every byte, white space included; an empty file gives an empty
  // vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace platform::test_support
