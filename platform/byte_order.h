#pragma once
/// Integers in byte buffers: the one place that reads and writes them, for every file
/// format of the picture layer, the fuzz targets and the fixtures that tests build.
/// Little-endian (least significant byte first): BMP, ICO, WMF, EMF. Big-endian (most
/// significant byte first): JPEG's marker segments and the Photoshop image resources that
/// APP13 segments hold.
///
/// The readers take a pointer the caller has already checked: `at + 2` or `at + 4` bytes
/// must lie inside the buffer. `LeReader` and `BeReader` are the checked forms for walking
/// records.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

inline std::uint16_t GetLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::int16_t GetLeI16(const std::uint8_t* p) { return std::int16_t(GetLe16(p)); }
inline std::int32_t GetLeI32(const std::uint8_t* p) { return std::int32_t(GetLe32(p)); }
/// Big-endian, most significant byte first.
inline std::uint16_t GetBe16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t GetBe32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

/// Appends `v` to `out`, least significant byte first.
inline void PutLe16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
inline void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
/// Appends `v` to `out`, most significant byte first.
inline void PutBe16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

/// Stores `v` at `p`, least significant byte first.
inline void StoreLe16(std::uint8_t* p, unsigned v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

enum class ByteOrder { kLittle, kBig };

/// A bounds-checked view for reading fields at offsets, in one byte order: every read of a
/// field that does not lie wholly inside the bytes returns false (and leaves the value as
/// it was), so a reader can check one condition per record instead of one per field.
template <ByteOrder kOrder>
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  /// Whether `count` bytes from `at` lie inside the buffer (no overflow for any inputs).
  bool Has(std::size_t at, std::size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

  bool U8(std::size_t at, std::uint8_t& v) const {
    if (!Has(at, 1)) return false;
    v = bytes_[at];
    return true;
  }
  bool U16(std::size_t at, std::uint16_t& v) const {
    if (!Has(at, 2)) return false;
    v = kOrder == ByteOrder::kLittle ? GetLe16(bytes_.data() + at) : GetBe16(bytes_.data() + at);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& v) const {
    if (!Has(at, 4)) return false;
    v = kOrder == ByteOrder::kLittle ? GetLe32(bytes_.data() + at) : GetBe32(bytes_.data() + at);
    return true;
  }
  bool I16(std::size_t at, std::int16_t& v) const {
    std::uint16_t u = 0;
    if (!U16(at, u)) return false;
    v = std::int16_t(u);
    return true;
  }
  bool I32(std::size_t at, std::int32_t& v) const {
    std::uint32_t u = 0;
    if (!U32(at, u)) return false;
    v = std::int32_t(u);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

using LeReader = ByteReader<ByteOrder::kLittle>;
using BeReader = ByteReader<ByteOrder::kBig>;

/// The fields of one record of a little-endian format (a metafile's record, an object it
/// carries), where a field outside the bytes reads as 0: the record's length was checked
/// against its type's fixed fields before, and `Has` tells of the rest beforehand.
class LeFields {
 public:
  explicit LeFields(std::span<const std::uint8_t> bytes) : r_(bytes) {}
  std::size_t Size() const { return r_.Size(); }
  bool Has(std::size_t at, std::size_t count) const { return r_.Has(at, count); }
  std::uint8_t U8(std::size_t at) const {
    std::uint8_t v = 0;
    r_.U8(at, v);
    return v;
  }
  std::int16_t I16(std::size_t at) const {
    std::int16_t v = 0;
    r_.I16(at, v);
    return v;
  }
  std::uint32_t U(std::size_t at) const {
    std::uint32_t v = 0;
    r_.U32(at, v);
    return v;
  }
  std::int32_t I(std::size_t at) const { return std::int32_t(U(at)); }
  /// `count` bytes from `at`; empty when they do not lie inside.
  std::span<const std::uint8_t> Span(std::size_t at, std::size_t count) const {
    if (!r_.Has(at, count)) return {};
    return {r_.Data() + at, count};
  }
  /// The bytes from `at` to the end (empty past it).
  std::span<const std::uint8_t> From(std::size_t at) const {
    return at <= Size() ? Span(at, Size() - at) : std::span<const std::uint8_t>();
  }

 private:
  LeReader r_;
};

}  // namespace platform
