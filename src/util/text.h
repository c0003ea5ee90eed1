#pragma once
#include <array>
#include <string>
#include <vector>

namespace kestrava {

// t[index] for 0..9, the empty text for any other index.
std::string PickText(int index, const std::array<std::string, 10>& texts);

// Note the argument order: the flag stands between the two texts.
std::string IfText(const std::string& ifTrue, bool flag, const std::string& ifFalse);

// value when low <= value <= high, else fallback.
long long ValueInRange(long long value, long long low, long long high, long long fallback);

// The text up to, not including, its first NUL.
std::string CutAtNul(const std::string& text);

// "\t" tab, "\n" CR, "\l" LF, "\h" double quote (letters in any case); a backslash before any
// other character disappears; a trailing backslash is dropped.
std::string ExpandEscapes(const std::string& text);

// ASCII-only case folding, byte by byte; UTF-8 sequences pass through unchanged.
std::string ToLowerAscii(std::string text);
std::string ToUpperAscii(std::string text);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// Splits at every blank; empty entries are skipped, entries are not trimmed.
std::vector<std::string> SplitAtBlanks(const std::string& text);

// Removes leading and trailing blanks (spaces only).
std::string TrimBlanks(const std::string& text);

// Replaces every occurrence of `from` (case-sensitive) by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// Upper- and lower-case conversion for remote names: Unicode-aware for UTF-8 text
// (ä <-> Ä), bytes that are not valid UTF-8 pass through.
std::string ToUpperText(const std::string& text);
std::string ToLowerText(const std::string& text);

}  // namespace kestrava
