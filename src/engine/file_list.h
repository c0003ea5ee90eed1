#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// One listed file: full local path, modification time at the file system's full resolution (ns
// since the epoch) and size in bytes.
struct FileInfo {
  std::string_view path;
  std::int64_t mtimeNs;
  std::int64_t size;
};

// The files of one scan, in scan order. All paths share one character buffer, so a tree of a
// hundred thousand files costs a few megabytes instead of one allocation per path.
class FileList {
 public:
  void Reserve(std::size_t files, std::size_t pathChars);
  // Appends folder + name (folder ends in the separator).
  void Add(std::string_view folder, std::string_view name, std::int64_t mtimeNs, std::int64_t size);
  void Add(const FileInfo& file);

  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  std::size_t PathChars() const { return chars_.size(); }
  FileInfo At(std::size_t index) const;
  std::string_view Path(std::size_t index) const;

 private:
  struct Entry {
    std::int64_t mtimeNs;
    std::int64_t size;
    std::uint64_t offset;
    std::uint32_t length;
  };
  std::string chars_;
  std::vector<Entry> entries_;
};

}  // namespace kestrava
