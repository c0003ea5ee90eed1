/*
 * Runs SettingsFileProblem on a file built in a temporary folder for each case. A usable file
 * yields no message. Any other file yields a message that quotes the path and names the reason.
 * Separate tests cover a file the user may not read and the control-character check used on path
 * text.
 */
#include "settings/settings_file_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::TempDir;
using ::testing::HasSubstr;

// One parameter set. name becomes the test instance's name, and problem is the substring the
// message must contain.
struct FileCase {
  const char* name;
  std::string content;  // written unless the case makes a folder or nothing
  // File writes content. Folder puts a directory at the path. Missing creates nothing.
  enum { File, Folder, Missing } kind;
  const char* problem;  // part of the message; nullptr: usable
};

class SettingsFileProblemTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileProblemTest, NamesTheFileAndTheReason) {
  const FileCase& c = GetParam();
  TempDir tmp;
  // The same file name is used in every case, so only the kind and the content differ.
  const std::string path = tmp.Full("k.FtpKV");
  if (c.kind == FileCase::File) tmp.Write("k.FtpKV", c.content);
  if (c.kind == FileCase::Folder) tmp.MakeFolder("k.FtpKV");
  const auto problem = SettingsFileProblem(path);
  if (c.problem == nullptr) {
    EXPECT_FALSE(problem.has_value()) << *problem;
    return;
  }
  ASSERT_TRUE(problem.has_value());
  // The message must quote the full path between » and «.
  EXPECT_THAT(*problem, HasSubstr("»" + path + "«"));
  EXPECT_THAT(*problem, HasSubstr(c.problem));
}

// In the binary case the literal is split after \x7f so that the following letters are not read as
// more hex digits. The explicit length of 16 keeps the NUL bytes, which would otherwise end the
// string after 10 bytes. The final lambda names each instance by FileCase::name.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileProblemTest,
                         ::testing::Values(FileCase{"Usable", "[Common]\r\nFTP=x\r\n", FileCase::File, nullptr},
                                           FileCase{"SectionInAnyCase", "; note\n[COMMON]\n", FileCase::File, nullptr},
                                           FileCase{"Missing", "", FileCase::Missing, "nicht gefunden"},
                                           FileCase{"Folder", "", FileCase::Folder, "kann nicht gelesen werden"},
                                           FileCase{"Empty", "", FileCase::File, "[Common] fehlt"},
                                           FileCase{"OtherSection", "[Erweitert]\nA=1\n", FileCase::File,
                                                    "[Common] fehlt"},
                                           FileCase{"Binary",
                                                    std::string("[Common]\n\x7f"
                                                                "ELF\0\0\x01",
                                                                16),
                                                    FileCase::File, "Binärdaten"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mode 0200 leaves the owner write access only. The test is skipped as root, because root can read
// the file anyway.
TEST(SettingsFileProblem, AFileWithoutReadPermissionIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir tmp;
  const std::string path = tmp.Write("k.FtpKV", "[Common]\n");
  chmod(path.c_str(), 0200);
  const auto problem = SettingsFileProblem(path);
  ASSERT_TRUE(problem.has_value());
  EXPECT_THAT(*problem, HasSubstr("keine Leseberechtigung"));
}

// Bytes below 0x20 and 0x7F count as control characters. Blanks and non-ASCII letters such as "Ü"
// do not, and an empty string has none.
TEST(HasControlCharacters, FindsBytesBelowTheBlankAndDel) {
  EXPECT_FALSE(HasControlCharacters("/srv/Meine Webs/Über/"));
  EXPECT_FALSE(HasControlCharacters(""));
  // The first string is built with length 3 so that its NUL byte is part of the text.
  for (const std::string& bad : {std::string("a\0b", 3), std::string("a\nb"), std::string("a\rb"),
                                 std::string("\x1b[2J"), std::string("a\x7f")}) {
    EXPECT_TRUE(HasControlCharacters(bad));
  }
}

}  // namespace
}  // namespace kestrava
