#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kestrava {

// Draws a uniform number in [0, bound). Injectable so tests can fix the key and filler bits.
using RandomSource = std::function<std::uint32_t(std::uint32_t bound)>;

// The default source, seeded from the clock and the system's entropy.
RandomSource DefaultRandomSource();

// Upper-case hexadecimal digits of value (negative: 8-digit two's complement), left-padded
// with "0" to width; a longer result is not cut.
std::string HexDigits(long long value, int width);

// scramble true: text (its bytes) -> 4 hex digits per byte + 4 digits of the key.
// scramble false: the reverse; never fails, any input gives some text.
std::string ScrambleText(const std::string& text, bool scramble,
                         const RandomSource& random = DefaultRandomSource());

}  // namespace kestrava
