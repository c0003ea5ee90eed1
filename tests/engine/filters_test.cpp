#include "engine/filters.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

const std::string kTextTypes = ".htm .html .shtml .pl .php .php3 .php4 .txt .inc .htt";
const std::string kBinaryTypes = ".jpe .jpg .png .gif .com .exe .zip .rar .class .wav";
const std::string kIgnorePatterns = "\\temp \\tmp \\backups";

struct TypeCase {
  std::string path;
  std::string textTypes;
  std::string binaryTypes;
  bool admitted;
  bool binary;  // only when admitted
};

class TransferTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TransferTypeTest, AdmitsBySuffixOfThePath) {
  const TypeCase& c = GetParam();
  for (const bool before : {false, true}) {
    bool isBinary = before;
    EXPECT_EQ(IsTransferType(c.path, c.textTypes, c.binaryTypes, isBinary), c.admitted) << c.path;
    // Without a match the flag keeps whatever it held.
    EXPECT_EQ(isBinary, c.admitted ? c.binary : before) << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferTypeTest,
    ::testing::Values(TypeCase{"/web/a.htm", kTextTypes, kBinaryTypes, true, false},
                      TypeCase{"/web/b.jpg", kTextTypes, kBinaryTypes, true, true},
                      TypeCase{"/web/readme.TXT", kTextTypes, kBinaryTypes, true, false},
                      // ".jpe" is not a suffix of ".jpeg": suffixes of the whole path, no parsed extension.
                      TypeCase{"/web/c.jpeg", kTextTypes, kBinaryTypes, false, false},
                      TypeCase{"/web/index.html", ".htm", "", false, false},
                      TypeCase{"/web/Makefile", "file", "", true, false},
                      // In both lists: the text list is tried first.
                      TypeCase{"/web/x.dat", ".dat", ".dat", true, false},
                      // Doubled blanks give empty entries, which match nothing.
                      TypeCase{"/web/x.gif", "  .htm", ".png  .gif", true, true},
                      TypeCase{"/web/x.gif", "", "", false, false},
                      // An entry longer than the path compares the whole path, which cannot match.
                      TypeCase{"a.htm", "xxa.htm", "", false, false},
                      // Non-ASCII letters compare without regard to case as well.
                      TypeCase{"/web/bild.ÄBC", ".äbc", "", true, false},
                      // "\" in an entry stands for "/".
                      TypeCase{"/web/sub/index.htm", "\\sub\\index.htm", "", true, false}));

struct IgnoreCase {
  std::string path;
  std::string folder;  // the watched folder
  std::string patterns;
  bool passes;
};

class IgnoreFilterTest : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(IgnoreFilterTest, RejectsPathsContainingAPatternBelowTheWatchedFolder) {
  const IgnoreCase& c = GetParam();
  EXPECT_EQ(PassesIgnoreFilter(c.path, c.folder, c.patterns), c.passes)
      << c.path << " below " << c.folder << " / " << c.patterns;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoreFilterTest,
    ::testing::Values(IgnoreCase{"/web/index.htm", "/web/", kIgnorePatterns, true},
                      IgnoreCase{"/web/temp/a.htm", "/web/", kIgnorePatterns, false},
                      IgnoreCase{"/web/templates/a.htm", "/web/", kIgnorePatterns, false},
                      IgnoreCase{"/web/temp.htm", "/web/", kIgnorePatterns, false},
                      IgnoreCase{"/web/TMP/a.htm", "/web/", kIgnorePatterns, false},
                      IgnoreCase{"/web/Backups/x.jpg", "/web/", kIgnorePatterns, false},
                      IgnoreCase{"/web/x/tmp/y.htm", "/web/", kIgnorePatterns, false},
                      // The watched folder's own path never counts, with or without its last separator.
                      IgnoreCase{"/tmp/site/a.htm", "/tmp/site/", kIgnorePatterns, true},
                      IgnoreCase{"/tmp/site/a.htm", "/tmp/site", kIgnorePatterns, true},
                      IgnoreCase{"/home/backups/site/a.htm", "/home/backups/site/", kIgnorePatterns, true},
                      IgnoreCase{"/home/u/temp/web/a.htm", "/home/u/temp/web/", kIgnorePatterns, true},
                      // The part below keeps its leading separator, so a pattern right below the folder matches.
                      IgnoreCase{"/tmp/site/tmp/x.htm", "/tmp/site/", kIgnorePatterns, false},
                      IgnoreCase{"/tmp/site/tmp/x.htm", "/tmp/site", kIgnorePatterns, false},
                      // A folder written with Windows separators still marks where the part below begins.
                      IgnoreCase{"/tmp/site/a.htm", "\\tmp\\site\\", kIgnorePatterns, true},
                      // A sibling whose name only begins like the folder is not below it: searched whole.
                      IgnoreCase{"/tmp/site2/a.htm", "/tmp/site", kIgnorePatterns, false},
                      // A pattern must follow a separator: "mytemp" is not "\temp".
                      IgnoreCase{"/web/mytemp/a.htm", "/web/", kIgnorePatterns, true},
                      IgnoreCase{"/web/a.htm", "/web/", "", true}, IgnoreCase{"/web/a.htm", "/web/", "   ", true},
                      IgnoreCase{"/web/entwurf/a.htm", "/web/", "/ENTWURF/", false},
                      IgnoreCase{"/web/Über/a.htm", "/web/", "über", false}));

}  // namespace
}  // namespace kestrava
