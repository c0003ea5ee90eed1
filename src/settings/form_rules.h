#pragma once
#include <string>
#include <vector>

#include "settings/settings.h"

namespace kestrava {

struct IntervalChoice {
  std::string label;
  int seconds;
};

// The nineteen poll intervals, "sofort" (3 s) to "3 Tage", parsed from their table text.
const std::vector<IntervalChoice>& FillIntervalList();
// "Nein: Beibehalten", "JA, ALLES GROSS", "ja, alles klein".
const std::vector<std::string>& FillCaseList();

// Seconds of the selected interval (first entry for an invalid position).
int IntervalSecondsAt(int position);

// Tidying applied when the user leaves a field.
std::string TidyServerName(const std::string& text);
std::string TidyRemoteDir(const std::string& text);
std::string TidyLocalFolder(const std::string& text);
std::string TidyTextTypes(const std::string& text);

// Server name not empty, local folder not empty and an existing folder (texts as they stand).
bool SettingsComplete(const Settings& settings);

// The default text of each field (index 0..7); others give "".
std::string FieldDefault(int index);

}  // namespace kestrava
