#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/file_list.h"

namespace kestrava {

// Finds the entries of a FileList by exact path (byte for byte, letter case significant) in
// constant time, so that comparing two scans costs time linear in their size. Duplicate paths
// are all found. The list must outlive the index and stay unchanged.
class PathIndex {
 public:
  explicit PathIndex(const FileList& list);

  // Calls visit(index) for every entry whose path equals path, in list order.
  template <typename Visit>
  void ForEachMatch(std::string_view path, Visit&& visit) const {
    if (slots_.empty()) return;
    std::size_t slot = Hash(path) & mask_;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask_) {
      const std::size_t index = slots_[slot] - 1;
      if (list_.Path(index) == path) visit(index);
    }
  }

 private:
  static std::size_t Hash(std::string_view path);

  const FileList& list_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is an empty slot
  std::size_t mask_ = 0;
};

}  // namespace kestrava
