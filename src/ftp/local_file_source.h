#pragma once
#include <cstddef>
#include <string>

namespace kestrava {

// Turns each local line end (LF or CR LF) into exactly one CR LF, as FTP's ASCII type wants on the
// wire; a lone CR passes unchanged. Works chunk by chunk: a CR LF split across two chunks is still
// one line end. curl's own text conversion cannot be used: it turns CR LF into CR CR LF.
class LineEndConverter {
 public:
  // Writes the converted bytes of in[0..size) to out, which must hold 2 * size bytes; returns the
  // number written.
  size_t Convert(const char* in, size_t size, char* out);

 private:
  bool lastWasCr_ = false;
};

// The local file an upload reads from, fed to curl through our own read callback. curl's default
// callback treats a read error as the end of the file, which would end in a "successful" upload
// of a truncated file; here an error is kept and the transfer aborted.
class LocalFileSource {
 public:
  LocalFileSource() = default;
  LocalFileSource(const LocalFileSource&) = delete;
  LocalFileSource& operator=(const LocalFileSource&) = delete;
  ~LocalFileSource();

  // Opens the file for reading; false (with ErrorNumber set) when that fails.
  bool Open(const std::string& path, bool asciiLineEnds);

  // Fills buffer with up to capacity bytes (converted in ASCII mode). Returns the number of bytes,
  // 0 at the end of the file, or kReadFailed after a read error.
  size_t Read(char* buffer, size_t capacity);

  // True when the open file's size or modification time is no longer what it was at Open: it was
  // written to while we read it, and what was sent may be a mix of old and new.
  bool ChangedSinceOpen() const;

  // errno of the failed open or read, 0 when none failed; and why, as a text for the user.
  int ErrorNumber() const { return errorNumber_; }
  std::string ErrorText() const;

  static constexpr size_t kReadFailed = static_cast<size_t>(-1);

 private:
  long ReadSome(char* buffer, size_t capacity);

  int fd_ = -1;
  bool ascii_ = false;
  int errorNumber_ = 0;
  bool notReadable_ = false;
  long long openedSize_ = 0;
  long long openedMtimeSec_ = 0;
  long openedMtimeNsec_ = 0;  // opened, but a FIFO or socket: no end to read to
  LineEndConverter converter_;
  std::string scratch_;
};

}  // namespace kestrava
