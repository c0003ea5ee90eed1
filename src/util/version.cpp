/*
 * Builds the version string from the constants in version.h: bit 0x100 picks a letter derived from
 * the revision instead of a '.revision' suffix, and the low byte picks the framing.
 */
#include "util/version.h"

namespace kestrava {

std::string VersionText(int flags) {
  std::string suffix;
  if (flags & 0x100) {
    if (kVersionRevision >= 100) {
      // revision / 100, halves to the even neighbour: 100..149 give "a", 150 gives "b".
      int quotient = kVersionRevision / 100;
      const int rest = kVersionRevision % 100;
      if (rest > 50 || (rest == 50 && quotient % 2 == 1)) ++quotient;
      suffix = std::string(1, static_cast<char>(quotient + 96));
    }
  } else {
    suffix = "." + std::to_string(kVersionRevision);
  }
  const std::string core = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + suffix;
  // Flags 256 give ' (V1.5)' because revision 0 adds no letter; any low byte other than 0 or 1
  // gives the empty text.
  switch (flags & 0xFF) {
    case 0:
      return " (V" + core + ")";
    case 1:
      return core;
    default:
      return {};
  }
}

}  // namespace kestrava
