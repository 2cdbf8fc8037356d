#pragma once
/// Metafiles made record by record, for tests and fuzz seeds, the records named as
/// platform/metafile/records.h names them. Header only: it needs nothing but the byte
/// writers.
///
///   WmfBuilder w;
///   w.Record(Wmf::CreateBrushIndirect, {0, 0x00FF, 0x0000, 0});  // solid red
///   w.Record(Wmf::SelectObject, {0});
///   w.Record(Wmf::Rectangle, {100, 50, 0, 0});                   // bottom, right, top, left
///   const auto bytes = w.Finish(0, 0, 100, 100, 96);
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile/records.h"

namespace platform::test_support {

using Wmf = metafile::WmfRecord;
using Emf = metafile::EmfRecord;
using EmfPlus = metafile::EmfPlusRecord;

/// A placeable WMF.
/// Appends the record that starts at `last` (and runs to the end of `records`) `times`
/// more times; `last` moves to the final copy.
inline void RepeatLast(std::vector<std::uint8_t>& records, std::size_t& last, std::size_t times) {
  const std::size_t size = records.size() - last;
  records.reserve(records.size() + size * times);
  for (std::size_t i = 0; i < times; ++i)
    records.insert(records.end(), records.begin() + std::ptrdiff_t(last),
                   records.begin() + std::ptrdiff_t(last + size));
  if (times > 0) last = records.size() - size;
}

class WmfBuilder {
 public:
  /// A record of `function` with 16-bit parameters in file order.
  WmfBuilder& Record(Wmf function, std::initializer_list<int> params) {
    std::vector<std::uint8_t> bytes;
    for (int p : params) PutLe16(bytes, unsigned(p) & 0xFFFF);
    return Raw(function, bytes);
  }
  /// A record of `function` with these parameter bytes (padded to a whole word).
  WmfBuilder& Raw(Wmf function, std::vector<std::uint8_t> params) {
    if (params.size() % 2) params.push_back(0);
    last_ = records_.size();
    PutLe32(records_, std::uint32_t(3 + params.size() / 2));
    PutLe16(records_, metafile::Number(function));
    records_.insert(records_.end(), params.begin(), params.end());
    return *this;
  }
  /// The last record `times` more times.
  WmfBuilder& Repeat(std::size_t times) {
    RepeatLast(records_, last_, times);
    return *this;
  }
  /// Placeable header (box in metafile units, `inch` of them per inch), WMF header with
  /// `objects` table entries, the records and the end record.
  std::vector<std::uint8_t> Finish(int left, int top, int right, int bottom, unsigned inch,
                                   unsigned objects = 16) const {
    std::vector<std::uint8_t> f;
    PutLe32(f, 0x9AC6CDD7u);
    PutLe16(f, 0);
    for (int v : {left, top, right, bottom}) PutLe16(f, unsigned(v) & 0xFFFF);
    PutLe16(f, inch);
    PutLe32(f, 0);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum ^= GetLe16(f.data() + i);
    PutLe16(f, sum);
    const std::uint32_t words = std::uint32_t(9 + records_.size() / 2 + 3);
    PutLe16(f, 1);
    PutLe16(f, 9);
    PutLe16(f, 0x300);
    PutLe32(f, words);
    PutLe16(f, objects);
    PutLe32(f, 0);  // largest record: not read
    PutLe16(f, 0);
    f.insert(f.end(), records_.begin(), records_.end());
    PutLe32(f, 3);
    PutLe16(f, metafile::Number(Wmf::Eof));
    return f;
  }

 private:
  std::vector<std::uint8_t> records_;
  std::size_t last_ = 0;  // where the last record starts
};

/// EMF+ records, carried by one EMR_COMMENT of an EMF (EmfBuilder::Plus):
///
///   EmfPlusRecords p;
///   p.Header(false);                                              // EMF+ only
///   p.Record(EmfPlus::FillRects, 0x8000, {0xFFFF0000, 1, FloatBits(0), FloatBits(0),
///                                         FloatBits(50), FloatBits(50)});  // red
///   EmfBuilder e;
///   e.Plus(p);
class EmfPlusRecords {
 public:
  /// A record of `type` with `flags` and these data bytes (padded to 4).
  EmfPlusRecords& Raw(EmfPlus type, std::uint16_t flags, std::vector<std::uint8_t> data) {
    while (data.size() % 4) data.push_back(0);
    last_ = records_.size();
    PutLe16(records_, metafile::Number(type));
    PutLe16(records_, flags);
    PutLe32(records_, std::uint32_t(12 + data.size()));
    PutLe32(records_, std::uint32_t(data.size()));
    records_.insert(records_.end(), data.begin(), data.end());
    return *this;
  }
  /// A record of 32-bit fields (FloatBits for the float ones).
  EmfPlusRecords& Record(EmfPlus type, std::uint16_t flags, std::initializer_list<std::uint32_t> fields) {
    return Raw(type, flags, Words(fields));
  }
  /// The header: a dual file (its GDI records draw the same) or EMF+ only, at `dpi`.
  EmfPlusRecords& Header(bool dual, std::uint32_t dpi = 96) {
    return Record(EmfPlus::Header, dual ? 1 : 0, {0xDBC01002u, 0, dpi, dpi});
  }
  /// An object record: `type` (EmfPlusObjectType) in slot `id`, its serialized bytes.
  EmfPlusRecords& Object(metafile::EmfPlusObjectType type, unsigned id, const std::vector<std::uint8_t>& bytes) {
    return Raw(EmfPlus::DefineObject, std::uint16_t((unsigned(type) << 8) | (id & 0xFF)), bytes);
  }
  /// The last record `times` more times.
  EmfPlusRecords& Repeat(std::size_t times) {
    RepeatLast(records_, last_, times);
    return *this;
  }
  const std::vector<std::uint8_t>& Bytes() const { return records_; }

  /// 32-bit fields as bytes, for objects and record data.
  static std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> fields) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : fields) PutLe32(bytes, v);
    return bytes;
  }

 private:
  std::vector<std::uint8_t> records_;
  std::size_t last_ = 0;
};

/// An EMF.
class EmfBuilder {
 public:
  /// A record of `type` with 32-bit fields after its type and size.
  EmfBuilder& Record(Emf type, std::initializer_list<std::uint32_t> fields) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : fields) PutLe32(bytes, v);
    return Raw(type, bytes);
  }
  /// A record of `type` with these bytes after its type and size (padded to 4).
  EmfBuilder& Raw(Emf type, std::vector<std::uint8_t> body) {
    while (body.size() % 4) body.push_back(0);
    last_ = records_.size();
    PutLe32(records_, metafile::Number(type));
    PutLe32(records_, std::uint32_t(8 + body.size()));
    records_.insert(records_.end(), body.begin(), body.end());
    ++count_;
    return *this;
  }
  /// The last record `times` more times.
  EmfBuilder& Repeat(std::size_t times) {
    RepeatLast(records_, last_, times);
    count_ += times;
    return *this;
  }
  /// An EMR_COMMENT carrying `plus`: the data's size, the "EMF+" identifier, the records.
  EmfBuilder& Plus(const EmfPlusRecords& plus) {
    std::vector<std::uint8_t> body;
    PutLe32(body, std::uint32_t(4 + plus.Bytes().size()));
    PutLe32(body, metafile::kEmfPlusComment);
    body.insert(body.end(), plus.Bytes().begin(), plus.Bytes().end());
    return Raw(Emf::GdiComment, body);
  }
  /// The header's bounds (device pixels, inclusive) instead of the frame's.
  EmfBuilder& Bounds(int left, int top, int right, int bottom) {
    bounds_[0] = left, bounds_[1] = top, bounds_[2] = right, bounds_[3] = bottom;
    has_bounds_ = true;
    return *this;
  }
  /// Header (frame in 0.01 mm; the reference device `px` pixels over `mm` millimetres;
  /// bounds = the frame in device pixels unless given), the records and EMR_EOF.
  std::vector<std::uint8_t> Finish(int fl, int ft, int fr, int fb, int px_x = 1000, int px_y = 1000, int mm_x = 100,
                                   int mm_y = 100, unsigned handles = 16) const {
    std::vector<std::uint8_t> f;
    const std::uint32_t total = std::uint32_t(88 + records_.size() + 20);
    PutLe32(f, metafile::Number(Emf::Header));
    PutLe32(f, 88);
    if (has_bounds_) {
      for (int v : bounds_) PutLe32(f, std::uint32_t(v));
    } else {
      for (int v : {fl, ft, fr, fb}) PutLe32(f, std::uint32_t(std::int64_t(v) * px_x / (mm_x * 100)));
    }
    for (int v : {fl, ft, fr, fb}) PutLe32(f, std::uint32_t(v));
    PutLe32(f, 0x464D4520u);
    PutLe32(f, 0x10000);
    PutLe32(f, total);
    PutLe32(f, std::uint32_t(count_ + 2));
    PutLe16(f, handles);
    PutLe16(f, 0);
    PutLe32(f, 0);
    PutLe32(f, 0);
    PutLe32(f, 0);
    for (int v : {px_x, px_y, mm_x, mm_y}) PutLe32(f, std::uint32_t(v));
    f.insert(f.end(), records_.begin(), records_.end());
    // EMR_EOF: no palette entries, the offset of where they would be, the record's size.
    for (std::uint32_t v : {metafile::Number(Emf::Eof), 20u, 0u, 16u, 20u}) PutLe32(f, v);
    return f;
  }

 private:
  std::vector<std::uint8_t> records_;
  std::size_t last_ = 0;  // where the last record starts
  std::size_t count_ = 0;
  int bounds_[4] = {0, 0, 0, 0};
  bool has_bounds_ = false;
};

/// A float's bits, for EMF fields of type FLOAT.
inline std::uint32_t FloatBits(float v) { return std::bit_cast<std::uint32_t>(v); }
/// Two 16-bit values in one 32-bit field (x low, y high), for 16-bit point arrays.
inline std::uint32_t Pack16(int x, int y) { return (std::uint32_t(y) << 16) | (std::uint32_t(x) & 0xFFFF); }

/// A 1-bit DIB (BITMAPINFOHEADER, black then white), `side` × `side`, bottom up, of which
/// only the first row's bits are there (the other rows stay white when decoded): large to
/// decode, small to hold, for the charges and the probe.
inline std::vector<std::uint8_t> SparseDib1(int side) {
  std::vector<std::uint8_t> d;
  for (std::uint32_t v : {40u, std::uint32_t(side), std::uint32_t(side)}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutLe32(d, v);
  PutLe32(d, 0);
  PutLe32(d, 0xFFFFFF);
  d.resize(d.size() + std::size_t((side + 31) / 32 * 4), 0);
  return d;
}

}  // namespace platform::test_support
