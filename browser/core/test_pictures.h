#pragma once
/// Picture files made in code for the browser's tests and its benchmark.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/bitmap.h"

namespace browser::testing {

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

/// Writes raw bytes.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace browser::testing
