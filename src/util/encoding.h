#pragma once
#include <string>

namespace kestrava {

bool IsValidUtf8(const std::string& text);

// Windows-1252 bytes -> UTF-8 (used for stored texts that are not valid UTF-8).
std::string Windows1252ToUtf8(const std::string& text);

// Valid UTF-8 stays as it is; anything else is read as Windows-1252.
std::string ToUtf8Lenient(const std::string& text);

}  // namespace kestrava
