/*
 * Turns a Baseline into the bytes of its state file and back, and reads and writes that file.
 * Writer appends varints, fixed eight-byte words and length-prefixed texts; Reader takes them off
 * in the same order with every read bounds-checked, so EncodeBaseline and DecodeBody must list the
 * fields identically. LoadBaseline reads the whole file and hands it to DecodeBaseline, which
 * checks marker and checksum before DecodeBody sees anything.
 */
#include "engine/baseline_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/atomic_file.h"
#include "util/paths.h"

namespace kestrava {

namespace {

// Written first and covered by the checksum; bytes that do not start with it are Damaged.
constexpr std::string_view kMarker = "FTPKV-BASELINE-1\n";
constexpr std::size_t kChecksumBytes = 8;

// Folds a word in, multiplies, then xors the high bits back down.
std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// Checks for damage, not for an attacker: a fast word-at-a-time hash.
std::uint64_t Checksum(std::string_view bytes) {
  // Seeding with the length matters because the tail pads missing bytes with zeros: without it, 8
  // bytes and the same 8 plus a zero byte would give the same hash.
  std::uint64_t h = 0xCBF29CE484222325ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = Mix(h, word);
  }
  // The last 0 to 7 bytes are packed lowest first into one word, which is always mixed, even when
  // empty; 19 bytes give two full words and three tail bytes.
  std::uint64_t tail = 0;
  for (std::size_t k = 0; i < bytes.size(); ++i, ++k)
    tail |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * k);
  return Mix(h, tail ^ 0xFF);
}

class Writer {
 public:
  // Seven bits per byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
  // 0x02, anything below 128 takes one byte.
  void Varint(std::uint64_t value) {
    while (value >= 0x80) {
      out_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }
  void Fixed(std::uint64_t value) {
    for (int k = 0; k < 8; ++k) out_.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  }
  void Text(std::string_view text) {
    Varint(text.size());
    out_.append(text);
  }
  void Raw(std::string_view bytes) { out_.append(bytes); }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Reads over a view it does not own, so the bytes must outlive it; every method returns false
// rather than read past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}
  bool Varint(std::uint64_t& value) {
    value = 0;
    // Ten bytes at most (shifts 0 to 63); a longer run of continuation bytes fails.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= in_.size()) return false;
      const auto byte = static_cast<unsigned char>(in_[pos_++]);
      value |= std::uint64_t(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool Fixed(std::uint64_t& value) {
    if (in_.size() - pos_ < 8) return false;
    value = 0;
    for (int k = 0; k < 8; ++k) value |= std::uint64_t(static_cast<unsigned char>(in_[pos_ + k])) << (8 * k);
    pos_ += 8;
    return true;
  }
  bool Bytes(std::size_t length, std::string_view& out) {
    if (in_.size() - pos_ < length) return false;
    out = in_.substr(pos_, length);
    pos_ += length;
    return true;
  }
  bool Text(std::string& out) {
    std::uint64_t length = 0;
    std::string_view bytes;
    // Comparing the length with the whole input before narrowing it to size_t rejects impossible
    // lengths outright.
    if (!Varint(length) || length > in_.size() || !Bytes(static_cast<std::size_t>(length), bytes)) return false;
    out.assign(bytes);
    return true;
  }
  // A count of records that each take at least one byte cannot exceed what is left.
  bool Count(std::uint64_t& count) { return Varint(count) && count <= in_.size() - pos_; }
  // DecodeBody ends on this, so bytes left after the last record make the file Damaged.
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

std::size_t SharedStart(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// realpath needs the file to exist; otherwise a relative path goes under the current folder with
// links unresolved, and if the current folder is unknown the path is returned as given.
std::string AbsolutePath(const std::string& file) {
  if (char* resolved = realpath(file.c_str(), nullptr)) {
    std::string path(resolved);
    std::free(resolved);
    return path;
  }
  if (!file.empty() && file.front() == '/') return file;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return file;
  return WithTrailingSeparator(cwd) + file;
}

bool DecodeBody(Reader& in, Baseline& out) {
  MirrorSettings& s = out.settings;
  std::uint64_t caseChoice = 0;
  std::uint64_t noSubfolders = 0;
  // Only caseChoice 0 to 2 and flag values 0 or 1 are accepted.
  if (!in.Text(s.server) || !in.Text(s.user) || !in.Text(s.remoteDir) || !in.Text(s.localFolder) ||
      !in.Varint(caseChoice) || !in.Varint(noSubfolders) || caseChoice > 2 || noSubfolders > 1) {
    return false;
  }
  s.caseChoice = static_cast<int>(caseChoice);
  s.noSubfolders = noSubfolders == 1;

  std::uint64_t count = 0;
  std::uint64_t pathChars = 0;
  // Count has bounded count by the bytes left; pathChars only sizes the reservation, so it is
  // rejected above 2^40 and capped at 2^30 for the reserve.
  if (!in.Count(count) || !in.Varint(pathChars) || pathChars > (std::uint64_t(1) << 40)) return false;
  out.files.Reserve(static_cast<std::size_t>(count),
                    static_cast<std::size_t>(std::min<std::uint64_t>(pathChars, 1u << 30)));
  std::string path;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t shared = 0;
    std::uint64_t restLength = 0;
    std::string_view rest;
    std::uint64_t mtime = 0;
    std::uint64_t size = 0;
    // Each path is the previous one cut to shared characters plus rest: after "docs/a.htm", shared
    // 5 and rest "b.htm" give "docs/b.htm". A shared length longer than the previous path is
    // damage.
    if (!in.Varint(shared) || shared > path.size() || !in.Varint(restLength) ||
        !in.Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(restLength, SIZE_MAX)), rest) || !in.Fixed(mtime) ||
        !in.Varint(size) || size > std::uint64_t(INT64_MAX)) {
      return false;
    }
    path.resize(static_cast<std::size_t>(shared));
    path.append(rest);
    out.files.Add(path, std::string_view(), static_cast<std::int64_t>(mtime), static_cast<std::int64_t>(size));
  }

  if (!in.Count(count)) return false;
  out.folders.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    FolderDevice folder;
    if (!in.Text(folder.path) || !in.Varint(folder.device)) return false;
    out.folders.push_back(std::move(folder));
  }

  if (!in.Count(count)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    PendingTransfer pending;
    std::uint64_t deletion = 0;
    std::uint64_t failures = 0;
    std::uint64_t mtime = 0;
    std::uint64_t size = 0;
    if (!in.Text(pending.path) || !in.Varint(deletion) || deletion > 1 || !in.Varint(failures) ||
        failures > UINT32_MAX || !in.Fixed(mtime) || !in.Varint(size) || size > std::uint64_t(INT64_MAX)) {
      return false;
    }
    pending.deletion = deletion == 1;
    pending.failures = static_cast<std::uint32_t>(failures);
    pending.mtimeNs = static_cast<std::int64_t>(mtime);
    pending.size = static_cast<std::int64_t>(size);
    out.pending.push_back(std::move(pending));
  }
  return in.AtEnd();
}

}  // namespace

// Hashes the absolute path so that different spellings of one existing file share a baseline; the
// 64-bit result becomes 16 hex digits filled from the right, lowest four bits last.
std::string BaselineFileFor(const std::string& settingsFile) {
  const std::string absolute = AbsolutePath(settingsFile);
  // FNV-1a: stable across versions and platforms, unlike std::hash.
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : absolute) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  static const char* const kHex = "0123456789abcdef";
  std::string name(16, '0');
  for (int k = 15; k >= 0; --k, h >>= 4) name[static_cast<std::size_t>(k)] = kHex[h & 0xF];
  return StateFolder() + "stand-" + name + ".bin";
}

std::string EncodeBaseline(const Baseline& baseline) {
  Writer out;
  out.Out().reserve(64 + baseline.files.PathChars() / 3 + baseline.files.Size() * 14);
  out.Raw(kMarker);
  const MirrorSettings& s = baseline.settings;
  out.Text(s.server);
  out.Text(s.user);
  out.Text(s.remoteDir);
  out.Text(s.localFolder);
  // Varints are unsigned, so negative values are written as 0; sizes below get the same clamp.
  out.Varint(static_cast<std::uint64_t>(s.caseChoice < 0 ? 0 : s.caseChoice));
  out.Varint(s.noSubfolders ? 1 : 0);

  out.Varint(baseline.files.Size());
  out.Varint(baseline.files.PathChars());
  std::string_view previous;
  for (std::size_t i = 0; i < baseline.files.Size(); ++i) {
    const FileInfo file = baseline.files.At(i);
    // Only the part after the prefix shared with the previous path is stored, so the saving
    // depends on list order: neighbours in one folder share most.
    const std::size_t shared = SharedStart(previous, file.path);
    out.Varint(shared);
    out.Text(file.path.substr(shared));
    out.Fixed(static_cast<std::uint64_t>(file.mtimeNs));
    out.Varint(static_cast<std::uint64_t>(file.size < 0 ? 0 : file.size));
    previous = file.path;
  }

  out.Varint(baseline.folders.size());
  for (const FolderDevice& folder : baseline.folders) {
    out.Text(folder.path);
    out.Varint(folder.device);
  }

  out.Varint(baseline.pending.size());
  for (const PendingTransfer& pending : baseline.pending) {
    out.Text(pending.path);
    out.Varint(pending.deletion ? 1 : 0);
    out.Varint(pending.failures);
    out.Fixed(static_cast<std::uint64_t>(pending.mtimeNs));
    out.Varint(static_cast<std::uint64_t>(pending.size < 0 ? 0 : pending.size));
  }
  // Covers everything written so far, marker included, and becomes the file's last eight bytes.
  out.Fixed(Checksum(out.Out()));
  return std::move(out.Out());
}

BaselineRead DecodeBaseline(std::string_view bytes, Baseline& out) {
  out = Baseline{};
  if (bytes.size() < kMarker.size() + kChecksumBytes || !bytes.starts_with(kMarker)) return BaselineRead::Damaged;
  // The checksum is recomputed over all but the last eight bytes and compared with them.
  const std::string_view covered = bytes.substr(0, bytes.size() - kChecksumBytes);
  Reader tail(bytes.substr(covered.size()));
  std::uint64_t stored = 0;
  if (!tail.Fixed(stored) || stored != Checksum(covered)) return BaselineRead::Damaged;
  Reader in(covered.substr(kMarker.size()));
  if (!DecodeBody(in, out)) {
    // DecodeBody may have filled part of out before failing; resetting it keeps a damaged file
    // from leaving anything behind.
    out = Baseline{};
    return BaselineRead::Damaged;
  }
  return BaselineRead::Loaded;
}

BaselineRead LoadBaseline(const std::string& file, Baseline& out) {
  out = Baseline{};
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a file that does not exist is Missing; any other open failure, such as missing
  // permission, counts as Damaged.
  if (fd < 0) return errno == ENOENT ? BaselineRead::Missing : BaselineRead::Damaged;
  struct stat st {};
  std::string bytes;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      // Interrupted reads are retried; end of file before the size fstat gave means the file
      // shrank, and the load fails.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  if (!ok) return BaselineRead::Damaged;
  return DecodeBaseline(bytes, out);
}

bool SaveBaseline(const std::string& file, const Baseline& baseline) {
  std::string folder;
  std::string name;
  SplitPath(file, folder, name);
  if (!folder.empty() && !CreateFolders(folder, 0700)) return false;
  return WriteFileAtomically(file, EncodeBaseline(baseline));
}

}  // namespace kestrava
