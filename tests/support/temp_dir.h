#pragma once
#include <filesystem>
#include <string>

namespace kestrava::test {

// A fresh folder below the system's temporary folder (mkdtemp), removed with everything in it when
// the object goes, also when the test failed. Folders a test made read-only are made writable
// first, so nothing is left behind.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kestrava");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Writes the bytes exactly (binary), creating missing parent folders; throws on failure.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace kestrava::test
