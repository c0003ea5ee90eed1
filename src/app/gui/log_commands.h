#pragma once
#include <string>

namespace kestrava {

class MessageBoxes;

// "Protokoll anzeigen" and "Protokoll löschen".
class LogCommands {
 public:
  static constexpr const char* kNoLogYet = "Zur Zeit liegen noch keine Protokolldaten vor.";
  static constexpr const char* kReallyDelete = "Soll die Protokolldatei wirklich gelöscht werden?";

  LogCommands(std::string logFile, MessageBoxes& boxes);

  // Opens the log in the desktop's viewer for text files.
  void ShowLog();
  void DeleteLogCommand();

  void DeleteLog();
  void MsgBoxNoProtFile();

 private:
  std::string logFile_;
  MessageBoxes& boxes_;
};

// Hands a file or web address to the desktop, which opens it in its associated program.
// Failures are not reported.
void ShellOpen(const std::string& target);

}  // namespace kestrava
