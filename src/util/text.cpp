/*
 * Plain string helpers for settings and display text, plus Unicode-aware case conversion for
 * remote names. The ASCII helpers work byte by byte, so multi-byte UTF-8 passes them untouched.
 * ToUpperText and ToLowerText decode each UTF-8 sequence with DecodeUtf8 and map the code point
 * through a fixed ASCII and Latin-1 table or, above that range, through a UTF-8 locale of the C
 * library that is chosen once and cached. The result is then encoded again.
 */
#include "util/text.h"

#include <locale.h>
#include <wctype.h>

#include <cwctype>

#include "util/encoding.h"

namespace kestrava {

std::string PickText(int index, const std::array<std::string, 10>& texts) {
  if (index < 0 || index > 9) return {};
  return texts[static_cast<std::size_t>(index)];
}

std::string IfText(const std::string& ifTrue, bool flag, const std::string& ifFalse) { return flag ? ifTrue : ifFalse; }

long long ValueInRange(long long value, long long low, long long high, long long fallback) {
  return (low <= value && value <= high) ? value : fallback;
}

std::string CutAtNul(const std::string& text) {
  const auto nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

std::string ExpandEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Only the one character right after a backslash is treated as an escape, so two backslashes in
  // a row give one backslash through the default case, and the second cannot start another escape.
  bool afterBackslash = false;
  for (char c : text) {
    if (!afterBackslash) {
      if (c == '\\') {
        afterBackslash = true;
      } else {
        out += c;
      }
      continue;
    }
    switch (c) {
      case 't':
      case 'T':
        out += '\t';
        break;
      case 'n':
      case 'N':
        out += '\r';
        break;
      case 'l':
      case 'L':
        out += '\n';
        break;
      case 'h':
      case 'H':
        out += '"';
        break;
      default:
        out += c;
    }
    afterBackslash = false;
  }
  return out;
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ToUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs while start <= size so that the piece after the last blank is also taken; for 'a
  // b', end 1 pushes 'a', end 2 is empty and skipped, then npos becomes 4 and pushes 'b', and
  // start 5 ends the loop.
  while (start <= text.size()) {
    auto end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty pattern would be found at the same position forever without advancing, so the text is
  // returned unchanged.
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Moving past the inserted text keeps it from being scanned again; replacing 'a' by 'aa' in
    // 'aa' gives 'aaaa' and stops.
    pos += to.size();
  }
  return text;
}

namespace {

// UTF-8 encoding in one to four bytes, chosen by range; for example 0xC4 gives
// 0xC0|(0xC4>>6)=0xC3, then 0x80|(0xC4&0x3F)=0x84.
void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Case mapping independent of the process locale: a Unicode-aware C library locale when the system
// has one, else no mapping beyond the table below.
locale_t UnicodeCtype() {
  // The static is initialised once, on first use, by trying the names in order and keeping the
  // first locale the C library can create; a null locale_t when none exists, which MapCase treats
  // as no mapping.
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "de_DE.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    }
    return static_cast<locale_t>(0);
  }();
  return loc;
}

// Latin-1 Supplement, always mapped so that German umlauts work on any system.
char32_t Latin1Upper(char32_t cp) {
  // Lower-case Latin-1 letters sit 0x20 above their capitals, so 0xE4 becomes 0xC4; 0xF7 has no
  // capital and is skipped, and 0xDF lies below the range, so it stays as it is.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp == 0xB5) return 0x39C;
  return cp;
}

char32_t Latin1Lower(char32_t cp) {
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp == 0x178) return 0xFF;
  return cp;
}

char32_t MapCase(char32_t cp, bool upper) {
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 0x20;
    if (!upper && cp >= 'A' && cp <= 'Z') return cp + 0x20;
    return cp;
  }
  if (cp < 0x100 || cp == 0x178) return upper ? Latin1Upper(cp) : Latin1Lower(cp);
  if (locale_t loc = UnicodeCtype()) {
    // The _l variants use the cached locale instead of the process locale, so a setlocale call
    // elsewhere does not change the result; a code point the locale does not map comes back
    // unchanged.
    const wint_t mapped = upper ? towupper_l(static_cast<wint_t>(cp), loc) : towlower_l(static_cast<wint_t>(cp), loc);
    return static_cast<char32_t>(mapped);
  }
  return cp;
}

std::string MapText(const std::string& text, bool upper) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    // A zero length marks an invalid sequence here; copying one byte and advancing by one keeps
    // the loop moving and lets a later valid sequence still be mapped.
    if (length == 0) {
      out += text[pos++];  // not UTF-8: the byte passes through
      continue;
    }
    EncodeUtf8(MapCase(cp, upper), out);
    pos += length;
  }
  return out;
}

}  // namespace

std::string ToUpperText(const std::string& text) { return MapText(text, true); }
std::string ToLowerText(const std::string& text) { return MapText(text, false); }

}  // namespace kestrava
