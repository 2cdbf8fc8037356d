#pragma once
/// The free slots of a metafile's object table, for taking the lowest one without a scan:
/// a bit a slot, and a bit a word of them telling that the word has a free slot. Finding
/// the lowest free slot reads at most Size() / 4096 summary words and one word of slots
/// (17 words for the table's largest size), whatever the table holds.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::metafile {

class FreeSlots {
 public:
  /// `size` slots, every one free.
  void Reset(std::size_t size) {
    size_ = size;
    slots_.assign((size + 63) / 64, ~std::uint64_t(0));
    if (size % 64) slots_.back() = (std::uint64_t(1) << (size % 64)) - 1;
    summary_.assign((slots_.size() + 63) / 64, 0);
    for (std::size_t w = 0; w < slots_.size(); ++w) Touch(w);
  }
  std::size_t Size() const { return size_; }
  /// The lowest free slot, if any.
  std::optional<std::size_t> Lowest() const {
    for (std::size_t s = 0; s < summary_.size(); ++s) {
      if (summary_[s] == 0) continue;
      const std::size_t w = s * 64 + std::size_t(std::countr_zero(summary_[s]));
      return w * 64 + std::size_t(std::countr_zero(slots_[w]));
    }
    return std::nullopt;
  }
  /// Marks slot `i` (below Size()) free or taken.
  void Set(std::size_t i, bool free) {
    const std::uint64_t bit = std::uint64_t(1) << (i % 64);
    if (free)
      slots_[i / 64] |= bit;
    else
      slots_[i / 64] &= ~bit;
    Touch(i / 64);
  }

 private:
  void Touch(std::size_t w) {
    const std::uint64_t bit = std::uint64_t(1) << (w % 64);
    if (slots_[w] != 0)
      summary_[w / 64] |= bit;
    else
      summary_[w / 64] &= ~bit;
  }

  std::size_t size_ = 0;
  std::vector<std::uint64_t> slots_;    // bit set: the slot is free
  std::vector<std::uint64_t> summary_;  // bit set: the word of slots has a free one
};

}  // namespace platform::metafile
