/*
 * Tests ScrambleText both ways and HexDigits. A scripted random source fixes the drawn numbers so
 * the output can be compared exactly, and it records the bound of each draw. Further tests use
 * DefaultRandomSource to check that round trips work for every byte value and several keys.
 */
#include "util/scrambler.h"

#include <gtest/gtest.h>

#include <deque>

namespace kestrava {
namespace {

// Hands out the given numbers in order and records each bound asked for.
struct ScriptedRandom {
  // Numbers still to hand out, in order; once empty, every draw returns 0.
  std::deque<std::uint32_t> values;
  // The bound passed to each draw, in call order, so a test can check how many draws were made and
  // with which ranges.
  std::vector<std::uint32_t> bounds;

  // The lambda captures `this`, so the ScriptedRandom must outlive every use of the returned
  // source.
  RandomSource Source() {
    return [this](std::uint32_t bound) {
      bounds.push_back(bound);
      const std::uint32_t v = values.empty() ? 0 : values.front();
      if (!values.empty()) values.pop_front();
      return v;
    };
  }
};

TEST(ScrambleText, WorkedExampleWithFillerBitsZero) {
  // The first draw is the 16-bit key (4660 is hex 1234, the last four digits). Three characters
  // then take two filler draws each, with bound 16.
  ScriptedRandom random{{4660, 0, 0, 0, 0, 0, 0}, {}};
  EXPECT_EQ(ScrambleText("abc", true, random.Source()), "07B00EF002501234");
  EXPECT_EQ(random.bounds, (std::vector<std::uint32_t>{65536, 16, 16, 16, 16, 16, 16}));
}

TEST(ScrambleText, WorkedExampleWithFillerBitsOne) {
  // Compared with the previous example, only the first and fourth digit of each four-digit group
  // change, from 0 to F, so those digits hold the filler.
  ScriptedRandom random{{4660, 15, 15, 15, 15, 15, 15}, {}};
  EXPECT_EQ(ScrambleText("abc", true, random.Source()), "F7BFFEFFF25F1234");
}

TEST(ScrambleText, FirstFillerDrawGoesToTheTopDigit) {
  ScriptedRandom random{{4660, 0xA, 0x5}, {}};
  EXPECT_EQ(ScrambleText("a", true, random.Source()), "A7B51234");
}

TEST(ScrambleText, WorkedExamplesUnscrambleToAbc) {
  EXPECT_EQ(ScrambleText("07B00EF002501234", false), "abc");
  EXPECT_EQ(ScrambleText("F7BFFEFFF25F1234", false), "abc");
  // Unscrambling also accepts lowercase hex digits.
  EXPECT_EQ(ScrambleText("f7bffefff25f1234", false), "abc");
}

TEST(ScrambleText, ShortOrEmptyInput) {
  ScriptedRandom random{{0xBEEF}, {}};
  EXPECT_EQ(ScrambleText("", true, random.Source()), "BEEF");
  EXPECT_EQ(ScrambleText("BEEF", false), "");
  EXPECT_EQ(ScrambleText("", false), "");
  // Input shorter than the four key digits unscrambles to empty text.
  EXPECT_EQ(ScrambleText("12", false), "");
}

TEST(ScrambleText, NeverScrambledInputGivesSomeTextWithoutFailing) {
  // 22 characters: groups start at 1, 5, 9, 13 and 17 (each at most length - 4), so five characters.
  EXPECT_EQ(ScrambleText("das ist kein Hex-Text!", false).size(), 5u);
}

// Every byte value and every key position (the key is rounded differently for i mod 8 = 0..7).
TEST(ScrambleText, RoundTripOverAllBytesAndManyKeys) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const RandomSource real = DefaultRandomSource();
  for (std::uint32_t key : {0u, 1u, 3u, 127u, 128u, 255u, 4660u, 32768u, 65535u}) {
    std::uint32_t draws = 0;
    // The first draw supplies the fixed key, and later draws come from the real source.
    const RandomSource fixedKey = [&](std::uint32_t bound) { return draws++ == 0 ? key : real(bound); };
    const std::string scrambled = ScrambleText(all, true, fixedKey);
    // Each byte gives four hex digits, and the key adds four more: 256 bytes give 1028 characters.
    ASSERT_EQ(scrambled.size(), 4 * (all.size() + 1));
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(ScrambleText(scrambled, false), all) << "key " << key;
  }
}

TEST(ScrambleText, SameTextScramblesDifferentlyEachTime) {
  const RandomSource random = DefaultRandomSource();
  const std::string text = "ftp.example.org\t/web\tBenutzer\tGeheim 1\t";
  const std::string first = ScrambleText(text, true, random);
  const std::string second = ScrambleText(text, true, random);
  // The key and the filler are drawn anew on every call, so two results differ, yet each
  // unscrambles to the same text.
  EXPECT_NE(first, second);
  EXPECT_EQ(ScrambleText(first, false), text);
  EXPECT_EQ(ScrambleText(second, false), text);
}

TEST(HexDigits, PadsButNeverCuts) {
  EXPECT_EQ(HexDigits(0, 4), "0000");
  EXPECT_EQ(HexDigits(4660, 4), "1234");
  EXPECT_EQ(HexDigits(0xABCDE, 4), "ABCDE");
  EXPECT_EQ(HexDigits(255, 1), "FF");
  // A negative value is written as its 32-bit two's complement, and a longer width pads it with
  // zeros in front.
  EXPECT_EQ(HexDigits(-1, 4), "FFFFFFFF");
  EXPECT_EQ(HexDigits(-2, 10), "00FFFFFFFE");
}

}  // namespace
}  // namespace kestrava
