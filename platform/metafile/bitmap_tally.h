#pragma once
/// The bitmaps a metafile's records hold, followed through the object table as the
/// device context keeps it, for the bitmap cost (player.h's BitmapCost). Both players'
/// cost walks drive one.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/limits.h"
#include "platform/metafile/player.h"

namespace platform::metafile {

class BitmapTally {
 public:
  /// A table of `objects` slots (cut to kMaxMetafileObjects, as the device context cuts it).
  explicit BitmapTally(std::size_t objects) : slots_(std::min(objects, kMaxMetafileObjects)) {}

  /// Charges the decoding of a bitmap of `pixels` pixels, as the players charge it before
  /// decoding; false once that passes the work budget (the bitmap is not decoded, and the
  /// drawing ends there).
  bool Charge(std::int64_t pixels) {
    work_ += std::clamp<std::int64_t>(pixels, 0, kMaxMetafilePixelWork) * kMetafileWorkPerBitmapPixel;
    return work_ <= kMaxMetafilePixelWork;
  }
  bool Exhausted() const { return work_ >= kMaxMetafilePixelWork; }

  /// An object stored at `index`, or for `index` < 0 in the lowest free slot; `bytes` is
  /// what its bitmap takes (0 for every object but a pattern brush).
  void Create(std::int64_t index, bool brush, std::uint64_t bytes) {
    if (index < 0) index = LowestFree();
    if (index < 0 || std::uint64_t(index) >= slots_.size()) return;
    Release(std::size_t(index));
    slots_[std::size_t(index)] = Slot{true, brush, bytes, ++serial_};
    freed_.erase(std::size_t(index));
    held_ += bytes;
    Note(0);
  }
  void Delete(std::int64_t index) {
    if (index < 0 || std::uint64_t(index) >= slots_.size()) return;
    if (!slots_[std::size_t(index)].used) return;
    Release(std::size_t(index));
    freed_.insert(std::size_t(index));
  }
  /// Selecting a slot that holds a brush: the state keeps that brush.
  void Select(std::int64_t index) {
    if (index < 0 || std::uint64_t(index) >= slots_.size() || !slots_[std::size_t(index)].brush) return;
    selected_ = slots_[std::size_t(index)].serial;
  }
  /// A bitmap that one record decodes and drops again.
  void Transient(std::uint64_t bytes) { Note(bytes); }

  BitmapCost Result(bool complete) const { return BitmapCost{peak_, complete, work_}; }

 private:
  struct Slot {
    bool used = false;
    bool brush = false;
    std::uint64_t bytes = 0;
    std::uint64_t serial = 0;
  };
  // A brush that leaves the table while it is selected stays in memory through the state
  // (and the states saved with it): it is counted from then on.
  // The slots from `fresh_` on have not been used since the start, unless a create with
  // an index took one; those below it that are free again are in `freed_`.
  std::int64_t LowestFree() {
    while (fresh_ < slots_.size() && slots_[fresh_].used) ++fresh_;
    const std::size_t lowest = freed_.empty() ? fresh_ : std::min(fresh_, *freed_.begin());
    return lowest < slots_.size() ? std::int64_t(lowest) : -1;
  }
  void Release(std::size_t i) {
    Slot& s = slots_[i];
    if (!s.used) return;
    held_ -= s.bytes;
    if (s.serial == selected_) orphaned_ += s.bytes;
    s = Slot{};
  }
  void Note(std::uint64_t transient) { peak_ = std::max(peak_, held_ + orphaned_ + transient); }

  std::vector<Slot> slots_;
  std::size_t fresh_ = 0;  // the lowest free slot without a scan of the table
  std::set<std::size_t> freed_;
  std::uint64_t serial_ = 0;
  std::uint64_t selected_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t orphaned_ = 0;
  std::uint64_t peak_ = 0;
  std::int64_t work_ = 0;
};

}  // namespace platform::metafile
