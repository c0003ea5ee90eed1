#include "engine/path_index.h"

#include <functional>

namespace kestrava {

PathIndex::PathIndex(const FileList& list) : list_(list) {
  if (list.Empty()) return;
  std::size_t capacity = 16;
  while (capacity < list.Size() * 2) capacity *= 2;  // at most half full: short probe runs
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  // Inserted in list order, so duplicates are probed (and reported) in list order too.
  for (std::size_t index = 0; index < list.Size(); ++index) {
    std::size_t slot = Hash(list.Path(index)) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<std::uint32_t>(index + 1);
  }
}

std::size_t PathIndex::Hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

}  // namespace kestrava
