/*
 * Tests the text helpers: escape expansion, choosing and checking values, trimming, splitting and
 * replacing, Unicode case conversion, UTF-8 decoding and validation with a Windows-1252 fallback,
 * and the version text.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include "util/encoding.h"
#include "util/version.h"

namespace kestrava {
namespace {

struct EscapeCase {
  std::string input;
  std::string expected;
};

class ExpandEscapesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ExpandEscapesTest, ExpandsAsDocumented) { EXPECT_EQ(ExpandEscapes(GetParam().input), GetParam().expected); }

// Here \n gives a carriage return alone, and \N followed by \L gives CR LF. Both \h and \H give a
// double quote. An unknown letter loses its backslash, and a lone trailing backslash is dropped.
// An escaped backslash is consumed first, so the \n after it is still expanded.
INSTANTIATE_TEST_SUITE_P(Cases, ExpandEscapesTest,
                         ::testing::Values(EscapeCase{"a\\tb", "a\tb"}, EscapeCase{"a\\Tb", "a\tb"},
                                           EscapeCase{"x\\ny", "x\ry"}, EscapeCase{"x\\N\\Ly", "x\r\ny"},
                                           EscapeCase{"\\hzitat\\H", "\"zitat\""}, EscapeCase{"a\\\\b", "a\\b"},
                                           EscapeCase{"a\\xb", "axb"}, EscapeCase{"a\\Xb", "aXb"},
                                           EscapeCase{"ende\\", "ende"}, EscapeCase{"\\", ""},
                                           EscapeCase{"\\\\\\n", "\\\r"}, EscapeCase{"ohne", "ohne"}));

// Only indexes 0 to 9 select a text; any other index gives "".
TEST(PickText, IndexOutsideZeroToNineGivesEmptyText) {
  const std::array<std::string, 10> texts{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
  EXPECT_EQ(PickText(0, texts), "t0");
  EXPECT_EQ(PickText(9, texts), "t9");
  EXPECT_EQ(PickText(10, texts), "");
  EXPECT_EQ(PickText(-1, texts), "");
}

TEST(IfText, FlagStandsBetweenTheTexts) {
  EXPECT_EQ(IfText("ja", true, "nein"), "ja");
  EXPECT_EQ(IfText("ja", false, "nein"), "nein");
}

// Arguments are the value, the lower bound, the upper bound and the fallback. A value outside the
// inclusive bounds gives the fallback: 19 with bounds 0 to 18 gives 7.
TEST(ValueInRange, BoundsAreInclusiveAndSigned) {
  EXPECT_EQ(ValueInRange(0, 0, 18, 7), 0);
  EXPECT_EQ(ValueInRange(18, 0, 18, 7), 18);
  EXPECT_EQ(ValueInRange(19, 0, 18, 7), 7);
  EXPECT_EQ(ValueInRange(-1, 0, 18, 7), 7);
  EXPECT_EQ(ValueInRange(-5, -10, -1, 0), -5);
}

TEST(CutAtNul, StopsBeforeTheFirstNul) {
  // The explicit length is needed because a plain literal would already stop at the first NUL.
  EXPECT_EQ(CutAtNul(std::string("C:\\x\0\0rest", 10)), "C:\\x");
  EXPECT_EQ(CutAtNul(std::string("\0a", 2)), "");
  EXPECT_EQ(CutAtNul("ganz"), "ganz");
}

TEST(TextHelpers, TrimSplitReplace) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t "), "\ta\t");  // blanks only, not tabs
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(SplitAtBlanks("  .htm  .html .php "), (std::vector<std::string>{".htm", ".html", ".php"}));
  EXPECT_TRUE(SplitAtBlanks("").empty());
  EXPECT_EQ(ReplaceAll("ftp:ftp:x", "ftp:", ""), "x");
  // Replacement does not rescan inserted text, so "aaa" becomes six a's instead of looping. An
  // empty search text leaves the input unchanged.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_TRUE(EqualsIgnoreCase("Common", "COMMON"));
  EXPECT_FALSE(EqualsIgnoreCase("Common", "Commons"));
  // ToUpperAscii changes ASCII letters only, so "ä" stays as it is.
  EXPECT_EQ(ToUpperAscii("wätch"), "WäTCH");
}

struct CaseCase {
  std::string lower;
  std::string upper;
};

class CaseConversionTest : public ::testing::TestWithParam<CaseCase> {};

TEST_P(CaseConversionTest, ConvertsBothWays) {
  EXPECT_EQ(ToUpperText(GetParam().lower), GetParam().upper);
  EXPECT_EQ(ToLowerText(GetParam().upper), GetParam().lower);
}

// Case conversion covers non-ASCII letters in both directions, and "ß" stays "ß" in uppercase.
INSTANTIATE_TEST_SUITE_P(Cases, CaseConversionTest,
                         ::testing::Values(CaseCase{"index.htm", "INDEX.HTM"}, CaseCase{"/web/bilder", "/WEB/BILDER"},
                                           CaseCase{"grüße_äöü.txt", "GRÜßE_ÄÖÜ.TXT"}, CaseCase{"éèçñ", "ÉÈÇÑ"},
                                           CaseCase{"łódź", "ŁÓDŹ"}, CaseCase{"1-2_3.zip", "1-2_3.ZIP"}));

// Bytes that are not valid UTF-8 are copied unchanged, while the ASCII letters around them are
// still converted.
TEST(CaseConversion, InvalidUtf8BytesPassThrough) {
  const std::string latin1 =
      "gr\xFC\xDF"
      "e";  // Windows-1252 bytes, not UTF-8
  EXPECT_EQ(ToUpperText(latin1),
            "GR\xFC\xDF"
            "E");
  EXPECT_EQ(ToLowerText("\xC4X"), "\xC4x");
}

struct DecodeCase {
  std::string bytes;
  // Length 0 means the sequence is refused, and then the code point is not checked.
  std::size_t length;  // 0: not UTF-8
  char32_t cp;
};

class DecodeUtf8Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, DecodesOneSequenceOrRefusesIt) {
  const DecodeCase& c = GetParam();
  char32_t cp = 0;
  // The sequence stands after one ASCII letter, so the position is honoured too.
  EXPECT_EQ(DecodeUtf8("a" + c.bytes, 1, cp), c.length);
  if (c.length != 0) {
    EXPECT_EQ(cp, c.cp);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeUtf8Test,
                         ::testing::Values(DecodeCase{"z", 1, U'z'}, DecodeCase{"\xC3\xBC", 2, U'\u00FC'},
                                           DecodeCase{"\xE2\x82\xAC", 3, U'\u20AC'},
                                           DecodeCase{"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
                                           DecodeCase{"\xC0\xAF", 0, 0},          // overlong "/"
                                           DecodeCase{"\xED\xA0\x80", 0, 0},      // surrogate
                                           DecodeCase{"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
                                           DecodeCase{"\xE2\x82", 0, 0},          // cut short
                                           DecodeCase{"\xC3(", 0, 0},             // no continuation byte
                                           DecodeCase{"\xFF", 0, 0}));

// IsValidUtf8 rejects the same malformed forms that DecodeUtf8 refuses. ToUtf8Lenient converts
// from Windows-1252 only when the input is not valid UTF-8, so valid text passes through
// unchanged.
TEST(Encoding, Windows1252FallbackOnlyForInvalidUtf8) {
  EXPECT_TRUE(IsValidUtf8("Müller"));
  EXPECT_FALSE(IsValidUtf8("M\xFCller"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong "/"
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));      // cut short
  EXPECT_EQ(ToUtf8Lenient("M\xFCller"), "Müller");
  EXPECT_EQ(ToUtf8Lenient("Müller"), "Müller");
  EXPECT_EQ(Windows1252ToUtf8("\x80 \x9F \xDF"), "€ Ÿ ß");
}

// Traced from the cases: flag 0 gives " (V1.5.0)", bit 0 drops the " (V…)" wrapper, bit 8 drops
// the third part, and 257 sets both bits, giving "1.5". Flag 2 gives "".
TEST(VersionText, FormsByFlags) {
  EXPECT_EQ(VersionText(257), "1.5");
  EXPECT_EQ(VersionText(0), " (V1.5.0)");
  EXPECT_EQ(VersionText(1), "1.5.0");
  EXPECT_EQ(VersionText(2), "");
  EXPECT_EQ(VersionText(0x100), " (V1.5)");
}

}  // namespace
}  // namespace kestrava
