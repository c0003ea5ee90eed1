/*
 * Checks the baseline codec and its file handling: an encoded baseline decodes back field by
 * field, while any truncation, single changed byte, trailing byte or foreign text is reported
 * Damaged and leaves the output empty. On disk, a missing file reads as Missing and an unreadable
 * one or a folder as Damaged, and saved files and their folder are private to the owner. The last
 * test derives each settings file's baseline path in the state folder from XDG_STATE_HOME, or HOME
 * when that is empty.
 */
#include "engine/baseline_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Holds extreme values (INT64_MIN, INT64_MAX, UINT64_MAX, a negative time, an empty name, a
// non-ASCII name) so the encoding must carry the full ranges.
Baseline Sample() {
  Baseline b;
  b.settings = {"ftpes://example.org:2121", "anna", "/htdocs", "/home/anna/Meine Webs/", 2, true};
  b.files.Add("/home/anna/Meine Webs/", "index.htm", 1053864187123456789LL, 1234);
  b.files.Add("/home/anna/Meine Webs/", "index2.htm", -5, 0);
  b.files.Add("/home/anna/Meine Webs/bilder/", "Grüße.gif", INT64_MAX, INT64_MAX);
  b.files.Add("/x", "", INT64_MIN, 7);  // shares nothing with the path before
  b.folders = {{"/home/anna/Meine Webs/", 2049}, {"/home/anna/Meine Webs/bilder/", UINT64_MAX}};
  b.pending = {{"/home/anna/Meine Webs/index.htm", false, 3, 1053864187123456789LL, 1234},
               {"/home/anna/Meine Webs/alt.htm", true, 1, 0, 0}};
  return b;
}

// Files are compared by index, so decoding must also keep their order.
void ExpectSame(const Baseline& a, const Baseline& b) {
  EXPECT_EQ(a.settings, b.settings);
  ASSERT_EQ(a.files.Size(), b.files.Size());
  for (std::size_t i = 0; i < a.files.Size(); ++i) {
    EXPECT_EQ(a.files.At(i).path, b.files.At(i).path);
    EXPECT_EQ(a.files.At(i).mtimeNs, b.files.At(i).mtimeNs);
    EXPECT_EQ(a.files.At(i).size, b.files.At(i).size);
  }
  EXPECT_EQ(a.folders, b.folders);
  EXPECT_EQ(a.pending, b.pending);
}

TEST(BaselineStoreTest, WhatIsWrittenIsReadBackExactly) {
  const Baseline original = Sample();
  Baseline read;
  ASSERT_EQ(DecodeBaseline(EncodeBaseline(original), read), BaselineRead::Loaded);
  ExpectSame(original, read);

  Baseline empty;
  ASSERT_EQ(DecodeBaseline(EncodeBaseline(empty), read), BaselineRead::Loaded);
  EXPECT_TRUE(read.files.Empty());
  // An empty baseline decodes to default mirror settings and no files.
  EXPECT_EQ(read.settings, MirrorSettings{});
}

// Any cut, any changed byte, and anything that is not ours: nothing of it is used.
TEST(BaselineStoreTest, ACutAlteredOrForeignFileIsDamagedAndLeavesNothingBehind) {
  const std::string bytes = EncodeBaseline(Sample());
  Baseline read;
  // Every prefix, the empty one included, must fail, and the output must not keep a partial
  // result.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    ASSERT_EQ(DecodeBaseline(std::string_view(bytes).substr(0, length), read), BaselineRead::Damaged) << length;
    EXPECT_TRUE(read.files.Empty());
    EXPECT_TRUE(read.pending.empty());
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string altered = bytes;
    // Flipping bit 0x10 of each byte in turn must be caught, whatever byte it hits.
    altered[at] = static_cast<char>(altered[at] ^ 0x10);
    ASSERT_EQ(DecodeBaseline(altered, read), BaselineRead::Damaged) << at;
  }
  EXPECT_EQ(DecodeBaseline(bytes + "x", read), BaselineRead::Damaged);
  // Text in the style of a settings file is not a baseline either.
  EXPECT_EQ(DecodeBaseline("[Common]\r\nV=2.57\r\n", read), BaselineRead::Damaged);
}

TEST(BaselineStoreTest, TheFileIsPrivateAMissingOneIsMissingAndAnUnreadableOneDamaged) {
  TempDir dir;
  // The state folders do not exist yet; SaveBaseline() creates them.
  const std::string file = dir.Full("state/FTP-Kestrava/stand.bin");
  Baseline read;
  EXPECT_EQ(LoadBaseline(file, read), BaselineRead::Missing);
  ASSERT_TRUE(SaveBaseline(file, Sample()));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.Full("state/FTP-Kestrava").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(LoadBaseline(file, read), BaselineRead::Loaded);
  ExpectSame(Sample(), read);

  // A file cut to 40 bytes loads as Damaged, not Missing.
  test::WriteFileBytes(file, test::ReadFileBytes(file).substr(0, 40));
  EXPECT_EQ(LoadBaseline(file, read), BaselineRead::Damaged);
  EXPECT_EQ(LoadBaseline(dir.Folder(), read), BaselineRead::Damaged);  // a folder
}

TEST(BaselineStoreTest, EachSettingsFileHasItsOwnBaselineInTheStateFolder) {
  TempDir dir;
  const ScopedEnv state("XDG_STATE_HOME", dir.Full("state"));
  const std::string a = dir.Write("a.FtpKV");
  const std::string b = dir.Write("b.FtpKV");
  const std::string stateFolder = dir.Full("state") + "/FTP-Kestrava/";
  EXPECT_TRUE(BaselineFileFor(a).starts_with(stateFolder));
  EXPECT_NE(BaselineFileFor(a), BaselineFileFor(b));
  // The same settings file always maps to the same baseline path.
  EXPECT_EQ(BaselineFileFor(a), BaselineFileFor(a));
  // The same file named through a link or with "./" parts is the same settings file.
  symlink(a.c_str(), dir.Full("verweis.FtpKV").c_str());
  EXPECT_EQ(BaselineFileFor(dir.Full("verweis.FtpKV")), BaselineFileFor(a));
  EXPECT_EQ(BaselineFileFor(dir.Folder() + "./a.FtpKV"), BaselineFileFor(a));

  // With XDG_STATE_HOME empty, the path falls back to HOME + "/.local/state".
  const ScopedEnv noState("XDG_STATE_HOME", "");
  const ScopedEnv home("HOME", dir.Full("home"));
  EXPECT_TRUE(BaselineFileFor(a).starts_with(dir.Full("home") + "/.local/state/FTP-Kestrava/"));
}

}  // namespace
}  // namespace kestrava
