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
  std::string patterns;
  bool passes;
};

class IgnoreFilterTest : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(IgnoreFilterTest, RejectsPathsContainingAPattern) {
  const IgnoreCase& c = GetParam();
  EXPECT_EQ(PassesIgnoreFilter(c.path, c.patterns), c.passes) << c.path << " / " << c.patterns;
}

INSTANTIATE_TEST_SUITE_P(Cases, IgnoreFilterTest,
                         ::testing::Values(IgnoreCase{"/web/index.htm", kIgnorePatterns, true},
                                           IgnoreCase{"/web/temp/a.htm", kIgnorePatterns, false},
                                           IgnoreCase{"/web/templates/a.htm", kIgnorePatterns, false},
                                           IgnoreCase{"/web/temp.htm", kIgnorePatterns, false},
                                           IgnoreCase{"/web/TMP/a.htm", kIgnorePatterns, false},
                                           IgnoreCase{"/web/Backups/x.jpg", kIgnorePatterns, false},
                                           // The watched folder's own path counts too.
                                           IgnoreCase{"/home/u/temp/web/a.htm", kIgnorePatterns, false},
                                           // A pattern must follow a separator: "mytemp" is not "\temp".
                                           IgnoreCase{"/web/mytemp/a.htm", kIgnorePatterns, true},
                                           IgnoreCase{"/web/a.htm", "", true}, IgnoreCase{"/web/a.htm", "   ", true},
                                           IgnoreCase{"/web/entwurf/a.htm", "/ENTWURF/", false},
                                           IgnoreCase{"/web/Über/a.htm", "über", false}));

}  // namespace
}  // namespace kestrava
