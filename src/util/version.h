#pragma once
#include <string>

namespace kestrava {

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 5;
inline constexpr int kVersionRevision = 0;

// flags 257 gives "1.5", flags 0 gives " (V1.5.0)".
std::string VersionText(int flags);

}  // namespace kestrava
