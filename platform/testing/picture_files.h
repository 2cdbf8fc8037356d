#pragma once
/// Picture files made in code for the tests and benchmarks: BMP, JPEG and icon files of
/// known content, and raw bytes to and from files. Test support only.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/bitmap.h"

namespace platform::test_support {

/// A 24-bit bitmap whose pixels encode their position: red = x * 255 / (w - 1), green =
/// y * 255 / (h - 1), blue = `blue`.
platform::TBitmap Gradient(int width, int height, int blue = 64);

/// Writes `bmp` as a baseline JPEG of the given quality (libjpeg's compressor). A greyscale
/// file when `grey` (from the green channel).
void WriteJpeg(const std::filesystem::path& path, const platform::TBitmap& bmp, int quality = 90, bool grey = false);

/// Writes `bmp` as a 24-bit BMP file.
void WriteBmp(const std::filesystem::path& path, const platform::TBitmap& bmp);

/// Writes an icon file with one 32-bit entry of size × size: colour `rgb` ($00BBGGRR),
/// opaque, with the left half of the top row transparent.
void WriteIcon(const std::filesystem::path& path, int size, std::uint32_t rgb);

/// An enhanced metafile of width × height pixels (at 96 dpi) that draws nothing: its
/// header and end record.
std::vector<std::uint8_t> EmfBytes(int width, int height);

/// Headers that claim far more than their data holds:
/// - an 8-bit RLE BMP of width × height whose data is the end-of-picture code alone;
/// - a progressive colour JPEG (4:2:0) whose frame says width × height, cut right after
///   the header of its first scan (the decoder supplies the end).
/// - that JPEG with `fill` fill bytes (0xFF) before its frame header, which a marker
///   reader must skip one by one;
/// - an enhanced metafile of 100 × 100 pixels with `brushes` pattern brushes of side ×
///   side 8-bit RLE DIBs ending at once (a few dozen bytes each), each selected and
///   filling the frame.
std::vector<std::uint8_t> Rle8BmpEndingAtOnce(int width, int height);
std::vector<std::uint8_t> ProgressiveJpegCutShort(int width, int height);
std::vector<std::uint8_t> ProgressiveJpegWithFill(int width, int height, std::size_t fill);
std::vector<std::uint8_t> EmfWithPatternBrushes(int brushes, int side);

/// Writes raw bytes; throws std::runtime_error when the file cannot be written.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
/// Reads a whole file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace platform::test_support
