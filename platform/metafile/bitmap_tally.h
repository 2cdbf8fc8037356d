#pragma once
/// The bitmaps a metafile's records hold, followed through the object table as the
/// device context keeps it, for the bitmap cost (player.h's BitmapCost). Both players'
/// cost walks drive one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/limits.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/free_slots.h"
#include "platform/metafile/player.h"

namespace platform::metafile {

/// What a record does to the object table, for the bitmap cost; each player's table gives
/// every record type its role.
enum class RecordRole { kDraws, kCreates, kCreatesBrush, kSelects, kDeletes, kBlits };

class BitmapTally {
 public:
  /// A table of `objects` slots (cut to kMaxMetafileObjects, as the device context cuts it).
  explicit BitmapTally(std::size_t objects) : slots_(std::min(objects, kMaxMetafileObjects)) {
    free_.Reset(slots_.size());
  }

  /// Charges the decoding of a bitmap of `pixels` pixels, as the players charge it before
  /// decoding; false once that passes the work budget (the bitmap is not decoded, and the
  /// drawing ends there).
  bool Charge(std::int64_t pixels) {
    work_ += std::clamp<std::int64_t>(pixels, 0, kMaxMetafilePixelWork) * kMetafileWorkPerBitmapPixel;
    return work_ <= kMaxMetafilePixelWork;
  }
  bool Exhausted() const { return work_ >= kMaxMetafilePixelWork; }

  /// An object stored at `index`, or for `index` < 0 in the lowest free slot; `bytes` is
  /// what its bitmap takes (0 for every object but a pattern brush). The bitmap is decoded
  /// before the object it replaces is let go, and even when there is no slot for it.
  void Create(std::int64_t index, bool brush, std::uint64_t bytes) {
    Note(Decoding(bytes));
    if (index < 0) {
      const std::optional<std::size_t> lowest = free_.Lowest();
      if (!lowest) return;
      index = std::int64_t(*lowest);
    }
    if (std::uint64_t(index) >= slots_.size()) return;
    Release(std::size_t(index));
    slots_[std::size_t(index)] = Slot{true, brush, bytes, ++serial_};
    free_.Set(std::size_t(index), false);
    held_ += bytes;
  }
  void Delete(std::int64_t index) {
    if (index < 0 || std::uint64_t(index) >= slots_.size()) return;
    Release(std::size_t(index));
    free_.Set(std::size_t(index), true);
  }
  /// Selecting a slot that holds a brush: the state keeps that brush.
  void Select(std::int64_t index) {
    if (index < 0 || std::uint64_t(index) >= slots_.size() || !slots_[std::size_t(index)].brush) return;
    selected_ = slots_[std::size_t(index)].serial;
  }
  /// A bitmap that one record decodes and drops again.
  void Transient(std::uint64_t bytes) { Note(Decoding(bytes)); }
  /// A bitmap of `pixels` pixels that one record decodes, charged first; false once the
  /// work budget is spent (the bitmap is not decoded).
  bool Blit(std::int64_t pixels) {
    if (!Charge(pixels)) return false;
    Transient(std::uint64_t(pixels) * 4);
    return !Exhausted();
  }

  /// What a bitmap whose image takes `bytes` takes while it is decoded: the image, and the
  /// decoder's rows that it is made from (at most as much again).
  static std::uint64_t Decoding(std::uint64_t bytes) { return 2 * bytes; }

  /// One record of the walk: `role` what it does, `index` the object it names (< 0: the
  /// lowest free slot, where a WMF record creates; a stock object selects nothing), `dib`
  /// the BITMAPINFO of the bitmap a brush or blit record carries (empty: none). False once
  /// the work budget is spent: the drawing ends there.
  bool Tally(RecordRole role, std::int64_t index, std::span<const std::uint8_t> dib) {
    switch (role) {
      case RecordRole::kDraws:
        break;
      case RecordRole::kCreates:
        Create(index, false, 0);
        break;
      case RecordRole::kSelects:
        Select(index);
        break;
      case RecordRole::kDeletes:
        Delete(index);
        break;
      case RecordRole::kCreatesBrush:
      case RecordRole::kBlits: {
        std::uint64_t bytes = 0;
        DibHeader h;
        if (ReadDibHeader(dib, h)) {
          const std::int64_t pixels = std::int64_t(h.width) * h.height;
          if (!Charge(pixels)) return false;
          bytes = std::uint64_t(pixels) * 4;
        }
        if (role == RecordRole::kBlits)
          Transient(bytes);
        else
          Create(index, true, bytes);
        break;
      }
    }
    return !Exhausted();
  }

  /// An EMF+ object stored in slot `id` of the EMF+ object table (kEmfPlusObjects slots;
  /// others are decoded and dropped), `pixels` what its bitmap decodes to (an image or a
  /// texture brush; 0 for none), charged as the player charges it. The bitmap is decoded
  /// before the object it replaces is let go. False once the budget is spent.
  bool PlusObject(std::size_t id, std::int64_t pixels) {
    std::uint64_t bytes = 0;
    if (pixels > 0 && pixels <= kMaxMetafileBitmapPixels) {
      if (!Charge(pixels)) return false;
      bytes = std::uint64_t(pixels) * 4;
    }
    Note(Decoding(bytes));
    if (id < plus_.size()) {
      held_ = held_ - plus_[id] + bytes;
      plus_[id] = bytes;
    }
    return !Exhausted();
  }
  static constexpr std::size_t kEmfPlusObjects = 64;
  /// A metafile that an EMF+ image embeds, whose bitmaps take `peak` bytes at most (its
  /// own BitmapCost) while it is drawn, beside what this table holds.
  void Nested(std::uint64_t peak) { Note(peak); }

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
  void Release(std::size_t i) {
    Slot& s = slots_[i];
    if (!s.used) return;
    held_ -= s.bytes;
    if (s.serial == selected_) orphaned_ += s.bytes;
    s = Slot{};
  }
  void Note(std::uint64_t transient) { peak_ = std::max(peak_, held_ + orphaned_ + transient); }

  std::vector<Slot> slots_;
  std::array<std::uint64_t, kEmfPlusObjects> plus_{};  // the EMF+ table's bitmaps
  FreeSlots free_;
  std::uint64_t serial_ = 0;
  std::uint64_t selected_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t orphaned_ = 0;
  std::uint64_t peak_ = 0;
  std::int64_t work_ = 0;
};

}  // namespace platform::metafile
