#pragma once
#include <string>
#include <string_view>

#include "engine/baseline.h"

namespace kestrava {

// The baseline file of a settings file: in StateFolder(), named from a hash of the settings
// file's absolute path (symbolic links resolved when it exists), so each settings file has its own.
std::string BaselineFileFor(const std::string& settingsFile);

// The file's bytes: a marker, the mirror settings, the files (paths sharing their start with the
// one before are stored as the shared length and the rest), folders, pending transfers, and a
// checksum over everything before it, so that a cut or altered file is recognised as a whole.
std::string EncodeBaseline(const Baseline& baseline);

enum class BaselineRead { Loaded, Missing, Damaged };

// Damaged: not our marker, cut short, checksum wrong, or a count that cannot be right; the
// output is then left empty. Nothing of a damaged file is used.
BaselineRead DecodeBaseline(std::string_view bytes, Baseline& out);

// Reads the file whole. Missing when there is no file.
BaselineRead LoadBaseline(const std::string& file, Baseline& out);

// Writes the file atomically with mode 0600, creating its folder (0700) when needed.
bool SaveBaseline(const std::string& file, const Baseline& baseline);

}  // namespace kestrava
