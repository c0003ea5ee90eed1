/*
 * Checks and converts text encodings: DecodeUtf8 reads one UTF-8 sequence and IsValidUtf8 walks a
 * whole text with it. Windows1252ToUtf8 re-encodes single-byte text, using a table only for
 * 0x80..0x9F, and ToUtf8Lenient picks between keeping and converting by trying the UTF-8 check
 * first.
 */
#include "util/encoding.h"

namespace kestrava {

std::size_t DecodeUtf8(const std::string& text, std::size_t pos, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // Example: C3 A9 gives length 2 and cp 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9; the
    // overlong C0 80 gives cp 0, below min 0x80, and is refused.
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool IsValidUtf8(const std::string& text) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    const std::size_t length = DecodeUtf8(text, pos, cp);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string Windows1252ToUtf8(const std::string& text) {
  // 0x80..0x9F; the five unassigned codes map to the C1 control of the same number, as Windows does.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    // Bytes outside 0x80..0x9F equal their code point, so 0xE9 becomes U+00E9 and is written as C3
    // A9.
    const char16_t cp = (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Pure ASCII passes the UTF-8 check and is returned unchanged.
std::string ToUtf8Lenient(const std::string& text) { return IsValidUtf8(text) ? text : Windows1252ToUtf8(text); }

}  // namespace kestrava
