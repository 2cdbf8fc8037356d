// Writes small seed files for the fuzz targets: BMPs in each header and pixel layout, icons
// with BMP and PNG entries, metafile headers, JPEGs in each coding mode, and files with an
// embedded preview laid out as Nailgrab reads it, at its fixed place and as a Photoshop
// thumbnail anywhere.
//
//   fuzz_seedgen OUTDIR      makes OUTDIR/{bmp,icon,metafile,jpeg,preview,strtoint,thumbnail}/…
//
// Everything is built byte by byte here (JPEGs through libjpeg's compressor), independent
// of the readers under test.
#include <cstddef>
#include <cstdio>

// jpeglib.h wants size_t and FILE declared first.
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/testing/metafile_builder.h"

namespace {

using platform::PutLe16;
using platform::PutLe32;

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Root of the output tree. main sets it before the first seed function runs, and Save reads it for
// each file, so nothing may be saved earlier.
fs::path g_out;

// Writes one seed to g_out/folder/name, making the folder if needed, and ends the program with
// status 1 on failure. Seeds of four folders are saved again under "thumbnail" with a kind byte in
// front: bmp/rgb24.bmp also becomes thumbnail/0_rgb24.bmp, and a jpeg seed gives two copies, 1_
// and 2_.
void Save(const std::string& folder, const std::string& name, const Bytes& b) {
  const fs::path dir = g_out / folder;
  fs::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  // A failed open leaves the stream in its failed state and makes the write do nothing, so this
  // one test covers both.
  if (!f) {
    std::cerr << "fuzz_seedgen: cannot write " << (dir / name) << "\n";
    std::exit(1);
  }
  // fuzz_thumbnail reads the kind from a first byte: 0 bmp, 1 Jpg, 2 jpg, 3 ico, 4 wmf.
  std::vector<int> kinds;
  // The kinds stay empty for preview, strtoint and thumbnail. The last of these is what ends the
  // recursion below after one level.
  if (folder == "bmp") kinds = {0};
  if (folder == "jpeg") kinds = {1, 2};
  if (folder == "icon") kinds = {3};
  if (folder == "metafile") kinds = {4};
  for (int kind : kinds) {
    // The braces build a vector of one byte holding the kind; with parentheses it would be that
    // many zero bytes.
    Bytes prefixed = {std::uint8_t(kind)};
    prefixed.insert(prefixed.end(), b.begin(), b.end());
    Save("thumbnail", std::to_string(kind) + "_" + name, prefixed);
  }
}

// Keeps the low 8 bits. Callers lean on this: BE16 passes its value unmasked, and the patterns and
// palettes let their products wrap.
void U8(Bytes& b, unsigned v) { b.push_back(std::uint8_t(v)); }
// High byte first, the order JPEG, PNG and Photoshop resources use. Bits above 16 are dropped:
// 0x12345 gives 0x23, 0x45.
void BE16(Bytes& b, unsigned v) {
  U8(b, v >> 8);
  U8(b, v);
}
void BE32(Bytes& b, std::uint32_t v) {
  BE16(b, v >> 16);
  BE16(b, v & 0xFFFF);
}
// `more` must not be `b` itself, since a vector cannot insert a range of its own elements.
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ---------------------------------------------------------------------------------------
// BMP
// ---------------------------------------------------------------------------------------

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kOs2Rle24 = 4 };

// What MakeBmp and BmpPixels need to know about one BMP. The values are written as given and not
// checked against each other, so a seed can declare one thing and hold another. The designated
// initializers in BmpSeeds must follow the order of these fields.
struct BmpLayout {
  // Chooses the fields MakeBmp writes: 12 takes the short core form, 52 and up put three masks
  // inside the header, 56 and up four, 108 and up add colour-space fields, and 124 adds the last
  // 16 bytes.
  int header_size = 40;  // 12, 40, 52, 56, 64 (OS/2 2.x), 108, 124
  int width = 5;
  int height = 3;  // negative: top-down
  int bits = 24;
  std::uint32_t compression = kRgb;
  // Independent of colors_used: pal8.bmp writes 256 entries and leaves colors_used at 0, which in
  // a BMP stands for the full table of its bit depth.
  int palette_entries = 0;  // written; 0 = none
  std::uint32_t colors_used = 0;
  // Red, green, blue, alpha. The fourth is written only inside headers of 56 bytes or more.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool masks_after_header = false;  // INFO header + BI_BITFIELDS: three masks follow
};

/// Pixel data: rows (bottom-up unless the height is negative) with a simple pattern.
Bytes BmpPixels(const BmpLayout& s) {
  // The sign of the height gives the row order alone; the size of the data needs its magnitude.
  const int h = s.height < 0 ? -s.height : s.height;
  // Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, so 16 bytes, of which the last is padding.
  const std::size_t row = (std::size_t(s.width) * std::size_t(s.bits) + 31) / 32 * 4;
  Bytes px(row * std::size_t(h));
  // The products wrap at 256, and as 37 is odd the pattern runs through 256 different bytes before
  // it repeats. Padding bytes get the pattern too.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 37 + 11);
  // In the indexed formats each third byte becomes 0, which names the first colour. The bytes
  // between keep the pattern and may point past a short table: in pal8_short.bmp byte 1 is 48
  // while the palette has 20 entries.
  if (s.bits <= 8) {
    // Keep indexes inside the table of a short palette now and then.
    for (std::size_t i = 0; i < px.size(); i += 3) px[i] = 0;
  }
  return px;
}

// Builds the header, masks and palette in `info` first, because the file header in front needs its
// size for the pixel offset. The pixels come from the caller, so a run-length stream goes in as
// readily as plain rows.
Bytes MakeBmp(const BmpLayout& s, const Bytes& pixels) {
  Bytes info;
  // The core header has 16-bit sizes and no fields for compression, image size or colour count, so
  // those members of the layout are ignored here.
  if (s.header_size == 12) {
    PutLe32(info, 12);
    PutLe16(info, unsigned(s.width));
    PutLe16(info, unsigned(s.height));
    PutLe16(info, 1);
    PutLe16(info, unsigned(s.bits));
  } else {
    PutLe32(info, std::uint32_t(s.header_size));
    PutLe32(info, std::uint32_t(s.width));
    // A negative height is stored in two's complement: -3 becomes 0xFFFFFFFD, which marks the rows
    // as top-down.
    PutLe32(info, std::uint32_t(s.height));
    PutLe16(info, 1);
    PutLe16(info, unsigned(s.bits));
    PutLe32(info, s.compression);
    // The real number of pixel bytes, which for run-length data differs from row size times
    // height.
    PutLe32(info, std::uint32_t(pixels.size()));
    // Horizontal and vertical resolution in pixels per metre; 2835 is about 72 dots per inch.
    PutLe32(info, 2835);
    PutLe32(info, 2835);
    PutLe32(info, s.colors_used);
    PutLe32(info, 0);
    // The masks start at byte 40, so three end at 52 and four at 56, matching the two header
    // sizes. A 64-byte header also passes this test and gets its four masks, zero in the seed that
    // uses it.
    if (s.header_size >= 52) {
      for (int i = 0; i < (s.header_size >= 56 ? 4 : 3); ++i) PutLe32(info, s.masks[i]);
    }
    // The colour-space tag ends at byte 60; the zeros after it stand for the endpoints and gamma
    // values up to byte 108.
    if (s.header_size >= 108) {
      PutLe32(info, 0x73524742);  // 'sRGB'
      while (info.size() < 108) U8(info, 0);
    }
    // Four fields of four bytes take the header from 108 to 124.
    if (s.header_size >= 124) {
      PutLe32(info, 4);  // intent
      PutLe32(info, 0);
      PutLe32(info, 0);
      PutLe32(info, 0);
    }
    while (info.size() < std::size_t(s.header_size)) U8(info, 0);  // the rest of an OS/2 2.x header
    // These follow the header without being counted in its size field. They do count in the pixel
    // offset, which becomes 14 + 40 + 12 = 66 without a palette.
    if (s.masks_after_header) {
      for (int i = 0; i < 3; ++i) PutLe32(info, s.masks[i]);
    }
  }
  // Entries are blue, green, red. The blue value i * 16 wraps, so entries 0 and 16 have the same
  // blue.
  for (int i = 0; i < s.palette_entries; ++i) {
    U8(info, unsigned(i * 16));
    U8(info, unsigned(255 - i));
    U8(info, unsigned(i * 7));
    // Palette entries take four bytes, except after a core header, where they take three.
    if (s.header_size != 12) U8(info, 0);
  }
  Bytes f;
  U8(f, 'B');
  U8(f, 'M');
  // The total size, then two reserved words, then the offset of the pixels. The default layout
  // gives 14 + 40 + 48 = 102 bytes with pixels at 54.
  PutLe32(f, std::uint32_t(14 + info.size() + pixels.size()));
  PutLe32(f, 0);
  PutLe32(f, std::uint32_t(14 + info.size()));
  Append(f, info);
  Append(f, pixels);
  return f;
}

void BmpSeeds() {
  // Uses one layout for both the header and the pixels, so their sizes agree. The run-length and
  // shortened seeds further down call MakeBmp themselves.
  auto plain = [](const std::string& name, BmpLayout s) { Save("bmp", name, MakeBmp(s, BmpPixels(s))); };
  plain("rgb24.bmp", {});
  plain("rgb24_topdown.bmp", {.height = -3});
  plain("rgb24_1x1.bmp", {.width = 1, .height = 1});
  // Thirteen one-bit pixels need two bytes; padding brings the row to four.
  plain("pal1.bmp", {.width = 13, .height = 4, .bits = 1, .palette_entries = 2});
  plain("pal4.bmp", {.width = 7, .height = 3, .bits = 4, .palette_entries = 16});
  // Pixel byte 2 is 2 * 37 + 11 = 85 = 0x55, so its two pixels ask for colour 5, the first one
  // past a table of entries 0 to 4.
  plain("pal4_short.bmp", {.width = 7, .height = 3, .bits = 4, .palette_entries = 5, .colors_used = 5});
  plain("pal8.bmp", {.width = 6, .height = 5, .bits = 8, .palette_entries = 256});
  plain("pal8_short.bmp", {.width = 6, .height = 5, .bits = 8, .palette_entries = 20, .colors_used = 20});
  plain("pal8_topdown.bmp", {.width = 6, .height = -5, .bits = 8, .palette_entries = 256});
  // Sixteen bits without masks: by the BMP rules the pixels are read as 5-5-5.
  plain("rgb16_555.bmp", {.width = 5, .height = 4, .bits = 16});
  plain("rgb32.bmp", {.width = 4, .height = 4, .bits = 32});
  plain("bf16_565.bmp", {.width = 5,
                         .height = 3,
                         .bits = 16,
                         .compression = kBitfields,
                         .masks = {0xF800, 0x07E0, 0x001F, 0},
                         .masks_after_header = true});
  plain("bf16_444.bmp", {.width = 5,
                         .height = 3,
                         .bits = 16,
                         .compression = kBitfields,
                         .masks = {0x0F00, 0x00F0, 0x000F, 0},
                         .masks_after_header = true});
  plain("bf32.bmp", {.width = 3,
                     .height = 3,
                     .bits = 32,
                     .compression = kBitfields,
                     .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                     .masks_after_header = true});
  // Three masks of ten bits, wider than an 8-bit channel, with the two lowest bits of the pixel
  // unused.
  plain("bf32_odd.bmp", {.width = 3,
                         .height = 3,
                         .bits = 32,
                         .compression = kBitfields,
                         .masks = {0xFFC00000, 0x003FF000, 0x00000FFC, 0},
                         .masks_after_header = true});
  // The core header has no colour count, so the full table of 256 three-byte entries is written.
  plain("core8.bmp", {.header_size = 12, .width = 4, .height = 4, .bits = 8, .palette_entries = 256});
  plain("core24.bmp", {.header_size = 12, .width = 4, .height = 2, .bits = 24});
  plain("core1.bmp", {.header_size = 12, .width = 9, .height = 2, .bits = 1, .palette_entries = 2});
  // From here the masks are part of the header, so masks_after_header stays false; setting it as
  // well would write them twice and move the pixels by 12 bytes.
  plain("v2_565.bmp", {.header_size = 52,
                       .width = 4,
                       .height = 2,
                       .bits = 16,
                       .compression = kBitfields,
                       .masks = {0xF800, 0x07E0, 0x001F, 0}});
  // A 56-byte header is the smallest that carries the fourth mask, here alpha in the top byte.
  plain("v3_argb.bmp", {.header_size = 56,
                        .width = 4,
                        .height = 2,
                        .bits = 32,
                        .compression = kBitfields,
                        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}});
  plain("v4_565.bmp", {.header_size = 108,
                       .width = 3,
                       .height = 3,
                       .bits = 16,
                       .compression = kBitfields,
                       .masks = {0xF800, 0x07E0, 0x001F, 0}});
  plain("v5_32.bmp", {.header_size = 124,
                      .width = 3,
                      .height = -3,
                      .bits = 32,
                      .compression = kBitfields,
                      .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}});
  plain("v5_pal8.bmp", {.header_size = 124, .width = 3, .height = 3, .bits = 8, .palette_entries = 256});

  // RLE8: a run, an absolute run (odd length, padded), a delta, end of line, end of bitmap.
  const Bytes rle8 = {3, 1, 0, 3, 2, 3, 4, 0, 0, 2, 0, 1, 5, 2, 0, 0, 0, 0, 2, 6, 0, 1};
  // The first row fills columns 0 to 5 with two runs of three. The delta moves down one row but
  // keeps column 6, so the run of five begins at the right edge. Two ends of line then lead to row
  // 3, past the height, before the last run of two.
  Save("bmp", "rle8.bmp",
       MakeBmp({.width = 6, .height = 3, .bits = 8, .compression = kRle8, .palette_entries = 16, .colors_used = 16},
               rle8));
  // Each row is one run over the full width of 6, closed by an end of line, or by the end of the
  // bitmap for the third.
  const Bytes rle8_topdown = {6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 1};
  Save("bmp", "rle8_topdown.bmp",
       MakeBmp({.width = 6, .height = 3, .bits = 8, .compression = kRle8, .palette_entries = 16, .colors_used = 16},
               rle8_topdown));
  // RLE4: runs of two alternating colours, an absolute run of 5 nibbles, delta, EOL, EOF.
  const Bytes rle4 = {4, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 2, 1, 1, 3, 0x9A, 0, 0, 7, 0xBC, 0, 1};
  // The run 4, 0x12 gives colours 1, 2, 1, 2. The five absolute nibbles take three bytes and one
  // byte of padding, because absolute runs end on a 16-bit boundary. Together they are nine pixels
  // for a width of 7.
  Save("bmp", "rle4.bmp",
       MakeBmp({.width = 7, .height = 3, .bits = 4, .compression = kRle4, .palette_entries = 16}, rle4));
  // OS/2 2.x RLE24: a run of one BGR pixel, an absolute run of three (padded), delta, EOL, EOF.
  const Bytes rle24 = {2, 10, 20, 30, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 2, 1, 1, 4, 40, 50, 60, 0, 1};
  // The compression value 4 stands for RLE24 only beside the 64-byte OS/2 header; in the Windows
  // headers it means an embedded JPEG. The nine bytes of the absolute run get one byte of padding.
  Save("bmp", "rle24_os2.bmp", MakeBmp({.header_size = 64, .width = 5, .height = 3, .compression = kOs2Rle24}, rle24));
  // A file that ends inside its pixels, one whose last row lacks only its padding (the
  // size fields still count it), and one of zero bytes.
  Bytes cut = MakeBmp({}, BmpPixels({}));
  // 95 of 102 bytes remain: two full rows of 16 and three whole pixels of the last one. The size
  // fields keep their old values.
  cut.resize(cut.size() - 7);
  Save("bmp", "rgb24_cut.bmp", cut);
  Bytes unpadded = MakeBmp({}, BmpPixels({}));
  unpadded.resize(unpadded.size() - 1);  // 5 pixels of 3 bytes: a byte of padding a row
  Save("bmp", "rgb24_unpadded.bmp", unpadded);
  // Its copy for the thumbnail target is the kind byte alone.
  Save("bmp", "empty.bmp", {});
}

// ---------------------------------------------------------------------------------------
// PNG (stored deflate blocks), for icons
// ---------------------------------------------------------------------------------------

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  // The CRC that PNG asks for, computed bit by bit without a table: the register starts as all
  // ones and is inverted at the end.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied exactly when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// The length counts the body alone, while the CRC covers type and body, hence the joined copy.
// `type` must point to at least four characters. An empty body, as in IEND, gives length 0 and a
// CRC over the type.
void PngChunk(Bytes& png, const char* type, const Bytes& body) {
  BE32(png, std::uint32_t(body.size()));
  Bytes typed(type, type + 4);
  Append(typed, body);
  Append(png, typed);
  BE32(png, Crc32(typed.data(), typed.size()));
}

// Makes an RGBA PNG with one uncompressed deflate block. Its length field has 16 bits, so h * (1 +
// 4 * w) must stay at or below 65535; 6 by 5 pixels make 5 * 25 = 125 bytes.
Bytes MakePng(int w, int h) {
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    U8(raw, 0);  // filter: none
    for (int x = 0; x < w; ++x) {
      U8(raw, unsigned(x * 40));
      U8(raw, unsigned(y * 40));
      U8(raw, 128);
      // Alpha alternates like a chessboard between opaque and a quarter, so both full and partial
      // coverage occur.
      U8(raw, unsigned((x + y) % 2 ? 255 : 64));
    }
  }
  // The two-byte zlib header: deflate with a 32 KB window. Read as a big-endian number it must
  // divide by 31, and 0x7801 = 31 * 991 does.
  Bytes z = {0x78, 0x01};
  U8(z, 1);  // final stored block
  // A stored block carries its length and the complement of it, low byte first, and inflaters
  // reject a mismatch. For 125 bytes these are 0x007D and 0xFF82.
  PutLe16(z, unsigned(raw.size()));
  PutLe16(z, unsigned(~raw.size() & 0xFFFF));
  Append(z, raw);
  // Adler-32 over the uncompressed bytes, with 65521 as the modulus. It is stored high byte first,
  // unlike the block length above.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  BE32(z, (b << 16) | a);

  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  BE32(ihdr, std::uint32_t(w));
  BE32(ihdr, std::uint32_t(h));
  U8(ihdr, 8);  // depth
  U8(ihdr, 6);  // RGBA
  // Compression method, filter method and interlacing; zero for the last means no interlacing.
  U8(ihdr, 0);
  U8(ihdr, 0);
  U8(ihdr, 0);
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  return png;
}

// ---------------------------------------------------------------------------------------
// ICO
// ---------------------------------------------------------------------------------------

/// A BMP-in-ICO entry: BITMAPINFOHEADER with twice the height, palette, XOR rows, AND mask.
Bytes IconImage(int size, int bits) {
  // An icon image starts at the info header; the 14-byte BMP file header is left out. The images
  // made here are square.
  Bytes b;
  PutLe32(b, 40);
  PutLe32(b, std::uint32_t(size));
  // The doubled height counts the colour rows and the mask rows together, as icon readers expect;
  // the image itself is `size` rows high.
  PutLe32(b, std::uint32_t(size * 2));
  PutLe16(b, 1);
  PutLe16(b, unsigned(bits));
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  if (bits <= 8) {
    // A full table of four-byte entries. Entry 1 is stored as 07 03 01 00: blue 7, green 3, red 1.
    for (int i = 0; i < (1 << bits); ++i) PutLe32(b, std::uint32_t(i * 0x010307));
  }
  const std::size_t xor_row = (std::size_t(size) * std::size_t(bits) + 31) / 32 * 4;
  for (std::size_t i = 0; i < xor_row * std::size_t(size); ++i) U8(b, unsigned(i * 13 + 5));
  // The mask has one bit per pixel and the same 32-bit row padding, so 8 pixels still take 4 bytes
  // a row.
  const std::size_t and_row = (std::size_t(size) + 31) / 32 * 4;
  // A set mask bit means transparent. With 4-byte rows, 0xF0 falls on the first byte of rows 0, 3,
  // 6 and so on, which makes the left four pixels of those rows transparent.
  for (std::size_t i = 0; i < and_row * std::size_t(size); ++i) U8(b, (i % 3) ? 0x00 : 0xF0);
  return b;
}

// One directory entry and its image. `size` serves as both width and height and `bits` as the
// depth the directory states; neither is compared with what `data` holds.
struct IconEntry {
  int size;
  int bits;
  Bytes data;
};

// Writes the directory first and the images after it, in the same order, so the running offset
// matches where the second loop puts each image.
Bytes MakeIco(const std::vector<IconEntry>& entries) {
  Bytes f;
  PutLe16(f, 0);
  PutLe16(f, 1);
  PutLe16(f, unsigned(entries.size()));
  // The images start after the 6-byte header and 16 bytes per entry. In ico_two.ico that is 38;
  // the first image has 40 + 1024 + 16 + 16 = 1096 bytes, so the second starts at 1134.
  std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    // Width and height have one byte each, and 256 is stored as 0.
    U8(f, unsigned(e.size >= 256 ? 0 : e.size));
    U8(f, unsigned(e.size >= 256 ? 0 : e.size));
    // The colour count is 2 or 16 for depths of 1 and 4 bits, and 0 for deeper images, 256 colours
    // included, as that number does not fit the byte.
    U8(f, e.bits <= 4 ? unsigned(1 << e.bits) : 0);
    U8(f, 0);
    PutLe16(f, 1);
    PutLe16(f, unsigned(e.bits));
    PutLe32(f, std::uint32_t(e.data.size()));
    PutLe32(f, offset);
    offset += std::uint32_t(e.data.size());
  }
  for (const IconEntry& e : entries) Append(f, e.data);
  return f;
}

void IconSeeds() {
  for (int bits : {1, 4, 8, 24, 32}) {
    Save("icon", "ico" + std::to_string(bits) + ".ico", MakeIco({{8, bits, IconImage(8, bits)}}));
  }
  Save("icon", "ico_two.ico", MakeIco({{4, 8, IconImage(4, 8)}, {16, 32, IconImage(16, 32)}}));
  // The directory says 6 by 6 while the PNG's own header says 6 by 5.
  Save("icon", "ico_png.ico", MakeIco({{6, 32, MakePng(6, 5)}}));
  // Mixes both kinds of entry. The second is listed as 256 by 256, so its size bytes are 0, but it
  // holds a PNG of 3 by 3.
  Save("icon", "ico_png_and_bmp.ico", MakeIco({{4, 4, IconImage(4, 4)}, {256, 32, MakePng(3, 3)}}));
}

// ---------------------------------------------------------------------------------------
// Metafiles
// ---------------------------------------------------------------------------------------

// A placeable WMF of no records.
Bytes MakePlaceableWmf(int left, int top, int right, int bottom, unsigned inch) {
  return platform::test_support::WmfBuilder().Finish(left, top, right, bottom, inch, 0);
}

// Writes an EMF of two records, a 108-byte header and a 20-byte end record. The first four
// arguments are the bounds in device units, the last four the frame in hundredths of a millimetre;
// both are stored unchecked, so a caller may leave either empty.
Bytes MakeEmf(int bl, int bt, int br, int bb, int fl, int ft, int fr, int fb) {
  Bytes f;
  PutLe32(f, platform::metafile::Number(platform::metafile::EmfRecord::Header));
  PutLe32(f, 108);
  for (int v : {bl, bt, br, bb, fl, ft, fr, fb}) PutLe32(f, std::uint32_t(v));
  PutLe32(f, 0x464D4520u);  // " EMF"
  PutLe32(f, 0x10000);
  // The size and record count must match what follows: 108 + 20 bytes and two records. Adding a
  // record means changing both.
  PutLe32(f, 108 + 20);  // total bytes
  PutLe32(f, 2);         // records
  PutLe16(f, 1);         // handles
  PutLe16(f, 0);
  PutLe32(f, 0);     // description length
  PutLe32(f, 0);     // description offset
  PutLe32(f, 0);     // palette entries
  // 1920 pixels over 508 mm, which is 20 inches, make 96 dots per inch. The micrometre fields
  // below repeat the same size.
  PutLe32(f, 1920);  // device in pixels
  PutLe32(f, 1080);
  PutLe32(f, 508);  // device in mm
  PutLe32(f, 286);
  PutLe32(f, 0);  // pixel format
  PutLe32(f, 0);
  PutLe32(f, 0);       // OpenGL
  PutLe32(f, 508000);  // micrometres
  PutLe32(f, 286000);
  PutLe32(f, platform::metafile::Number(platform::metafile::EmfRecord::Eof));
  PutLe32(f, 20);
  PutLe32(f, 0);
  PutLe32(f, 0);
  // The end record closes with its own size once more, as the last field of the file.
  PutLe32(f, 20);
  return f;
}

// A small 2 × 2 DIB (24 bits, bottom-up), packed: header then rows.
Bytes Dib2x2() {
  // 40 bytes of header and two rows of 8 make 56 bytes. Other seeds depend on this: they state 40
  // and 16 as the sizes of its parts or cut it after one row.
  Bytes d;
  for (std::uint32_t v : {40u, 2u, 2u}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 24);
  for (int i = 0; i < 6; ++i) PutLe32(d, 0);
  // Two pixels of three bytes and two bytes of padding a row. In blue, green, red order the first
  // row stored, the lower one, is red and green; the other is blue and white.
  for (std::uint8_t b : {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}) d.push_back(b);
  return d;
}

// A WMF with one record of each kind the player draws.
Bytes DrawingWmf() {
  using platform::test_support::Wmf;
  using platform::test_support::WmfBuilder;
  // Objects take the lowest free slot of the handle table, counted from 0, so the SelectObject and
  // DeleteObject numbers below depend on the order of the create records.
  WmfBuilder w;
  w.Record(Wmf::SetWindowOrg, {0, 0});
  w.Record(Wmf::SetWindowExt, {200, 200});
  w.Record(Wmf::ScaleWindowExt, {1, 1, 1, 1});
  // A colour is split into two words with the low one first: 0x00FF, 0x0000 is red.
  w.Record(Wmf::SetBkColor, {0x00FF, 0x0000});
  w.Record(Wmf::SetBkMode, {2});
  w.Record(Wmf::SetPolyFillMode, {2});
  w.Record(Wmf::SetRop2, {13});
  w.Record(Wmf::SetTextAlign, {24});
  w.Record(Wmf::SetTextColor, {0, 0});
  w.Record(Wmf::CreatePenIndirect, {0, 3, 0, 0x00FF, 0});  // pen 0
  w.Record(Wmf::CreateBrushIndirect, {2, 0x8000, 0, 3});   // hatched brush 1
  // Five words, eight single bytes and a face name of 32 bytes make 50; the resize fills the name
  // with zeros. The height of -20 is masked to the word 0xFFEC.
  Bytes font;
  for (int v : {-20, 0, 0, 0, 700}) PutLe16(font, unsigned(v) & 0xFFFF);
  for (std::uint8_t c : {1, 0, 0, 0, 0, 0, 0, 0}) font.push_back(c);
  for (char c : std::string("Arial")) font.push_back(std::uint8_t(c));
  font.resize(50, 0);
  w.Raw(Wmf::CreateFontIndirect, font);  // font 2
  // Two words, the brush style for a DIB pattern and the colour usage, stand before the packed
  // bitmap.
  Bytes pattern;
  PutLe16(pattern, 5);
  PutLe16(pattern, 0);
  const Bytes dib = Dib2x2();
  pattern.insert(pattern.end(), dib.begin(), dib.end());
  w.Raw(Wmf::DibCreatePatternBrush, pattern);  // pattern brush 3
  for (int i : {0, 1, 2}) w.Record(Wmf::SelectObject, {i});
  // Saved so that the clipping and the pattern brush selected below end with RestoreDc, and the
  // later records draw without them.
  w.Record(Wmf::SaveDc, {});
  w.Record(Wmf::IntersectClipRect, {190, 190, 10, 10});
  w.Record(Wmf::ExcludeClipRect, {30, 30, 20, 20});
  // Box coordinates are stored in reverse of the GDI call: bottom, right, top, left. This box runs
  // from (10, 10) to (100, 100).
  w.Record(Wmf::Rectangle, {100, 100, 10, 10});
  w.Record(Wmf::Ellipse, {150, 150, 50, 50});
  w.Record(Wmf::RoundRect, {20, 20, 190, 190, 120, 120});
  w.Record(Wmf::Arc, {0, 100, 100, 200, 200, 200, 0, 0});
  w.Record(Wmf::Pie, {100, 0, 0, 100, 150, 150, 50, 50});
  w.Record(Wmf::Chord, {100, 200, 200, 100, 180, 180, 20, 20});
  w.Record(Wmf::MoveTo, {5, 5});
  w.Record(Wmf::LineTo, {195, 195});
  // Points, unlike boxes, go in reading order: the count, then x and y of each corner.
  w.Record(Wmf::Polygon, {3, 10, 190, 100, 10, 190, 190});
  w.Record(Wmf::Polyline, {3, 10, 10, 100, 100, 190, 10});
  // Two polygons: their number, the two point counts, then the six points one after another.
  w.Record(Wmf::PolyPolygon, {2, 3, 3, 0, 0, 50, 0, 0, 50, 100, 100, 150, 100, 100, 150});
  w.Record(Wmf::SelectObject, {3});
  w.Record(Wmf::Rectangle, {200, 200, 150, 150});
  w.Record(Wmf::RestoreDc, {-1});
  // The string comes before its position. Five characters take a zero byte so that y and x, which
  // follow in that order, start on a word boundary.
  Bytes text;
  PutLe16(text, 5);
  for (char c : std::string("Hello")) text.push_back(std::uint8_t(c));
  text.push_back(0);
  PutLe16(text, 100);
  PutLe16(text, 20);
  w.Raw(Wmf::TextOut, text);
  // Position y and x, the count 3, options 6 for opaque plus clipped, then the rectangle as left,
  // top, right, bottom. The padded string and one advance per character follow.
  Bytes ext;
  for (int v : {150, 20, 3, 6, 10, 140, 100, 160}) PutLe16(ext, unsigned(v));
  for (char c : std::string("abc")) ext.push_back(std::uint8_t(c));
  ext.push_back(0);
  for (int v : {10, 10, 10}) PutLe16(ext, unsigned(v));
  w.Raw(Wmf::ExtTextOut, ext);  // opaque and clipped, with advances
  Bytes stretch;
  PutLe32(stretch, 0x00CC0020);
  // After the raster operation come the colour usage, the source height, width, y and x, and the
  // destination height, width, y and x: the 2 by 2 bitmap is drawn 40 by 40 at (10, 150).
  for (int v : {0, 2, 2, 0, 0, 40, 40, 150, 10}) PutLe16(stretch, unsigned(v));
  stretch.insert(stretch.end(), dib.begin(), dib.end());
  w.Raw(Wmf::StretchDib, stretch);
  // The raster operation is split with its low word first, so the two words make 0x00F00021,
  // PATCOPY. Height, width, y and x follow.
  w.Record(Wmf::PatBlt, {0x0021, 0x00F0, 20, 20, 0, 0});
  w.Record(Wmf::SetPixel, {0, 0, 100, 100});
  w.Record(Wmf::DeleteObject, {1});
  return w.Finish(0, 0, 200, 200, 96, 8);
}

// An EMF with the records a drawing program writes: world transform, paths of Béziers,
// extended pens, text, a DIB, a clip region.
Bytes DrawingEmf() {
  using platform::test_support::Emf;
  using platform::test_support::EmfBuilder;
  using platform::test_support::FloatBits;
  using platform::test_support::Pack16;
  // EMF records name their objects themselves, and numbering starts at 1 because 0 stands for the
  // metafile. Brush 1, pen 2 and font 3 below are such numbers.
  EmfBuilder e;
  // Mode 8 is anisotropic, in which the window and viewport extents set after it take effect
  // independently.
  e.Record(Emf::SetMapMode, {8});
  e.Record(Emf::SetWindowExtEx, {1000, 1000});
  e.Record(Emf::SetViewportExtEx, {1000, 1000});
  e.Record(Emf::ModifyWorldTransform,
           {FloatBits(0.9f), FloatBits(0.1f), FloatBits(-0.1f), FloatBits(0.9f), FloatBits(50), 0, 2});
  e.Record(Emf::CreateBrushIndirect, {1, 0, 0x00FF00, 0});
  e.Record(Emf::ExtCreatePen, {2, 0, 0, 0, 0, 0x00012200, 20, 0, 0x0000FF, 0, 0});  // geometric pen
  e.Record(Emf::SelectObject, {1});
  e.Record(Emf::SelectObject, {2});
  e.Record(Emf::BeginPath, {});
  e.Record(Emf::MoveToEx, {900, 500});
  // Two Bézier segments, three points each, go on from the current point (900, 500). The control
  // points lie 221 units off, about 0.5523 * 400, so the curve follows a half circle of radius 400
  // around (500, 500).
  e.Record(Emf::PolyBezierTo16, {0, 0, 0, 0, 6, Pack16(900, 721), Pack16(721, 900), Pack16(500, 900), Pack16(279, 900),
                                 Pack16(100, 721), Pack16(100, 500)});
  e.Record(Emf::LineTo, {500, 100});
  e.Record(Emf::CloseFigure, {});
  e.Record(Emf::EndPath, {});
  e.Record(Emf::StrokeAndFillPath, {0, 0, 0, 0});
  e.Record(Emf::SaveDc, {});
  e.Record(Emf::BeginPath, {});
  e.Record(Emf::Ellipse, {200, 200, 800, 800});
  e.Record(Emf::EndPath, {});
  // Uses up the ellipse path as a clip, intersected with the present one. The pie below is drawn
  // inside it, and RestoreDc removes it again.
  e.Record(Emf::SelectClipPath, {1});
  e.Record(Emf::Pie, {0, 0, 1000, 1000, 1000, 500, 500, 0});
  e.Record(Emf::RestoreDc, {std::uint32_t(-1)});
  // 48 bytes of region data: a 32-byte header announcing one rectangle, then its 16 bytes. Mode 5
  // replaces the clip.
  e.Record(Emf::ExtSelectClipRgn, {48, 5, 32, 1, 1, 16, 0, 0, 500, 500, 0, 0, 500, 500});
  e.Record(Emf::Polygon16, {0, 0, 0, 0, 3, Pack16(0, 0), Pack16(500, 0), Pack16(250, 400)});
  // Mode 5 with no region data takes the clip region away.
  e.Record(Emf::ExtSelectClipRgn, {0, 5});
  e.Record(Emf::AngleArc, {500, 500, 200, FloatBits(0), FloatBits(270)});
  Bytes font;
  // The first word is the object number; the font follows with height -100, an escapement of 300
  // tenths of a degree, so text rising at 30 degrees, and weight 400.
  for (std::uint32_t v : {3u, std::uint32_t(-100), 0u, 300u, 0u, 400u, 0u, 0u}) PutLe32(font, v);
  for (char c : std::string("Sans")) {
    font.push_back(std::uint8_t(c));
    font.push_back(0);
  }
  // Four bytes of object number and the 92 bytes of a LOGFONTW, whose face name has room for 32
  // UTF-16 units.
  font.resize(4 + 92, 0);
  e.Raw(Emf::ExtCreateFontIndirectW, font);
  e.Record(Emf::SelectObject, {3});
  // Offsets count from the start of the record, including its 8 bytes of type and size. Seventeen
  // words stand before the string, so it begins at 8 + 68 = 76; "Hi" takes four bytes, and its
  // advances start at 80.
  e.Record(Emf::ExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 100, 800, 2, 76, 0, 0, 0, 0, 0, 80, 0x00690048, 40, 40});
  Bytes body;
  // Eighteen words after the 8-byte record head put the bitmap header at 80 and, 40 bytes later,
  // the pixels at 120. The last two words are the destination size.
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 600u, 600u, 0u, 0u, 2u, 2u, 80u, 40u, 120u, 16u, 0u, 0x00CC0020u, 300u, 300u})
    PutLe32(body, v);
  const Bytes dib = Dib2x2();
  body.insert(body.end(), dib.begin(), dib.end());
  e.Raw(Emf::StretchDiBits, body);
  return e.Finish(0, 0, 10000, 10000);
}

// An EMF drawn by its EMF+ records (dual: with a GDI drawing as well): objects of each
// kind (one spread over two records), the drawing records, transforms, states, clipping,
// text, an image and an embedded EMF, and GDI records after GetDC.
Bytes PlusEmf(bool dual) {
  using platform::metafile::EmfPlusObjectType;
  using platform::test_support::Emf;
  using platform::test_support::EmfBuilder;
  using platform::test_support::EmfPlus;
  using platform::test_support::EmfPlusRecords;
  using platform::test_support::FloatBits;
  const auto w = [](std::initializer_list<std::uint32_t> v) { return EmfPlusRecords::Words(v); };
  const auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto f = [](float v) { return FloatBits(v); };
  const std::uint32_t version = 0xDBC01002;
  EmfPlusRecords p;
  p.Header(dual);
  // Objects go into numbered slots that later records refer to: brushes 0 to 2, pen 3, path 4,
  // region 5, image 6, font 7, string format 8. Each must be defined before a record uses it.
  p.Object(EmfPlusObjectType::Brush, 0, w({version, 0, 0xFF00FF00}));
  p.Object(EmfPlusObjectType::Brush, 1, w({version, 1, 5, 0xFF000000, 0xFFFFFFFF}));
  p.Object(EmfPlusObjectType::Brush, 2,
           w({version, 4, 0x04, 0, f(0), f(0), f(100), f(100), 0xFFFF0000, 0xFF0000FF, 0, 0, 2, f(0), f(1), 0xFFFF0000,
              0xFF0000FF}));
  // The flags 0x3E announce five optional fields in order: start cap, end cap, join, mitre limit
  // and line style. The pen's own brush, a solid blue, comes after them.
  p.Object(EmfPlusObjectType::Pen, 3, w({version, 0, 0x3E, 0, f(3), 2, 2, 2, f(4), 1, version, 0, 0xFF0000FF}));
  // Twelve bytes of head, four points of eight bytes and four type bytes make 48. The types are a
  // start, two lines, and a line that also closes the figure, 0x81.
  const Bytes path =
      cat(w({version, 4, 0, f(10), f(10), f(90), f(10), f(90), f(90), f(10), f(90)}), Bytes{0x00, 0x01, 0x01, 0x81});
  const std::uint16_t path_flags = std::uint16_t((unsigned(EmfPlusObjectType::Path) << 8) | 4);
  // The path is split into 20 and 28 bytes. Both records carry the continuation flag 0x8000 and
  // begin with the full size of 48, from which a reader can tell when the object is complete.
  p.Raw(EmfPlus::DefineObject, path_flags | 0x8000,
        cat(w({std::uint32_t(path.size())}), Bytes(path.begin(), path.begin() + 20)));
  p.Raw(EmfPlus::DefineObject, path_flags | 0x8000,
        cat(w({std::uint32_t(path.size())}), Bytes(path.begin() + 20, path.end())));
  // A tree of one operation with two children: everything, excluding the rectangle at (40, 40) of
  // 20 by 20.
  p.Object(EmfPlusObjectType::Region, 5, w({version, 2, 4, 0x10000003, 0x10000000, f(40), f(40), f(20), f(20)}));
  p.Object(EmfPlusObjectType::Image, 6,
           w({version, 1, 2, 2, 8, 0x0026200A, 0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
  p.Object(EmfPlusObjectType::Font, 7, w({version, f(12), 0, 1, 0, 4, 0x00610053, 0x0073006E}));
  p.Object(EmfPlusObjectType::StringFormat, 8, w({version, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  p.Record(EmfPlus::Clear, 0, {0xFFFFFFFF});
  p.Record(EmfPlus::Save, 0, {1});
  p.Record(EmfPlus::SetPageTransform, 6, {f(0.5f)});
  p.Record(EmfPlus::RotateWorldTransform, 0, {f(10)});
  p.Record(EmfPlus::TranslateWorldTransform, 0x2000, {f(5), f(5)});
  p.Record(EmfPlus::FillRects, 2, {2, 1, f(0), f(0), f(100), f(50)});
  // 0x8000 means that the first word is a colour and not a brush number; 0x0800 means that the
  // points are stored as packed differences from the one before.
  p.Record(EmfPlus::FillPolygon, 0x8800, {0xFF808080, 3, 0x80505050, 0x00B0FF00});
  p.Record(EmfPlus::DrawLines, 0x2003, {3, f(0), f(0), f(50), f(90), f(90), f(0)});
  p.Record(EmfPlus::FillPie, 1, {1, f(30), f(200), f(10), f(10), f(80), f(80)});
  p.Record(EmfPlus::DrawCurve, 3, {f(0.5f), 0, 3, 4, f(0), f(50), f(30), f(20), f(60), f(80), f(90), f(50)});
  p.Record(EmfPlus::FillClosedCurve, 0xA000, {0xFF00FFFF, f(0.7f), 3, f(20), f(20), f(80), f(30), f(50), f(80)});
  p.Record(EmfPlus::Restore, 0, {1});
  // The low byte names region 5 and the next digit the way to combine: 4 excludes it. SetClipRect
  // below uses 1, intersect.
  p.Record(EmfPlus::SetClipRegion, 0x0405, {});
  p.Record(EmfPlus::FillPath, 4, {0});
  p.Record(EmfPlus::DrawPath, 4, {3});
  p.Record(EmfPlus::ResetClip, 0, {});
  p.Record(EmfPlus::SetClipRect, 0x0100, {f(0), f(0), f(80), f(80)});
  p.Record(EmfPlus::OffsetClip, 0, {f(10), f(10)});
  p.Record(EmfPlus::DrawImagePoints, 6, {0, 2, f(0), f(0), f(2), f(2), 3, f(60), f(60), f(90), f(60), f(60), f(90)});
  // 0x8007 is font 7 with a colour in the data. Format 8, the length of four characters and the
  // layout box stand before the UTF-16 text.
  p.Raw(EmfPlus::DrawString, 0x8007,
        cat(w({0xFF000000, 8, 4, f(0), f(0), f(100), f(30)}), Bytes{'T', 0, 'e', 0, 'x', 0, 't', 0}));
  p.Raw(EmfPlus::DrawDriverString, 0x8007,
        cat(w({0xFF000000, 5, 0, 2}), cat(Bytes{'A', 0, 'B', 0}, w({f(10), f(90), f(20), f(90)}))));
  // The closing 9 is the container's number, which EndContainer repeats. Image 9 in between is an
  // object slot and unrelated to it.
  p.Record(EmfPlus::BeginContainer, 2, {f(50), f(0), f(50), f(50), f(0), f(0), f(100), f(100), 9});
  // The embedded metafile has to be finished first, because the image object states its size in
  // bytes before its content.
  EmfPlusRecords inner;
  inner.Header(false);
  inner.Record(EmfPlus::FillEllipse, 0x8000, {0xFFFF00FF, f(0), f(0), f(100), f(100)});
  EmfBuilder nested;
  nested.Plus(inner);
  const Bytes nested_emf = nested.Finish(0, 0, 1000, 1000);
  p.Object(EmfPlusObjectType::Image, 9, cat(w({version, 2, 3, std::uint32_t(nested_emf.size())}), nested_emf));
  p.Record(EmfPlus::DrawImage, 9, {0, 2, f(0), f(0), f(100), f(100), f(0), f(0), f(100), f(100)});
  p.Record(EmfPlus::EndContainer, 0, {9});
  // Hands drawing over to the plain GDI records that follow, so this must be the last EMF+ record
  // before the brush and ellipse below. The end-of-file record goes into a second group after
  // them.
  p.Record(EmfPlus::GetDc, 0, {});
  EmfBuilder e;
  e.Plus(p);
  e.Record(Emf::CreateBrushIndirect, {1, 0, 0x0000FF, 0});
  e.Record(Emf::SelectObject, {1});
  e.Record(Emf::Ellipse, {0, 0, 20, 20});
  EmfPlusRecords end;
  end.Record(EmfPlus::EndOfFile, 0, {});
  e.Plus(end);
  if (dual) e.Record(Emf::Rectangle, {0, 0, 100, 100});  // the GDI drawing, left out
  return e.Finish(0, 0, 1000, 1000);
}

// A 1-bit DIB (4 × 4, black and white, top down): a mask or a monochrome source.
Bytes Mono4x4() {
  // 48 bytes of header and two-colour table, then 16 of pixels. BlitsEmf relies on both the 48 and
  // the total of 64. The height of -4 marks the rows as top-down.
  Bytes d;
  for (std::uint32_t v : {40u, 4u, std::uint32_t(-4)}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u, 0u, 0xFFFFFFu}) PutLe32(d, v);
  // Stored low byte first, so the pixels sit in the first byte and three bytes pad the row. 0x90
  // is 1001: white, black, black, white. The four rows form a white X.
  for (std::uint32_t row : {0x90u, 0x60u, 0x60u, 0x90u}) PutLe32(d, row);
  return d;
}

// An EMF of the blits an icon or a print driver writes: masks by SRCAND and SRCINVERT,
// MASKBLT, PLGBLT, TRANSPARENTBLT, under a world transform; and the text records a print
// driver writes: glyph indexes, POLYTEXTOUT, SMALLTEXTOUT.
Bytes BlitsEmf() {
  using platform::test_support::Emf;
  using platform::test_support::EmfBuilder;
  using platform::test_support::FloatBits;
  EmfBuilder e;
  e.Record(Emf::SetWorldTransform, {FloatBits(0.8f), FloatBits(0.6f), FloatBits(-0.6f), FloatBits(0.8f), 400, 0});
  const Bytes mono = Mono4x4(), colour = Dib2x2();
  // Builds one blit record. `fixed` is the offset of the bitmap from the record's start, its
  // 8-byte head included, and `extra` the bytes between the common fields and the bitmap. The
  // common part ends at 100, so the pairs are 100 and 0, 108 and 8, 128 and 28; a pair that
  // disagrees would make the offsets point elsewhere.
  const auto blt = [&](Emf type, std::uint32_t rop, const Bytes& dib, std::size_t fixed, std::size_t extra) {
    Bytes b;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 100u, 100u, 400u, 400u, rop, 0u, 0u}) PutLe32(b, v);
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(b, FloatBits(f));
    PutLe32(b, 0xFFFFFF);
    PutLe32(b, 0);
    // Tells the two bitmaps apart by size, 64 against 56 bytes. The one-bit bitmap has a
    // two-colour table, so its pixels start 8 bytes later.
    const std::uint32_t info = dib.size() == mono.size() ? 48 : 40;
    const std::uint32_t at = std::uint32_t(fixed), mask_at = at + std::uint32_t(dib.size());
    for (std::uint32_t v : {at, info, at + info, std::uint32_t(dib.size()) - info}) PutLe32(b, v);
    if (extra == 8) {  // the source's size
      PutLe32(b, 2);
      PutLe32(b, 2);
    } else if (extra == 28) {  // the mask
      // The mask follows the source bitmap. For MaskBlt, with 56 bytes of colour bitmap at 128, it
      // starts at 184 and its bits at 232.
      for (std::uint32_t v : {0u, 0u, 0u, mask_at, 48u, mask_at + 48, std::uint32_t(mono.size()) - 48}) PutLe32(b, v);
    }
    b.insert(b.end(), dib.begin(), dib.end());
    if (extra == 28) b.insert(b.end(), mono.begin(), mono.end());
    e.Raw(type, b);
  };
  blt(Emf::BitBlt, 0x008800C6, mono, 100, 0);          // SRCAND, a monochrome source
  blt(Emf::StretchBlt, 0x00660046, colour, 108, 8);    // SRCINVERT
  // For this record the raster operation field holds the transparent colour.
  blt(Emf::TransparentBlt, 0x0000FF, colour, 108, 8);  // red left out
  blt(Emf::MaskBlt, 0xAACC0020, colour, 128, 28);      // MAKEROP4(SRCCOPY, the destination)
  Bytes plg;
  // The three points are where the upper left, upper right and lower left corners of the source
  // go: (500, 0), (1000, 500) and (0, 500). The fourth corner follows as (500, 1000).
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 500u, 0u, 1000u, 500u, 0u, 500u, 0u, 0u, 2u, 2u}) PutLe32(plg, v);
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(plg, FloatBits(f));
  PutLe32(plg, 0xFFFFFF);
  PutLe32(plg, 0);
  // The fields before the bitmap take 132 bytes, and with the 8-byte head it starts at 140. Its
  // mask comes right after it, at 196.
  for (std::uint32_t v : {140u, 40u, 180u, std::uint32_t(colour.size()) - 40}) PutLe32(plg, v);
  const std::uint32_t mask_at = 140 + std::uint32_t(colour.size());
  for (std::uint32_t v : {0u, 0u, 0u, mask_at, 48u, mask_at + 48, std::uint32_t(mono.size()) - 48}) PutLe32(plg, v);
  plg.insert(plg.end(), colour.begin(), colour.end());
  plg.insert(plg.end(), mono.begin(), mono.end());
  e.Raw(Emf::PlgBlt, plg);
  Bytes band;  // SETDIBITSTODEVICE of scan line 1 of the 2 × 2 DIB: its upper row
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 700u, 700u, 0u, 0u, 2u, 2u, 76u, 40u, 116u, 8u, 0u, 1u, 1u}) PutLe32(band, v);
  // The header and one row, 40 + 8 = 48 bytes. The header still states a height of 2, while the
  // record's last two fields announce one scan line starting at 1.
  band.insert(band.end(), colour.begin(), colour.begin() + 48);
  e.Raw(Emf::SetDiBitsToDevice, band);
  Bytes font;
  for (std::uint32_t v : {1u, std::uint32_t(-100), 0u, 0u, 0u, 400u, 0u, 0u}) PutLe32(font, v);
  font.resize(4 + 92, 0);
  e.Raw(Emf::ExtCreateFontIndirectW, font);
  e.Record(Emf::SelectObject, {1});
  // Glyphs 43 and 76 (ETO_GLYPH_INDEX) with advances.
  e.Record(Emf::ExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 100, 800, 2, 76, 0x10, 0, 0, 0, 0, 80, 0x004C002B, 60, 60});
  // POLYTEXTOUTW of two strings; SMALLTEXTOUT of 8-bit characters without a rectangle.
  e.Record(Emf::PolyTextOutW, {0, 0, 0, 0,   1,   0, 0,   2, 100, 900, 2,   120, 0, 0,          0,
                               0, 0, 0, 300, 900, 1, 124, 4, 0,   0,   100, 100, 0, 0x00690048, 0x0000004B});
  // The characters take one byte each, so "Hyi" and a zero byte fill the last word.
  e.Record(Emf::SmallTextOut, {500, 900, 3, 0x300, 1, 0, 0, 0x00697948});
  // Text in a path bracket, its outlines filled.
  e.Record(Emf::BeginPath, {});
  // No advances here: their offset is 0 and the record ends after the string at 76.
  e.Record(Emf::ExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 100, 600, 2, 76, 0, 0, 0, 0, 0, 0, 0x00690048});
  e.Record(Emf::EndPath, {});
  e.Record(Emf::FillPath, {0, 0, 0, 0});
  return e.Finish(0, 0, 10000, 10000);
}

// A WMF with BITBLT and STRETCHBLT of device bitmaps (BITMAP16, 1 and 24 bits).
Bytes BlitsWmf() {
  using platform::test_support::Wmf;
  using platform::test_support::WmfBuilder;
  WmfBuilder w;
  Bytes bitblt;
  PutLe32(bitblt, 0x00660046);
  // Source y and x, height 4, width 16, destination y and x; then the bitmap's type, width 16,
  // height 4 and 2 bytes a row. The two bytes pushed next are its planes and bits per pixel.
  for (int v : {0, 0, 4, 16, 10, 10, 0, 16, 4, 2}) PutLe16(bitblt, unsigned(v));  // then BITMAP16's head
  bitblt.push_back(1);
  bitblt.push_back(1);
  for (unsigned row : {0xF00Fu, 0x0FF0u, 0x0FF0u, 0xF00Fu}) PutLe16(bitblt, row);
  w.Raw(Wmf::BitBlt, bitblt);
  Bytes stretch;
  PutLe32(stretch, 0x00CC0020);
  // Rows of a device bitmap are padded to 16 bits and not to 32, so two 24-bit pixels take 6 bytes
  // with no padding.
  for (int v : {2, 2, 0, 0, 80, 80, 100, 100, 0, 2, 2, 6}) PutLe16(stretch, unsigned(v));
  stretch.push_back(1);
  stretch.push_back(24);
  for (std::uint8_t b : {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}) stretch.push_back(b);
  w.Raw(Wmf::StretchBlt, stretch);
  w.Record(Wmf::BitBlt, {0x0009, 0x0055, 0, 0, 0, 50, 50, 0, 0});  // DSTINVERT, no bitmap
  Bytes band;                                                      // SETDIBTODEV of scan line 1 of a 2 × 2 DIB
  // Colour usage, one scan line starting at 1, the source origin, the size 2 by 2 and the
  // destination (150, 150). The bitmap below is cut to its header and one row.
  for (int v : {0, 1, 1, 0, 0, 2, 2, 150, 150}) PutLe16(band, unsigned(v));
  const Bytes dib = Dib2x2();
  band.insert(band.end(), dib.begin(), dib.begin() + 48);
  w.Raw(Wmf::SetDibToDev, band);
  return w.Finish(0, 0, 200, 200, 96, 4);
}

// A WMF of viewport and map-mode records, a palette and regions; saved with and without
// the placeable header (a plain WMF is framed by its first window).
Bytes PaletteAndRegionWmf() {
  using platform::test_support::Wmf;
  using platform::test_support::WmfBuilder;
  WmfBuilder w;
  w.Record(Wmf::SetMapMode, {8});
  w.Record(Wmf::SetWindowOrg, {0, 0});
  w.Record(Wmf::SetWindowExt, {200, 200});
  w.Record(Wmf::SetViewportOrg, {10, 10});
  w.Record(Wmf::SetViewportExt, {180, 180});
  w.Record(Wmf::OffsetViewportOrg, {-5, -5});
  w.Record(Wmf::ScaleViewportExt, {1, 1, 1, 1});
  // Palette 0 of three entries (red, green, blue); selected, set, animated, resized.
  w.Record(Wmf::CreatePalette, {0x300, 3, 0x00FF, 0, 0xFF00, 0, 0, 0x00FF});
  w.Record(Wmf::SelectPalette, {0});
  w.Record(Wmf::RealizePalette, {});
  // One entry from index 1 on: the words 0x8080, 0x0080 are the bytes 80 80 80 00, a grey in place
  // of green.
  w.Record(Wmf::SetPalEntries, {1, 1, 0x8080, 0x0080});
  w.Record(Wmf::AnimatePalette, {0, 1, 0x00FF, 0x00FF});
  // Grows the palette from three entries to five. Entry 2, the blue that brush 1 refers to, is
  // kept.
  w.Record(Wmf::ResizePalette, {5});
  w.Record(Wmf::CreateBrushIndirect, {0, 2, 0x0100, 0});  // brush 1: PALETTEINDEX(2)
  w.Record(Wmf::SelectObject, {1});
  // Region 2: two scans of one span each.
  w.Record(Wmf::CreateRegion, {0, 6, 0, 0, 0, 2, 2, 0, 0, 150, 150, 2, 0, 50, 0, 100, 2, 2, 60, 150, 50, 150, 2});
  // Region first, then brush. Both live in the same handle table as the palette in slot 0, so the
  // numbers depend on the order of creation.
  w.Record(Wmf::FillRegion, {2, 1});
  w.Record(Wmf::FrameRegion, {2, 1, 4, 4});
  w.Record(Wmf::InvertRegion, {2});
  w.Record(Wmf::PaintRegion, {2});
  w.Record(Wmf::SelectClipRegion, {2});
  w.Record(Wmf::Rectangle, {200, 200, 0, 0});
  // In mode 2 the y axis points up, so the ellipse below gets its bottom at -100 to lie under the
  // origin.
  w.Record(Wmf::SetMapMode, {2});
  w.Record(Wmf::Ellipse, {-100, 100, 0, 0});
  return w.Finish(0, 0, 200, 200, 96, 4);
}

// An EMF of palettes and region records.
Bytes PaletteAndRegionEmf() {
  using platform::test_support::Emf;
  using platform::test_support::EmfBuilder;
  EmfBuilder e;
  // The word after the object number packs the palette version 0x300 and the count of 2. Red and
  // green follow.
  e.Record(Emf::CreatePalette, {1, 0x300 | (2u << 16), 0x0000FF, 0x00FF00});
  e.Record(Emf::SelectPalette, {1});
  e.Record(Emf::SetPaletteEntries, {1, 1, 1, 0xFF0000});
  e.Record(Emf::ResizePalette, {1, 4});
  e.Record(Emf::RealizePalette, {});
  // The top byte 0x01 makes the colour a palette index; entry 1 has been set to blue by then.
  e.Record(Emf::CreateBrushIndirect, {2, 0, 0x01000001, 0});
  e.Record(Emf::SelectObject, {2});
  // Bounds, the RGNDATA's size, [brush, [width, height]], RGNDATA of two rectangles.
  const std::initializer_list<std::uint32_t> rgn = {32, 1, 2, 32, 0, 0, 0, 0, 0, 0, 400, 400, 600, 600, 1000, 1000};
  // Wraps a region record: empty bounds, 64 as the size of the region data, the fields particular
  // to the type, then the data itself, a 32-byte header and two rectangles of 16.
  auto region = [&](Emf type, std::initializer_list<std::uint32_t> fields) {
    Bytes body;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 64u}) PutLe32(body, v);
    for (std::uint32_t v : fields) PutLe32(body, v);
    for (std::uint32_t v : rgn) PutLe32(body, v);
    e.Raw(type, body);
  };
  region(Emf::FillRgn, {2});
  // The high bit marks a stock object, number 4, the black brush, so nothing has to be created for
  // it. SelectPalette below names the default palette in the same way.
  region(Emf::FrameRgn, {0x80000004, 20, 20});
  region(Emf::InvertRgn, {});
  region(Emf::PaintRgn, {});
  e.Record(Emf::SelectPalette, {0x8000000F});
  return e.Finish(0, 0, 10000, 10000);
}

void MetafileSeeds() {
  const Bytes palette_wmf = PaletteAndRegionWmf();
  Save("metafile", "palette_region.wmf", palette_wmf);
  // Dropping the 22 bytes of the placeable header leaves the same records as a plain WMF that
  // starts with its own header.
  Save("metafile", "plain.wmf", Bytes(palette_wmf.begin() + 22, palette_wmf.end()));
  Save("metafile", "palette_region.emf", PaletteAndRegionEmf());
  Save("metafile", "emfplus.emf", PlusEmf(false));
  Save("metafile", "emfplus_dual.emf", PlusEmf(true));
  Save("metafile", "drawing.wmf", DrawingWmf());
  Save("metafile", "drawing.emf", DrawingEmf());
  Save("metafile", "blits.wmf", BlitsWmf());
  Save("metafile", "blits.emf", BlitsEmf());
  // 1440 by 720 units at 1440 to the inch: 1 by half an inch.
  Save("metafile", "placeable.wmf", MakePlaceableWmf(0, 0, 1440, 720, 1440));
  Save("metafile", "placeable_neg.wmf", MakePlaceableWmf(-100, -50, 300, 250, 96));
  // A hundred by fifty pixels in the bounds, and a frame of 26.45 by 13.22 mm, which is nearly the
  // same size at 96 dots per inch.
  Save("metafile", "frame.emf", MakeEmf(0, 0, 99, 49, 0, 0, 2645, 1322));
  // The frame is empty, so the bounds are the one source of a size.
  Save("metafile", "bounds.emf", MakeEmf(10, 10, 40, 20, 0, 0, 0, 0));
}

// ---------------------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------------------

struct JpegRecipe {
  int width = 16;
  int height = 16;
  J_COLOR_SPACE in = JCS_RGB;
  int components = 3;
  bool progressive = false;
  bool arithmetic = false;
  bool optimize = false;
  int restart_rows = 0;
  // Ignored for single-component images. The other components keep a factor of 1, so 2 by 2 gives
  // 4:2:0, 2 by 1 gives 4:2:2 and 1 by 1 no subsampling.
  int h0 = 2, v0 = 2;  // sampling of the first component
  int quality = 75;
};

Bytes MakeJpeg(const JpegRecipe& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the program on a fatal error, so no return codes are checked
  // below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // libjpeg allocates the buffer and may replace it as it grows; `out` and `out_size` are final
  // only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = JDIMENSION(s.width);
  c.image_height = JDIMENSION(s.height);
  c.input_components = s.components;
  c.in_color_space = s.in;
  // Needs in_color_space, and fills in the tables, colour space and sampling factors. The recipe's
  // own choices must follow, or they would be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, s.quality, TRUE);
  // CMYK input is stored as YCCK. This call sets up the component table anew, so it has to precede
  // the sampling factors below.
  if (s.in == JCS_CMYK) jpeg_set_colorspace(&c, JCS_YCCK);
  if (s.components > 1) {
    c.comp_info[0].h_samp_factor = s.h0;
    c.comp_info[0].v_samp_factor = s.v0;
  }
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  c.optimize_coding = s.optimize ? TRUE : FALSE;
  c.restart_in_rows = s.restart_rows;
  // The scan script depends on the number of components and the colour space, so it is made after
  // both are settled.
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(std::size_t(s.width) * std::size_t(s.components));
  // next_scanline is advanced by jpeg_write_scanlines; it ends the loop and also varies the
  // pattern from row to row.
  while (c.next_scanline < c.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = JSAMPLE((i * 29 + c.next_scanline * 53) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  // Copied before the buffer is freed. jpeg_destroy_compress releases the compressor's own memory
  // but leaves this buffer to the caller.
  Bytes result(out, out + out_size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return result;
}

void JpegSeeds() {
  Save("jpeg", "rgb420.jpg", MakeJpeg({}));
  // Neither 13 nor 7 is a multiple of 8, so the blocks at the right and bottom edges are partly
  // filled.
  Save("jpeg", "rgb444_odd.jpg", MakeJpeg({.width = 13, .height = 7, .h0 = 1, .v0 = 1}));
  Save("jpeg", "rgb422.jpg", MakeJpeg({.width = 17, .height = 9, .h0 = 2, .v0 = 1}));
  Save("jpeg", "gray.jpg", MakeJpeg({.width = 9, .height = 11, .in = JCS_GRAYSCALE, .components = 1}));
  Save("jpeg", "gray_progressive.jpg",
       MakeJpeg({.width = 9, .height = 11, .in = JCS_GRAYSCALE, .components = 1, .progressive = true}));
  Save("jpeg", "progressive.jpg", MakeJpeg({.width = 24, .height = 20, .progressive = true}));
  Save("jpeg", "arithmetic.jpg", MakeJpeg({.width = 16, .height = 8, .arithmetic = true}));
  Save("jpeg", "arith_progressive.jpg", MakeJpeg({.width = 8, .height = 16, .progressive = true, .arithmetic = true}));
  Save("jpeg", "optimized.jpg", MakeJpeg({.width = 8, .height = 8, .optimize = true, .quality = 95}));
  Save("jpeg", "restart.jpg", MakeJpeg({.width = 32, .height = 32, .restart_rows = 1}));
  Save("jpeg", "cmyk.jpg", MakeJpeg({.width = 8, .height = 8, .in = JCS_CMYK, .components = 4, .h0 = 1, .v0 = 1}));
  Save("jpeg", "tiny.jpg", MakeJpeg({.width = 1, .height = 1, .h0 = 1, .v0 = 1}));
  // Half of the file is dropped, and with it the end marker and the rest of the coded data.
  Bytes cut = MakeJpeg({.width = 32, .height = 32});
  cut.resize(cut.size() / 2);
  Save("jpeg", "truncated.jpg", cut);
}

// ---------------------------------------------------------------------------------------
// Embedded preview: SOI, a 16-byte JFIF APP0, then APP13 at byte 20 holding the preview
// at `start` in the segment's copy (bytes from 24).
// ---------------------------------------------------------------------------------------

Bytes MakePreviewFile(const Bytes& preview, std::size_t start, unsigned length, bool swap_mark) {
  // Puts `preview` at index `start` of an APP13 segment's content. Index 0 is file byte 24, so
  // start 372 means byte 396. `length` must hold at least the 14 bytes of the identifier and, with
  // swap_mark, reach past start + 58.
  Bytes f = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  f.push_back(0xFF);
  f.push_back(0xED);
  BE16(f, length);
  Bytes copy(length, 0);
  const char* header = "Photoshop 3.0";
  // The extra byte copies the terminating zero, which belongs to the identifier.
  std::memcpy(copy.data(), header, std::strlen(header) + 1);
  // A preview too long for the segment is cut at its end; the copy does not grow.
  for (std::size_t i = 0; i < preview.size() && start + i < copy.size(); ++i) copy[start + i] = preview[i];
  // Overwrites bytes 57 and 58 of the preview, so it must come after the copy loop.
  if (swap_mark) {
    copy[start + 57] = 0x34;
    copy[start + 58] = 0x2E;
  }
  Append(f, copy);
  // The end marker follows at once: the outer file has no frame or scan, and the preview is its
  // only picture.
  const Bytes eoi = {0xFF, 0xD9};
  Append(f, eoi);
  return f;
}

void PreviewSeeds() {
  const Bytes colour = MakeJpeg({.width = 12, .height = 8});
  const Bytes grey = MakeJpeg({.width = 8, .height = 8, .in = JCS_GRAYSCALE, .components = 1});
  // The segment length that holds the whole preview, but at least 1024. The result must fit the
  // 16-bit length field.
  const auto fit = [](const Bytes& p, std::size_t start) {
    return unsigned(std::max<std::size_t>(1024, start + p.size()));
  };
  Save("preview", "colour.jpg", MakePreviewFile(colour, 372, fit(colour, 372), false));
  Save("preview", "colour_swap.jpg", MakePreviewFile(colour, 300, fit(colour, 300), true));
  // This seed and the next have the same preview one byte apart, at 699 and at 700.
  Save("preview", "grey.jpg", MakePreviewFile(grey, 699, fit(grey, 699), false));
  Save("preview", "too_late.jpg", MakePreviewFile(grey, 700, fit(grey, 700), false));
  // A length of 1000 lies below the minimum `fit` gives; a preview longer than 1000 - 372 = 628
  // bytes is cut as well.
  Save("preview", "short_segment.jpg", MakePreviewFile(grey, 372, 1000, false));
  Bytes cut = MakePreviewFile(colour, 372, fit(colour, 372), false);
  // Takes off the end marker and the last 98 bytes of the segment, whose length field still counts
  // them.
  cut.resize(cut.size() - 100);
  Save("preview", "cut.jpg", cut);
}

// Photoshop thumbnails wherever the APP13 segments hold them (nailgrab-cli --any-layout):
// image resources ("8BIM", id, padded Pascal name, size, padded data), the thumbnail's
// 28-byte header and its JPEG, spread over APP13 segments that each start with
// "Photoshop 3.0" and a zero byte.
Bytes Resource(unsigned id, const Bytes& data, const std::string& name = "") {
  Bytes r = {'8', 'B', 'I', 'M'};
  BE16(r, id);
  U8(r, unsigned(name.size()));
  r.insert(r.end(), name.begin(), name.end());
  // The name is padded together with its length byte, so an even name length needs the extra zero:
  // "" takes 2 bytes, "th" 4 and "IPTC" 6.
  if (name.size() % 2 == 0) U8(r, 0);
  BE32(r, std::uint32_t(data.size()));
  Append(r, data);
  // The padding byte is not counted in the size above, so a reader has to round the size up to
  // find the next resource.
  if (data.size() % 2) U8(r, 0);
  return r;
}

Bytes Thumbnail(const Bytes& jpeg, unsigned width, unsigned height) {
  Bytes d;
  // Row size of the decoded picture at 24 bits, padded to 32: 12 pixels give 36 bytes, and 8 rows
  // 288.
  const unsigned row = (width * 24 + 31) / 32 * 4;
  // Six big-endian words: the format (1 for JPEG), width, height, row size, total size and
  // compressed size. With the two 16-bit fields after them they make 28 bytes.
  for (const unsigned v : {1u, width, height, row, row * height, unsigned(jpeg.size())}) BE32(d, v);
  BE16(d, 24);
  BE16(d, 1);
  Append(d, jpeg);
  return d;
}

// Cuts `block` into pieces of `per_segment` bytes without regard to resource borders, one APP13
// segment each, and lets the `main` picture follow. per_segment must be above 0, or the loop would
// not advance, and at most 65519, so that n + 16 fits the length field.
Bytes PhotoshopFile(const Bytes& block, std::size_t per_segment, const Bytes& main) {
  Bytes f = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  for (std::size_t at = 0; at < block.size(); at += per_segment) {
    const std::size_t n = std::min(per_segment, block.size() - at);
    f.push_back(0xFF);
    f.push_back(0xED);
    // The length counts its own two bytes and the 14 of the identifier besides the piece of data.
    BE16(f, unsigned(n + 16));
    const char* id = "Photoshop 3.0";
    f.insert(f.end(), id, id + 14);
    f.insert(f.end(), block.begin() + std::ptrdiff_t(at), block.begin() + std::ptrdiff_t(at + n));
    if (at + n < block.size()) f.push_back(0xFF);  // a fill byte between the segments
  }
  // Skips the start marker of `main`, since the file already begins with one.
  f.insert(f.end(), main.begin() + 2, main.end());
  return f;
}

void PhotoshopSeeds() {
  const Bytes thumb = MakeJpeg({.width = 12, .height = 8});
  const Bytes main = MakeJpeg({.width = 16, .height = 16});
  // Two resources ahead of the thumbnail, 28 and 24 bytes long. The second has a name and an odd
  // data size, so both kinds of padding must be stepped over to reach the thumbnail.
  Bytes others = Resource(1005, Bytes(16, 1));
  Append(others, Resource(1028, Bytes(7, 2), "IPTC"));
  Bytes block = others;
  Append(block, Resource(1036, Thumbnail(thumb, 12, 8)));
  Save("preview", "ps_1036.jpg", PhotoshopFile(block, 65000, main));
  // With 50 bytes a segment the first cut falls two bytes before the end of the leading 52, and
  // the thumbnail is spread over many segments.
  Save("preview", "ps_split.jpg", PhotoshopFile(block, 50, main));
  Bytes old = others;
  Append(old, Resource(1033, Thumbnail(thumb, 12, 8), "th"));
  Save("preview", "ps_1033.jpg", PhotoshopFile(old, 65000, main));
  Bytes lying = block;
  // Four bytes of signature, two of id and two of empty name stand before the size field, so it is
  // at 52 + 8 = 60. A named resource, such as the "th" one, would have it further on.
  const std::size_t size_at = others.size() + 8;
  for (std::size_t i = 0; i < 4; ++i) lying[size_at + i] = 0xFF;
  Save("preview", "ps_huge_size.jpg", PhotoshopFile(lying, 65000, main));
  Bytes damaged = block;
  // The data starts 4 bytes after the size field, and the compressed size fills its bytes 20 to
  // 23. Flipping the lowest bit makes it wrong by one, while the resource size stays right.
  damaged[size_at + 4 + 23] ^= 1;  // the compressed size's last byte
  Save("preview", "ps_compressed_size.jpg", PhotoshopFile(damaged, 65000, main));
}

void StrToIntSeeds() {
  // Files are named s0, s1 and so on by position, so a string put in the middle of the list
  // renames those after it.
  int n = 0;
  for (const char* s : {"0", "123", "-2147483648", "2147483647", "+7", "  42", "$FF", "0x7fffffff", "-$80000000",
                        "0XABCDEF", "$FFFFFFFF", "", " ", "-", "0x", "12a", "99999999999"}) {
    // The text is saved without a terminating zero; the empty string gives an empty file.
    const std::string text(s);
    Save("strtoint", "s" + std::to_string(n++), Bytes(text.begin(), text.end()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seedgen OUTDIR\n";
    return 2;
  }
  // Must come before the seed functions, which write through Save below this folder. Files of the
  // same name are overwritten, others in the folder are left as they are.
  g_out = argv[1];
  BmpSeeds();
  IconSeeds();
  MetafileSeeds();
  JpegSeeds();
  PreviewSeeds();
  PhotoshopSeeds();
  StrToIntSeeds();
  return 0;
}
