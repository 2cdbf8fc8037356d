#include "platform/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/byte_order.h"
#include "platform/dib.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace platform {

namespace {

[[noreturn]] void Invalid(const std::string& why) { throw InvalidGraphicError("Bitmap image is not valid: " + why); }

constexpr std::uint32_t kBiRgb = kDibRgb, kBiBitfields = kDibBitfields;

// Everything that the header reading takes lies in the file's first kHeadBytes: the file
// header, the largest information header, the bit masks after an INFO header and a full
// table of 256 colours (a larger table is cut to what 8 bits can index).
constexpr std::size_t kHeadBytes = 14 + 124 + 16 + 256 * 4;

std::size_t FileRowBytes(std::int64_t width, int bpp) { return std::size_t((width * bpp + 31) / 32) * 4; }

// A BMP file's header: the 14-byte file header, then the BITMAPINFO.
struct Header {
  DibInfo dib;
  std::uint64_t bits_offset = 0;
  std::uint64_t bits_length = 0;  // how many bytes from bits_offset the pixel decoding takes
};

// Validates the file header, then reads the BITMAPINFO, which may reach up to the pixel
// data. `head` holds the file's first min(size, kHeadBytes) bytes or more (a probe may
// give fewer, but at least 18: what is not there is refused); every check of what the
// header claims is made against the whole file's size.
//
// Some writers leave out the padding of the last row but count it in the file size and
// image size fields: those may claim as many bytes more than the file has as the last
// row's padding lacks, and no more.
Header ParseHeader(std::span<const std::uint8_t> head, std::uint64_t size) {
  const std::uint8_t* b = head.data();
  assert(head.size() >= std::min<std::uint64_t>(size, 18));
  if (size < 18) Invalid("the file is too short for a bitmap header");
  if (b[0] != 'B' || b[1] != 'M') Invalid("the file does not begin with \"BM\"");
  const std::uint32_t file_size = GetLe32(b + 2);
  const std::uint32_t bits_offset = GetLe32(b + 10);
  if (bits_offset > size) Invalid("the pixel data begins past the end of the file");
  if (bits_offset < 18) Invalid("the pixel data begins inside the header");
  Header hd;
  hd.dib = ReadDibInfo(head.subspan(14), bits_offset - 14);
  hd.bits_offset = bits_offset;
  // Uncompressed pixels that are not all there are refused here, before the bitmap is
  // made, and the probe knows it.
  if (!hd.dib.IsRle() && size - bits_offset < hd.dib.UnpaddedDataBytes())
    Invalid("the pixel data runs past the end of the file");
  const std::uint64_t claimable = size + hd.dib.MissingPadding(size - bits_offset);
  if (file_size > claimable) Invalid("the file is shorter than its header says");
  if (hd.dib.image_size != 0 && std::uint64_t(bits_offset) + hd.dib.image_size > claimable)
    Invalid("the image size field points past the end of the file");
  hd.bits_length = hd.dib.DataBytes(size - bits_offset);
  return hd;
}

}  // namespace

TBitmap ReadBmp(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return TBitmap();
  const Header hd = ParseHeader(bytes, bytes.size());
  return DecodeDib(hd.dib, bytes.subspan(std::size_t(hd.bits_offset), std::size_t(hd.bits_length))).bitmap;
}

DecodeProbe ProbeBmp(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  DecodeProbe p;
  if (file_size == 0) {
    p.verdict = DecodeProbe::Verdict::Decodes;
    return p;
  }
  // With fewer bytes than the loader reads first, a refusal may come from what is missing.
  const bool whole_head = head.size() >= std::min<std::uint64_t>(file_size, kHeadBytes);
  if (head.size() < std::min<std::uint64_t>(file_size, 18)) return p;  // Unknown
  try {
    const Header hd = ParseHeader(head, file_size);
    p.verdict = DecodeProbe::Verdict::Decodes;
    p.width = hd.dib.width;
    p.height = hd.dib.height;
    p.format = hd.dib.format;
    // LoadBmpFile holds the bitmap and a piece of the pixel data on each thread.
    const std::uint64_t data = std::min<std::uint64_t>(
        hd.bits_length, std::uint64_t(WorkerThreads() + 1) * (kDibReadPieceBytes + hd.dib.RowBytes()));
    p.memory_bytes = data + hd.dib.BitmapBytes();
  } catch (const InvalidGraphicError&) {
    if (whole_head) p.verdict = DecodeProbe::Verdict::Refused;
  }
  return p;
}

namespace {

// The largest colour index a paletted bitmap uses.
unsigned MaxIndex(const TBitmap& bmp) {
  const int w = bmp.Width(), bpp = BitsPerPixel(bmp.PixelFormat());
  unsigned top = 0;
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* s = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const unsigned idx = bpp == 8   ? s[x]
                           : bpp == 4 ? ((x & 1) ? (s[x >> 1] & 0x0Fu) : unsigned(s[x >> 1] >> 4))
                                      : (s[x >> 3] >> (7 - (x & 7))) & 1u;
      top = std::max(top, idx);
    }
  }
  return top;
}

// A file being saved is handed to the file writer in pieces of about this size.
constexpr std::size_t kSaveChunkBytes = std::size_t(1) << 20;

// A paletted format's colour table: `palette` cut to what the bit count can index.
std::vector<TRGBQuad> TableFor(TPixelFormat pf, const std::vector<TRGBQuad>& palette) {
  if (!IsPaletted(pf)) return {};
  const std::size_t full = std::size_t(1) << BitsPerPixel(pf);
  return {palette.begin(), palette.begin() + std::ptrdiff_t(std::min(full, palette.size()))};
}

// The file header, the 40-byte info header, the 565 masks of pf16bit and the colour table.
std::size_t HeaderBytes(TPixelFormat pf, std::size_t table_entries) {
  return 14 + 40 + (pf == TPixelFormat::pf16bit ? 12 : 0) + 4 * table_entries;
}

// Appends the header of a w × h file of `pf` with colour table `table` to `out`.
void AppendHeader(std::vector<std::uint8_t>& out, int w, int h, TPixelFormat pf, const std::vector<TRGBQuad>& table) {
  const int bpp = BitsPerPixel(pf);  // pf15bit and pf16bit: 16; pfDevice: 32
  const bool bitfields = pf == TPixelFormat::pf16bit;
  const std::size_t header = HeaderBytes(pf, table.size());
  const std::uint64_t image = std::uint64_t(FileRowBytes(w, bpp)) * std::uint64_t(h);
  const std::uint64_t total = header + image;
  // kMaxPixels × 4 bytes stays far below the 4 GiB that the size fields can hold.
  assert(total <= std::numeric_limits<std::uint32_t>::max());
  [[maybe_unused]] const std::size_t start = out.size();
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, std::uint32_t(total));
  PutLe32(out, 0);  // reserved
  PutLe32(out, std::uint32_t(header));
  PutLe32(out, 40);
  PutLe32(out, std::uint32_t(w));
  PutLe32(out, std::uint32_t(h));
  PutLe16(out, 1);  // planes
  PutLe16(out, unsigned(bpp));
  PutLe32(out, bitfields ? kBiBitfields : kBiRgb);
  PutLe32(out, std::uint32_t(image));
  PutLe32(out, 0);  // horizontal and vertical density: unknown
  PutLe32(out, 0);
  PutLe32(out, std::uint32_t(table.size()));
  PutLe32(out, 0);  // important colours: all
  if (bitfields) {
    PutLe32(out, 0xF800);
    PutLe32(out, 0x07E0);
    PutLe32(out, 0x001F);
  }
  for (const TRGBQuad& q : table) {
    out.push_back(q.blue);
    out.push_back(q.green);
    out.push_back(q.red);
    out.push_back(0);
  }
  assert(out.size() - start == header);
}

// The BMP file of a non-empty bitmap. Without a sink, `out` receives the whole file;
// with one, `out` is a buffer handed to the sink and emptied whenever it holds a chunk,
// and at the end, so that saving a large picture takes no second copy of it.
void EmitBmp(const TBitmap& bmp, std::vector<std::uint8_t>& out, const ByteSink* sink) {
  const TPixelFormat pf = bmp.PixelFormat();
  const int w = bmp.Width(), h = bmp.Height();
  const int bpp = BitsPerPixel(pf);  // pf15bit and pf16bit: 16; pfDevice: 32

  // The colour table, padded with black when pixels use indexes beyond it (they show
  // black, and a table must name every index used).
  std::vector<TRGBQuad> table = TableFor(pf, bmp.Palette());
  if (IsPaletted(pf)) {
    const std::size_t needed = std::size_t(MaxIndex(bmp)) + 1;
    if (table.size() < needed) table.resize(needed);
  }

  const std::size_t stride = FileRowBytes(w, bpp);
  const std::size_t used = (std::size_t(w) * std::size_t(bpp) + 7) / 8;
  const std::size_t header = HeaderBytes(pf, table.size());
  const std::uint64_t total = header + std::uint64_t(stride) * std::uint64_t(h);
  const std::size_t capacity = sink ? std::max(header, kSaveChunkBytes) + stride : std::size_t(total);
  try {
    out.reserve(capacity);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("Out of memory: cannot allocate " + std::to_string(capacity) + " bytes for a BMP file");
  }
  AdviseHugePages(out.data(), out.capacity());
  AppendHeader(out, w, h, pf, table);

  // Rows bottom-up; the bits of a partial last byte past the width, and the padding, are 0.
  const std::size_t pad = stride - used;
  const int tail_bits = int((std::size_t(w) * std::size_t(bpp)) % 8);
  const std::uint8_t tail_mask = std::uint8_t(0xFF00 >> tail_bits);
  for (int y = h - 1; y >= 0; --y) {
    const std::uint8_t* row = bmp.ScanLine(y);
    out.insert(out.end(), row, row + used);
    if (tail_bits) out.back() &= tail_mask;
    out.insert(out.end(), pad, std::uint8_t(0));
    if (sink && (out.size() >= kSaveChunkBytes || y == 0)) {
      (*sink)(out);
      out.clear();
    }
  }
}

}  // namespace

std::vector<std::uint8_t> BmpHeader(int width, int height, TPixelFormat format, const std::vector<TRGBQuad>& palette) {
  std::vector<std::uint8_t> out;
  AppendHeader(out, width, height, format, TableFor(format, palette));
  return out;
}

std::size_t BmpRowBytes(int width, TPixelFormat format) { return FileRowBytes(width, BitsPerPixel(format)); }

std::vector<std::uint8_t> WriteBmp(const TBitmap& bmp) {
  std::vector<std::uint8_t> out;
  if (bmp.Width() > 0 && bmp.Height() > 0) EmitBmp(bmp, out, nullptr);
  return out;
}

TBitmap LoadBmpFile(const std::filesystem::path& path) {
  // The header first, then only the pixel data it announces: a file that is no BMP, or
  // one followed by gigabytes of anything, costs a few kilobytes to refuse or read.
  const InputFile file(path);
  if (file.Size() == 0) return TBitmap();
  const std::vector<std::uint8_t> head = file.Read(0, std::size_t(std::min<std::uint64_t>(file.Size(), kHeadBytes)));
  const Header hd = ParseHeader(head, file.Size());
  const DibDataReader read = [&](std::uint8_t* buffer, std::size_t n, std::uint64_t offset) {
    return file.ReadAt(buffer, n, hd.bits_offset + offset);
  };
  return DecodeDib(hd.dib, read, hd.bits_length).bitmap;
}

void SaveBmpFile(const TBitmap& bmp, const std::filesystem::path& path) {
  WriteFileAtomicallyInPieces(path, [&](const ByteSink& sink) {
    if (bmp.Width() <= 0 || bmp.Height() <= 0) return;  // an empty bitmap: a file of 0 bytes
    std::vector<std::uint8_t> buffer;
    EmitBmp(bmp, buffer, &sink);
  });
}

void TBitmap::LoadFromFile(const std::filesystem::path& path) { *this = LoadBmpFile(path); }

void TBitmap::SaveToFile(const std::filesystem::path& path) const { SaveBmpFile(*this, path); }

}  // namespace platform
