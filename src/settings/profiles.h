#pragma once
#include <string>

namespace kestrava {

inline constexpr const char* kProgramName = "FTP-Kestrava";
inline constexpr const char* kSettingsExtension = ".FtpKV";

// File name of the settings file without its folder, every ".FtpKV" removed (any case).
std::string ProfileName(const std::string& settingsFile);

// A path ending in ".INI" (any case) is renamed to end in ".FtpKV"; on success path changes.
void RenameLegacySettingsFile(std::string& path);

// True when the name ends in ".FtpKV", compared without regard to case.
bool HasSettingsExtension(const std::string& path);

}  // namespace kestrava
