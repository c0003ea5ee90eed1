#pragma once
#include <string>
#include <vector>

namespace kestrava {

// `ftp-kestrava --einrichten DATEI [NAME=WERT …]`: creates or updates a settings file through
// the settings store, without a window. Returns 0 when it was saved, 2 when an argument or value
// was refused or the file could not be read or written (the file is then untouched).
int RunSetup(const std::vector<std::string>& args);

}  // namespace kestrava
