#pragma once
#include <cstddef>
#include <string>

namespace kestrava {

// Decodes the UTF-8 sequence that starts at pos into cp and returns its length in bytes; 0 when the
// bytes there are not valid UTF-8 (bad lead or continuation byte, cut short, overlong, surrogate or
// beyond U+10FFFF). pos must lie inside the text.
std::size_t DecodeUtf8(const std::string& text, std::size_t pos, char32_t& cp);

bool IsValidUtf8(const std::string& text);

// Windows-1252 bytes -> UTF-8 (used for stored texts that are not valid UTF-8).
std::string Windows1252ToUtf8(const std::string& text);

// Valid UTF-8 stays as it is; anything else is read as Windows-1252.
std::string ToUtf8Lenient(const std::string& text);

}  // namespace kestrava
