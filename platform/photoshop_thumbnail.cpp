#include "platform/photoshop_thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"
#include "platform/errors.h"

namespace platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kPhotoshopIdentifier{"Photoshop 3.0\0", 14};
constexpr std::string_view kResourceSignature = "8BIM";
constexpr std::size_t kThumbnailHeaderBytes = 28;
constexpr std::uint32_t kJpegFormat = 1;
constexpr std::uint32_t kRawFormat = 0;

constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kApp13 = 0xED;

bool StandsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

/// The resource blocks of the file's APP13 segments, in file order, walked as the header
/// says. A segment is read only when it is an APP13; of the others only the four bytes of
/// marker and length are.
std::vector<Bytes> ReadResourceBlocks(const InputFile& file, const PhotoshopThumbnailLimits& limits) {
  std::vector<Bytes> blocks;
  std::uint8_t soi[2];
  if (file.ReadAt(soi, sizeof soi, 0) < sizeof soi || soi[0] != 0xFF || soi[1] != 0xD8) return blocks;

  std::uint64_t at = 2;
  std::size_t gathered = 0;
  bool in_block = false;  // the segment before was a Photoshop APP13
  for (std::size_t step = 0; step < limits.walk_steps; ++step) {
    std::uint8_t head[4];
    const std::size_t got = file.ReadAt(head, sizeof head, at);
    if (got < 2 || head[0] != 0xFF) break;
    const std::uint8_t marker = head[1];
    if (marker == 0xFF) {  // a fill byte: the marker follows
      ++at;
      continue;
    }
    if (marker == kSos || marker == kEoi || marker == 0x00) break;
    if (StandsAlone(marker)) {
      at += 2;
      in_block = false;
      continue;
    }
    if (got < sizeof head) break;
    const unsigned length = GetBe16(head + 2);
    if (length < 2 || length > file.Size() - at - 2) break;
    const std::uint64_t payload_at = at + 4;
    const std::size_t payload = length - 2;
    at += 2 + length;

    char identifier[kPhotoshopIdentifier.size()];
    const bool photoshop =
        marker == kApp13 && payload >= sizeof identifier &&
        file.ReadAt(reinterpret_cast<std::uint8_t*>(identifier), sizeof identifier, payload_at) == sizeof identifier &&
        std::string_view(identifier, sizeof identifier) == kPhotoshopIdentifier;
    if (!photoshop) {
      in_block = false;
      continue;
    }
    if (!in_block) blocks.emplace_back();
    in_block = true;
    // Past the cap nothing more is read: a resource running past it stays unfound.
    const std::size_t take = std::min(payload - sizeof identifier, limits.block_bytes - gathered);
    Bytes& block = blocks.back();
    const std::size_t old_size = block.size();
    // Grown by doubling as usual, but never beyond the cap, which bounds the block's size.
    if (block.capacity() < old_size + take) {
      block.reserve(std::min(limits.block_bytes, std::max(old_size + take, 2 * block.capacity())));
    }
    block.resize(old_size + take);
    if (file.ReadAt(block.data() + old_size, take, payload_at + sizeof identifier) < take) {
      block.resize(old_size);  // the file shrank under us: what it holds now ends the walk
      break;
    }
    gathered += take;
    if (gathered == limits.block_bytes) break;
  }
  return blocks;
}

struct Resource {
  unsigned id = 0;
  std::span<const std::uint8_t> data;
};

/// The first resource with id `id` in the block, walked as the header says.
std::optional<Resource> FindResource(std::span<const std::uint8_t> block, unsigned id) {
  const BeReader r(block);
  // Each resource moves `at` on by at least 12 bytes, so the walk ends within the block.
  for (std::size_t at = 0; r.Has(at, kResourceSignature.size());) {
    if (std::memcmp(block.data() + at, kResourceSignature.data(), kResourceSignature.size()) != 0) break;
    std::uint16_t resource_id = 0;
    std::uint8_t name_length = 0;
    if (!r.U16(at + 4, resource_id) || !r.U8(at + 6, name_length)) break;
    // The length byte and the name, padded to an even count.
    const std::size_t size_at = at + 6 + ((std::size_t(name_length) + 2) & ~std::size_t(1));
    std::uint32_t size = 0;
    if (!r.U32(size_at, size) || !r.Has(size_at + 4, size)) break;
    if (resource_id == id) return Resource{id, block.subspan(size_at + 4, size)};
    at = size_at + 4 + size + (size & 1);
  }
  return std::nullopt;
}

[[noreturn]] void ThrowInvalid(const Resource& resource, const std::string& why) {
  throw InvalidGraphicError("Photoshop thumbnail (resource " + std::to_string(resource.id) + ") is not valid: " + why);
}

/// The thumbnail's JPEG data after its header has been checked, with its JPEG header read.
PhotoshopThumbnail ReadThumbnail(const Resource& resource) {
  const BeReader r(resource.data);
  std::uint32_t format = 0, width = 0, height = 0, row_bytes = 0, total = 0, compressed = 0;
  std::uint16_t bits = 0, planes = 0;
  if (!(r.U32(0, format) && r.U32(4, width) && r.U32(8, height) && r.U32(12, row_bytes) && r.U32(16, total) &&
        r.U32(20, compressed) && r.U16(24, bits) && r.U16(26, planes))) {
    ThrowInvalid(resource, "it holds " + std::to_string(resource.data.size()) + " bytes, fewer than its " +
                               std::to_string(kThumbnailHeaderBytes) + "-byte header");
  }
  if (format == kRawFormat) ThrowInvalid(resource, "raw pixels (format 0) are not read, only JPEG data (format 1)");
  if (format != kJpegFormat) ThrowInvalid(resource, "format " + std::to_string(format) + " is unknown");
  if (bits != 24 || planes != 1) {
    ThrowInvalid(resource,
                 std::to_string(bits) + " bits per pixel in " + std::to_string(planes) + " planes (24 in 1 expected)");
  }
  if (width == 0 || height == 0) {
    ThrowInvalid(resource, "its size is " + std::to_string(width) + " x " + std::to_string(height));
  }
  const std::uint64_t padded_row = (std::uint64_t(width) * 24 + 31) / 32 * 4;
  if (row_bytes != padded_row) {
    ThrowInvalid(resource, "row bytes " + std::to_string(row_bytes) + " for a width of " + std::to_string(width) +
                               " (" + std::to_string(padded_row) + " expected)");
  }
  if (total != padded_row * height) {
    ThrowInvalid(resource,
                 "total size " + std::to_string(total) + " (" + std::to_string(padded_row * height) + " expected)");
  }
  const std::size_t follow = resource.data.size() - kThumbnailHeaderBytes;
  if (compressed != follow) {
    ThrowInvalid(resource, "compressed size " + std::to_string(compressed) + ", but " + std::to_string(follow) +
                               " bytes follow the header");
  }

  PhotoshopThumbnail preview;
  preview.jpeg.assign(resource.data.begin() + kThumbnailHeaderBytes, resource.data.end());
  preview.swap = resource.id == kPhotoshopOldThumbnailResource;
  const JpegHeader jpeg = ReadJpegHeader(preview.jpeg);
  if (std::uint64_t(jpeg.width) != width || std::uint64_t(jpeg.height) != height) {
    ThrowInvalid(resource, "its JPEG picture is " + std::to_string(jpeg.width) + " x " + std::to_string(jpeg.height) +
                               ", its header says " + std::to_string(width) + " x " + std::to_string(height));
  }
  preview.probe = ProbeJpeg(preview.jpeg, preview.jpeg.size());
  return preview;
}

}  // namespace

std::optional<PhotoshopThumbnail> FindPhotoshopThumbnail(const InputFile& file,
                                                         const PhotoshopThumbnailLimits& limits) {
  const std::vector<Bytes> blocks = ReadResourceBlocks(file, limits);
  for (const unsigned id : {kPhotoshopThumbnailResource, kPhotoshopOldThumbnailResource}) {
    for (const Bytes& block : blocks) {
      if (const std::optional<Resource> found = FindResource(block, id)) return ReadThumbnail(*found);
    }
  }
  return std::nullopt;
}

}  // namespace platform
