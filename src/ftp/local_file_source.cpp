/*
 * Reads a local file for an upload. Open checks the file and records its size and modification
 * time. Read hands out bytes raw or, in ASCII mode, through LineEndConverter, and ChangedSinceOpen
 * later compares the file with what Open recorded. A failed open or read leaves its errno in
 * errorNumber_, and from then on Read returns kReadFailed.
 */
#include "ftp/local_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ftp/ftp_error_text.h"

namespace kestrava {

// Example: "a\nb" becomes "a\r\nb". "a\r" followed by "\nb" in the next call stays a single CR LF,
// because lastWasCr_ carries over between calls. The output is at most twice the input, when every
// byte is LF.
size_t LineEndConverter::Convert(const char* in, size_t size, char* out) {
  size_t written = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = in[i];
    if (c == '\n' && !lastWasCr_) out[written++] = '\r';
    out[written++] = c;
    lastWasCr_ = (c == '\r');
  }
  return written;
}

bool LocalFileSource::ChangedSinceOpen() const {
  struct stat info {};
  // A file that is not open, or an fstat that fails, counts as changed.
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return true;
  return info.st_size != openedSize_ || info.st_mtim.tv_sec != openedMtimeSec_ ||
         info.st_mtim.tv_nsec != openedMtimeNsec_;
}

LocalFileSource::~LocalFileSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool LocalFileSource::Open(const std::string& path, bool asciiLineEnds) {
  ascii_ = asciiLineEnds;
  errorNumber_ = 0;
  // O_NONBLOCK: opening a FIFO without a writer would otherwise block the engine for good.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    errorNumber_ = errno;
    return false;
  }
  struct stat info {};
  // The descriptor stays open here (the destructor closes it), and Read refuses because
  // errorNumber_ is set.
  if (::fstat(fd_, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    errorNumber_ = ENXIO;
    notReadable_ = true;
    return false;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  openedSize_ = info.st_size;
  openedMtimeSec_ = info.st_mtim.tv_sec;
  openedMtimeNsec_ = info.st_mtim.tv_nsec;
  return true;
}

std::string LocalFileSource::ErrorText() const {
  if (notReadable_) return "keine gewöhnliche Datei";
  return errorNumber_ == 0 ? std::string() : LocalFileErrorText(errorNumber_);
}

long LocalFileSource::ReadSome(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    // 0 means end of file; a read interrupted by a signal is retried instead of being reported.
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      errorNumber_ = errno;
      return -1;
    }
  }
}

size_t LocalFileSource::Read(char* buffer, size_t capacity) {
  if (fd_ < 0 || errorNumber_ != 0) return kReadFailed;
  if (!ascii_) {
    const long got = ReadSome(buffer, capacity);
    return got < 0 ? kReadFailed : static_cast<size_t>(got);
  }
  // Every byte may grow into two, so read at most half of what fits (curl offers far more than 2).
  if (capacity < 2) return kReadFailed;
  // Example: a capacity of 16384 reads 8192 bytes, which can grow to at most 16384.
  const size_t want = capacity / 2;
  scratch_.resize(want);
  const long got = ReadSome(scratch_.data(), want);
  if (got < 0) return kReadFailed;
  return converter_.Convert(scratch_.data(), static_cast<size_t>(got), buffer);
}

}  // namespace kestrava
