#pragma once
#include <ctime>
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

  // The folder as text with a trailing "/", so that names can be appended.
  std::string Folder() const { return path_.string() + "/"; }
  // The full path of an entry below the folder (it need not exist).
  std::string Full(const std::string& relative) const { return (path_ / relative).string(); }

  // Writes the file (creating missing folders) and returns its full path.
  std::string Write(const std::string& relative, const std::string& content = "x") const;
  // Creates the folder and its missing parents; returns its full path.
  std::string MakeFolder(const std::string& relative) const;
  // Removes the file or folder with everything in it.
  void Remove(const std::string& relative) const;
  // Sets the modification (and access) time to whole seconds plus nanoseconds since the epoch.
  void SetTime(const std::string& relative, std::time_t seconds, long nanoseconds = 0) const;

 private:
  std::filesystem::path path_;
};

// Writes the bytes exactly (binary), creating missing parent folders; throws on failure.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace kestrava::test
