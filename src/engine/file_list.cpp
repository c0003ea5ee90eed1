/*
 * Keeps every file's path as a slice of one shared string. Add appends the characters and records
 * their offset and length, and At and Path cut the same slice back out of chars_.
 */
#include "engine/file_list.h"

namespace kestrava {

void FileList::Reserve(std::size_t files, std::size_t pathChars) {
  entries_.reserve(files);
  chars_.reserve(pathChars);
}

void FileList::Add(std::string_view folder, std::string_view name, std::int64_t mtimeNs, std::int64_t size) {
  const std::uint64_t offset = chars_.size();
  chars_.append(folder);
  chars_.append(name);
  // Example: folder "/a/" and name "b.txt" appended when chars_ holds 10 characters give offset 10
  // and length 8. Views from At or Path point into chars_, so an Add that makes chars_ reallocate
  // can invalidate them.
  entries_.push_back({mtimeNs, size, offset, static_cast<std::uint32_t>(folder.size() + name.size())});
}

// The whole path goes in as the folder part, with an empty name.
void FileList::Add(const FileInfo& file) { Add(file.path, std::string_view(), file.mtimeNs, file.size); }

FileInfo FileList::At(std::size_t index) const {
  const Entry& entry = entries_[index];
  return {std::string_view(chars_).substr(entry.offset, entry.length), entry.mtimeNs, entry.size};
}

std::string_view FileList::Path(std::size_t index) const {
  const Entry& entry = entries_[index];
  return std::string_view(chars_).substr(entry.offset, entry.length);
}

}  // namespace kestrava
