#include "settings/form_rules.h"

#include "util/file_checks.h"
#include "util/paths.h"
#include "util/server_address.h"
#include "util/text.h"

namespace kestrava {

namespace {

// Label and seconds of each poll interval, in list order.
constexpr const char* kIntervalTable =
    "sofort:3|10 Sekunden:10|20 Sekunden:20|30 Sekunden:30|1 Minute:60|2 Minuten:120|3 Minuten:180|"
    "5 Minuten:300|10 Minuten:600|15 Minuten:900|30 Minuten:1800|1 Stunde:3600|2 Stunden:7200|"
    "3 Stunden:10800|5 Stunden:18000|10 Stunden:36000|1 Tag:86400|2 Tage:172800|3 Tage:259200";

// The number that begins the text (leading blanks allowed); 0 when there is none.
int LeadingNumber(const std::string& text) {
  std::size_t pos = text.find_first_not_of(' ');
  int value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
  return value;
}

std::vector<IntervalChoice> ParseIntervalTable(const std::string& table) {
  std::vector<IntervalChoice> choices;
  std::size_t start = 0;
  while (start <= table.size()) {
    auto end = table.find('|', start);
    if (end == std::string::npos) end = table.size();
    const std::string entry = table.substr(start, end - start);
    const auto colon = entry.find(':');
    choices.push_back(
        {entry.substr(0, colon), colon == std::string::npos ? 0 : LeadingNumber(entry.substr(colon + 1))});
    start = end + 1;
  }
  return choices;
}

}  // namespace

const std::vector<IntervalChoice>& FillIntervalList() {
  static const std::vector<IntervalChoice> choices = ParseIntervalTable(kIntervalTable);
  return choices;
}

const std::vector<std::string>& FillCaseList() {
  static const std::vector<std::string> entries{"Nein: Beibehalten", "JA, ALLES GROSS", "ja, alles klein"};
  return entries;
}

int IntervalSecondsAt(int position) {
  const auto& choices = FillIntervalList();
  if (position < 0 || position >= static_cast<int>(choices.size())) return choices.front().seconds;
  return choices[static_cast<std::size_t>(position)].seconds;
}

std::string TidyServerName(const std::string& text) {
  std::string out = TrimBlanks(text);
  // An encrypted protocol's scheme is the user's choice and stays, in lower case; only the rest is
  // tidied. A plain "ftp:" goes as it always has (the lower-case form only).
  const ServerFieldParts parts = SplitServerScheme(out);
  const bool keepScheme = parts.scheme != ServerScheme::None && parts.scheme != ServerScheme::Ftp;
  if (keepScheme) out = parts.rest;
  out = ReplaceAll(out, "ftp:", "");
  out = ReplaceAll(out, "/", "");
  out = ReplaceAll(out, "\\", "");
  return keepScheme ? ServerDisplayPrefix(parts.scheme) + out : out;
}

std::string TidyRemoteDir(const std::string& text) {
  std::string out = TrimBlanks(ConvertSlashes(text, 1));
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string TidyLocalFolder(const std::string& text) {
  // Separators become the host's own; the separator is appended before the blanks are trimmed.
  return TrimBlanks(WithTrailingSeparator(ExpandHomePrefix(ConvertSlashes(text, 1))));
}

std::string TidyTextTypes(const std::string& text) {
  std::string out = TrimBlanks(text);
  while (out.find("  ") != std::string::npos) out = ReplaceAll(out, "  ", " ");
  return out;
}

bool SettingsComplete(const Settings& settings) {
  const std::string localFolder = settings.Text(Field::LocalFolder);
  return !settings.Text(Field::ServerName).empty() && !localFolder.empty() && FolderExists(localFolder);
}

std::string FieldDefault(int index) {
  return PickText(index, {"ftp.ihr-server.de", "/verzeichnis/auf/dem/server", "Benutzer-Name", "mUster7x",
                          WithTrailingSeparator(HomeFolder()) + "Meine Webs/",
                          ".htm .html .shtml .pl .php .php3 .php4 .txt .inc .htt", "\\temp \\tmp \\backups",
                          ".jpe .jpg .png .gif .com .exe .zip .rar .class .wav", "", ""});
}

}  // namespace kestrava
