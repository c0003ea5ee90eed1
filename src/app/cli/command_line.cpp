/*
 * Builds the texts and checks the entry point uses before any window exists. UsageText puts the
 * names from SetupNames into a fixed German usage text, so its list follows that function's order.
 * VersionLine joins the three version constants. DisplayAvailable decides from environment
 * variables and arguments alone whether a window can be shown, and NoDisplayMessage names the two
 * windowless calls for when it cannot. None of these functions keeps state, and they can be called
 * in any order.
 */
#include "app/cli/command_line.h"

#include <cstdlib>

#include "app/cli/setup_values.h"
#include "util/version.h"

namespace kestrava {

namespace {

// True only when the variable exists and holds at least one character, so an empty DISPLAY= counts
// as unset.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

std::string UsageText() {
  std::string names;
  // Each name is padded so its prompt starts at column 24: "Server" (6 characters) gets 22 − 6 =
  // 16 spaces after the two-space indent. A name of 20 characters or more gets just 2 spaces,
  // which pushes its prompt further right.
  for (const SetupName& entry : SetupNames())
    names +=
        "  " + entry.name + std::string(entry.name.size() < 20 ? 22 - entry.name.size() : 2, ' ') + entry.prompt + "\n";
  // The exit statuses listed here match kExitNormal, kExitUnusable and kExitErrorStop in the
  // header.
  return "Aufruf:\n"
         "  ftp-kestrava [EINSTELLUNGSDATEI]           Programmfenster (ohne Datei: die Standard-Einstellungsdatei);\n"
         "                                             mit vollständigen Einstellungen startet es verborgen im "
         "Infobereich\n"
         "  ftp-kestrava /AUTOSTART                    automatischer Start mit der Standard-Einstellungsdatei\n"
         "  ftp-kestrava --headless [EINSTELLUNGSDATEI]\n"
         "                                             ohne Fenster: überwacht sofort, Protokollzeilen auch auf der\n"
         "                                             Standardausgabe; Ende mit SIGINT, SIGTERM, SIGHUP oder SIGQUIT\n"
         "  ftp-kestrava --einrichten EINSTELLUNGSDATEI [NAME=WERT …]\n"
         "                                             Einstellungsdatei ohne Fenster anlegen oder ändern\n"
         "  ftp-kestrava -h, --help                    diese Hilfe\n"
         "  ftp-kestrava -V, --version                 Versionsnummer\n"
         "\n"
         "Namen für --einrichten (ohne NAME=WERT fragt das Programm im Terminal nach jedem Wert):\n" +
         names +
         "  Das Kennwort ist nie ein Argument: Ohne Terminal liest das Programm es als eine Zeile von der\n"
         "  Standardeingabe (keine Eingabe: das gespeicherte bleibt), im Terminal fragt es ohne Anzeige danach.\n"
         "  Ja/Nein-Werte: ja, nein, 1, 0. Intervall: sofort, 10 Sekunden, … 3 Tage.\n"
         "\n"
         "Rückgabewerte:\n"
         "  0  beendet wie gewünscht (auch nach einem Signal), Einstellungen gespeichert\n"
         "  2  Einstellungen unvollständig oder unlesbar, ungültiger Aufruf oder Wert, kein Bildschirm,\n"
         "     oder das Programm läuft bereits mit dieser Einstellungsdatei\n"
         "  3  --headless: ein FTP-Fehler hat die Überwachung beendet\n";
}

// With the three constants at 1, 5 and 0 this gives "FTP-Kestrava 1.5.0".
std::string VersionLine() {
  return "FTP-Kestrava " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
         std::to_string(kVersionRevision);
}

// The environment is checked first. Any non-empty QT_QPA_PLATFORM counts as a deliberate platform
// choice.
bool DisplayAvailable(const std::vector<std::string>& args) {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return true;
  for (const std::string& arg : args) {
    // Only the option itself is looked at, not the platform name after it, so "-platform" with any
    // value counts as a display.
    if (arg == "-platform" || arg == "--platform") return true;
  }
  return false;
}

std::string NoDisplayMessage() {
  return "FTP-Kestrava findet keinen Bildschirm (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt) und kann sein "
         "Fenster nicht zeigen.\n"
         "Ohne Bildschirm läuft es so:  ftp-kestrava --headless [EINSTELLUNGSDATEI]\n"
         "Eine Einstellungsdatei legen Sie an mit:  ftp-kestrava --einrichten EINSTELLUNGSDATEI\n";
}

}  // namespace kestrava
