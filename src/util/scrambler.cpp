/*
 * Reversibly scrambles short texts into hexadecimal. Scramble draws a 16-bit key, XORs each byte
 * with a key byte from KeyByte, packs it between two random filler digits and appends the key.
 * Unscramble reads the key back from the last four digits and undoes the XOR. DefaultRandomSource
 * supplies key and fillers.
 */
#include "util/scrambler.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <random>

namespace kestrava {

RandomSource DefaultRandomSource() {
  struct State {
    std::mutex mutex;
    std::mt19937 engine;
  };
  // The state is shared by every copy of the returned function, so copies draw from one engine;
  // the mutex serialises those draws.
  auto state = std::make_shared<State>();
  std::random_device device;
  const auto ticks = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::seed_seq seed{device(), device(), ticks};
  state->engine.seed(seed);
  return [state](std::uint32_t bound) -> std::uint32_t {
    // A bound of 0 would make bound - 1 wrap around, so it returns 0 instead.
    if (bound == 0) return 0;
    std::lock_guard lock(state->mutex);
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(state->engine);
  };
}

std::string HexDigits(long long value, int width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Example: 255 with width 4 gives "00FF" and -1 gives "FFFFFFFF"; the do loop makes 0 give "0".
  unsigned long long bits = value < 0 ? static_cast<std::uint32_t>(value) : static_cast<unsigned long long>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

namespace {

// Low 8 bits of key / 2^(position mod 8), the quotient rounded half to even.
unsigned KeyByte(std::uint32_t key, std::size_t position) {
  const unsigned shift = static_cast<unsigned>(position % 8);
  std::uint32_t quotient = key >> shift;
  if (shift > 0) {
    const std::uint32_t rest = key & ((1u << shift) - 1);
    const std::uint32_t half = 1u << (shift - 1);
    // Example: key 3 at position 1 is 3 / 2 = 1.5, an exact half with the odd quotient 1, so it
    // rounds to 2.
    if (rest > half || (rest == half && (quotient & 1u))) ++quotient;
  }
  return quotient & 0xFF;
}

// Reads leading hexadecimal digits and stops at the first other character (a hand-edited value
// gives some number instead of an error).
std::uint32_t ParseHex(const std::string& text) {
  std::uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string Scramble(const std::string& text, const RandomSource& random) {
  const std::uint32_t key = random(65536) & 0xFFFF;
  std::string out;
  out.reserve(4 * (text.size() + 1));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(text[i]);
    // Example: 'A' (0x41) with key 0x1234 at position 1 uses key byte 0x1A, giving 0x5B in the
    // middle two digits of a group such as "75B2".
    unsigned value = ((c ^ KeyByte(key, i + 1)) & 0xFF) << 4;
    value |= (random(16) & 0xF) << 12;
    value |= random(16) & 0xF;
    out += HexDigits(value, 4);
  }
  out += HexDigits(key, 4);
  return out;
}

std::string Unscramble(const std::string& text) {
  if (text.size() <= 4) return {};
  const std::uint32_t key = ParseHex(text.substr(text.size() - 4));
  std::string out;
  for (std::size_t pos = 0; pos + 5 <= text.size(); pos += 4) {
    const std::uint32_t group = ParseHex(text.substr(pos, 4));
    const unsigned c = (group & 0xFF0) >> 4;
    // out.size() + 1 equals the i + 1 that Scramble used for the same byte, so both sides pick the
    // same key byte.
    out += static_cast<char>((c ^ KeyByte(key, out.size() + 1)) & 0xFF);
  }
  return out;
}

}  // namespace

std::string ScrambleText(const std::string& text, bool scramble, const RandomSource& random) {
  return scramble ? Scramble(text, random) : Unscramble(text);
}

}  // namespace kestrava
