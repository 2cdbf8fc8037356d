// A small libjpeg compressor for test pictures and benchmark files, into memory.
// Test support only; not part of the platform library.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform::test_support {

/// One scan of a progressive (or multi-scan) file: components by index, the band of
/// coefficients Ss..Se, successive approximation bits Ah, Al (libjpeg's jpeg_scan_info).
struct JpegScan {
  std::vector<int> components;
  int ss = 0, se = 63, ah = 0, al = 0;
};

struct JpegOptions {
  int quality = 75;                  // libjpeg's own default
  bool full_chroma = false;          // 4:4:4 instead of libjpeg's default 4:2:0 (colour only)
  bool progressive = false;          // libjpeg's simple progression
  bool arithmetic = false;           // arithmetic instead of Huffman coding
  int restart_rows = 0;              // a restart marker every so many MCU rows; 0: none
  bool optimize_coding = false;      // optimal Huffman tables
  bool jfif_header = true;           // false: no APP0 JFIF segment (CMYK never has one)
  const char* comment = nullptr;     // a COM segment before the tables when not null
  std::vector<JpegScan> scans = {};  // a scan script of its own instead of libjpeg's (when not empty)
  // Sampling factors (horizontal, vertical) of each component when not 0; CMYK gets
  // libjpeg's 1 x 1 otherwise, YCbCr its 2 x 2, 1 x 1, 1 x 1 (or 4:4:4, full_chroma).
  int sampling[4][2] = {};
};

/// Writes row `y` of the picture: width × components bytes. Called once per row, top to
/// bottom, always with the same buffer (it keeps what the previous call left in it).
using JpegRowFill = std::function<void(int y, std::uint8_t* row)>;

/// Encodes a width × height picture of `components` bytes a pixel: 1 grey, 3 RGB, 4 CMYK.
/// Fixtures only: valid input is assumed, libjpeg's default error handler (which exits).
std::vector<std::uint8_t> EncodeJpeg(int width, int height, int components, const JpegRowFill& fill,
                                     const JpegOptions& options = {});

/// Where each scan's SOS segment and its entropy-coded data stand in `jpg`: [begin, end)
/// up to the next marker that is no restart marker. For fixtures that repeat or cut scans.
std::vector<std::pair<std::size_t, std::size_t>> ScanSpans(const std::vector<std::uint8_t>& jpg);

}  // namespace platform::test_support
