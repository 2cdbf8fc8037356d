/*
 * Builds JPEG test files in memory and supplies the means to judge what is read back from them.
 * One path lays an encoded picture into a PreviewFile at a chosen copy offset, and ExpectedPreview
 * then decodes the same bytes for SamePixels to compare. The other path nests its results:
 * ThumbnailData wraps a JPEG, ImageResource wraps that, PhotoshopSegments cuts the block into
 * segments and JpegFileWith joins them to a picture. RunCommand and ReadPnm bring in outside
 * programs and their pictures. Apart from PreviewFile's own settings no state is kept between
 * calls.
 */
#include "platform/testing/preview_files.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/byte_order.h"
#include "platform/jpeg.h"
#include "platform/testing/jpeg_writer.h"

namespace platform::test_support {

namespace {

// The same arguments give the same byte on every run, since unsigned arithmetic wraps in a defined
// way.
std::uint8_t Hash(int x, int y, unsigned seed, int channel) {
  std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du ^
                    std::uint32_t(channel) * 0x27D4EB2Fu;
  // The low byte of a product depends only on the low bytes of its factors, so the shifts bring
  // high bits down; without them the noise would repeat every 256 pixels.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return std::uint8_t(h);
}

std::uint8_t Sample(const JpegRecipe& s, int x, int y, int channel) {
  if (s.noise) return Hash(x, y, s.seed, channel);
  // Smooth, and different in every channel so a red/blue exchange shows.
  switch (channel) {
    case 0:
      // At width 8 this runs from 40 at x = 0 to 240 at x = 7. The max keeps a one-pixel width
      // from dividing by zero.
      return std::uint8_t(40 + 200 * x / std::max(1, s.width - 1));
    case 1:
      return std::uint8_t(30 + 150 * y / std::max(1, s.height - 1));
    default:
      return std::uint8_t(220 - 180 * (x + y) / std::max(1, s.width + s.height - 2));
  }
}

}  // namespace

Bytes EncodeJpeg(const JpegRecipe& recipe) {
  const int comps = recipe.grey ? 1 : 3;
  const std::string comment(60, 'n');
  Bytes result = test_support::EncodeJpeg(
      recipe.width, recipe.height, comps,
      [&](int y, std::uint8_t* row) {
        for (int x = 0; x < recipe.width; ++x) {
          // A grey picture takes channel 1, so its smooth pattern varies with y alone.
          for (int c = 0; c < comps; ++c) row[std::size_t(x * comps + c)] = Sample(recipe, x, y, recipe.grey ? 1 : c);
        }
      },
      {.quality = recipe.quality, .optimize_coding = true, .jfif_header = false, .comment = comment.c_str()});
  // FF D8 fills offsets 0 and 1, the comment's marker 2 and 3 and its length 4 and 5, so 60
  // characters end at offset 65. A segment written ahead of the comment would shift that text, and
  // this check stops it.
  if (result.size() < 66 || result[2] != 0xFF || result[3] != 0xFE) throw std::logic_error("unexpected JPEG layout");
  return result;
}

PreviewFile::PreviewFile(unsigned length)
    : head_{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
            0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00},
      length_(length),
      body_(length) {}

PreviewFile& PreviewFile::Head(const Bytes& twenty) {
  // Any other size would move the marker away from offset 20 and the length away from 22.
  if (twenty.size() != 20) throw std::logic_error("the head is 20 bytes");
  head_ = twenty;
  return *this;
}

PreviewFile& PreviewFile::Marker(std::uint8_t b20, std::uint8_t b21) {
  b20_ = b20;
  b21_ = b21;
  return *this;
}

PreviewFile& PreviewFile::Place(std::size_t offset, const Bytes& bytes) {
  // The body only grows, with zeros in any gap, and the length field keeps the constructor's
  // value: with length 100, four bytes at offset 98 make a body of 102 and the field still says
  // 100.
  if (body_.size() < offset + bytes.size()) body_.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), body_.begin() + std::ptrdiff_t(offset));
  return *this;
}

PreviewFile& PreviewFile::Tail(std::size_t n) {
  tail_ = n;
  return *this;
}

PreviewFile& PreviewFile::Truncate(std::size_t size) {
  truncate_ = size;
  return *this;
}

// Leaves the fixture unchanged, so one object can be built, altered and built again.
Bytes PreviewFile::Build() const {
  Bytes file = head_;
  file.push_back(b20_);
  file.push_back(b21_);
  file.push_back(std::uint8_t(length_ >> 8));
  file.push_back(std::uint8_t(length_));
  file.insert(file.end(), body_.begin(), body_.end());
  file.resize(file.size() + tail_);
  // Comes last, so the cut counts the tail too. A size of 0 is a real cut to an empty file, and a
  // size beyond the end pads with zeros.
  if (truncate_) file.resize(*truncate_);
  return file;
}

Bytes ImageResource(unsigned id, const Bytes& data, const std::string& name, bool pad) {
  Bytes r = {'8', 'B', 'I', 'M'};
  PutBe16(r, id);
  r.push_back(std::uint8_t(name.size()));
  r.insert(r.end(), name.begin(), name.end());
  // The length byte counts towards the parity, so an even name needs the zero; an empty name
  // becomes two zero bytes.
  if (name.size() % 2 == 0) r.push_back(0);
  PutBe32(r, std::uint32_t(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  if (pad && data.size() % 2 == 1) r.push_back(0);
  return r;
}

Bytes ThumbnailData(const Bytes& jpeg, std::uint32_t width, std::uint32_t height, const ThumbnailFields& fields) {
  // Width 10 needs 30 bytes, and (240 + 31) / 32 * 4 gives 32. A row size set by the fixture also
  // feeds the default total below.
  const std::uint32_t row_bytes = fields.row_bytes.value_or((width * 24 + 31) / 32 * 4);
  Bytes d;
  PutBe32(d, fields.format);
  PutBe32(d, width);
  PutBe32(d, height);
  PutBe32(d, row_bytes);
  PutBe32(d, fields.total.value_or(row_bytes * height));
  PutBe32(d, fields.compressed.value_or(std::uint32_t(jpeg.size())));
  PutBe16(d, fields.bits);
  PutBe16(d, fields.planes);
  d.insert(d.end(), jpeg.begin(), jpeg.end());
  return d;
}

Bytes Segment(std::uint8_t marker, const Bytes& payload, std::optional<unsigned> length) {
  Bytes s = {0xFF, marker};
  // The length counts its own two bytes. A given length changes this field alone, never the
  // payload written.
  PutBe16(s, length.value_or(unsigned(payload.size() + 2)));
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// The default of 65519 plus the 14 identifier bytes and the 2 length bytes makes 65535, the
// largest 16-bit length. per_segment must be at least 1, or the loop would not advance.
Bytes PhotoshopSegments(const Bytes& block, std::size_t per_segment) {
  // The explicit count keeps the closing zero byte, at which a plain literal would end.
  static const std::string identifier("Photoshop 3.0\0", 14);
  Bytes out;
  std::size_t at = 0;
  // Runs once even for an empty block, giving a segment that holds just the identifier.
  do {
    const std::size_t n = std::min(per_segment, block.size() - at);
    Bytes payload(identifier.begin(), identifier.end());
    payload.insert(payload.end(), block.begin() + std::ptrdiff_t(at), block.begin() + std::ptrdiff_t(at + n));
    const Bytes segment = Segment(0xED, payload);
    out.insert(out.end(), segment.begin(), segment.end());
    at += n;
  } while (at < block.size());
  return out;
}

Bytes JpegFileWith(const std::vector<Bytes>& segments, const Bytes& picture) {
  if (picture.size() < 2 || picture[0] != 0xFF || picture[1] != 0xD8) throw std::logic_error("no JPEG picture");
  Bytes file = {0xFF, 0xD8};
  for (const Bytes& s : segments) file.insert(file.end(), s.begin(), s.end());
  file.insert(file.end(), picture.begin() + 2, picture.end());
  return file;
}

platform::TBitmap ExpectedPreview(const Bytes& file, std::size_t start, bool swapped) {
  // Offsets 22 and 23 are where PreviewFile::Build puts the length, and the copy starts at 24. The
  // file must hold the whole copy, and start must not exceed length.
  const std::size_t length = std::size_t(file.at(22)) << 8 | file.at(23);
  const std::span<const std::uint8_t> preview(file.data() + 24 + start, length - start);
  platform::TBitmap bmp = platform::DecodeJpeg(preview);
  if (swapped) {
    for (int y = 0; y < bmp.Height(); ++y) {
      for (int x = 0; x < bmp.Width(); ++x) {
        const platform::TColor c = bmp.GetPixel(x, y);
        bmp.SetPixel(x, y, platform::RGB(platform::GetBValue(c), platform::GetGValue(c), platform::GetRValue(c)));
      }
    }
  }
  return bmp;
}

bool SamePixels(const platform::TBitmap& a, const platform::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
      a.Palette() != b.Palette()) {
    return false;
  }
  // Rounds up to whole bytes: 10 pixels at 1 bit take 2. Row padding after them is left out of the
  // comparison.
  const std::size_t visible = (std::size_t(a.Width()) * std::size_t(platform::BitsPerPixel(a.PixelFormat())) + 7) / 8;
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), visible) != 0) return false;
  }
  return true;
}

bool HaveTool(const std::string& name) { return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0; }

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // system returns a wait status, not an exit code; a shell ended by a signal has no exit code and
  // gives -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

platform::TBitmap ReadPnm(const Bytes& bytes) {
  std::size_t pos = 0;
  // Returns the next header word, or an empty string at the end of the data, on which stoi throws.
  auto token = [&]() {
    for (;;) {
      while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
      if (pos < bytes.size() && bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
        // The newline is left in place; the next pass skips it as white space and can meet another
        // comment.
        continue;
      }
      break;
    }
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t += char(bytes[pos++]);
    return t;
  };
  const std::string magic = token();
  const int width = std::stoi(token());
  const int height = std::stoi(token());
  const int maxval = std::stoi(token());
  // Skipping more would eat samples, as a first sample of 10 looks like a newline.
  ++pos;  // the single white-space byte before the samples
  if ((magic != "P5" && magic != "P6") || maxval != 255) throw std::runtime_error("unsupported PNM");
  const int comps = magic == "P6" ? 3 : 1;
  if (bytes.size() < pos + std::size_t(width) * std::size_t(height) * std::size_t(comps)) {
    throw std::runtime_error("short PNM");
  }
  platform::TBitmap bmp(width, height, platform::TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p =
          bytes.data() + pos + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(comps);
      bmp.SetPixel(x, y, comps == 3 ? platform::RGB(p[0], p[1], p[2]) : platform::RGB(p[0], p[0], p[0]));
    }
  }
  return bmp;
}

}  // namespace platform::test_support
