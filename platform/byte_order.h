#pragma once
/// Little-endian integers in byte buffers: the one place that reads and writes them, for
/// every file format of the picture layer (BMP, ICO, WMF, EMF), the fuzz targets and the
/// fixtures that tests build.
///
/// The readers take a pointer the caller has already checked: `at + 2` or `at + 4` bytes
/// must lie inside the buffer. `LeReader` is the checked form for walking records.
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
/// Big-endian, most significant byte first: JPEG's marker segments.
inline std::uint16_t GetBe16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::int32_t GetLeI32(const std::uint8_t* p) { return std::int32_t(GetLe32(p)); }

/// Appends `v` to `out`, least significant byte first.
inline void PutLe16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
inline void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

/// Stores `v` at `p`, least significant byte first.
inline void StoreLe16(std::uint8_t* p, unsigned v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

/// A bounds-checked view for reading fields at offsets: every read of a field that does
/// not lie wholly inside the bytes returns false (and leaves the value as it was), so a
/// reader can check one condition per record instead of one per field.
class LeReader {
 public:
  explicit LeReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  /// Whether `count` bytes from `at` lie inside the buffer (no overflow for any inputs).
  bool Has(std::size_t at, std::size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

  bool U16(std::size_t at, std::uint16_t& v) const {
    if (!Has(at, 2)) return false;
    v = GetLe16(bytes_.data() + at);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& v) const {
    if (!Has(at, 4)) return false;
    v = GetLe32(bytes_.data() + at);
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

}  // namespace platform
