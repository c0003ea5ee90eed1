/*
 * Opens paths and links with the desktop's default handler, and carries out the log file commands:
 * each checks first that the log exists and shows a box when it does not.
 */
#include "app/gui/log_commands.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/gui/message_boxes.h"
#include "notify/protocol_log.h"
#include "util/file_checks.h"

namespace kestrava {

void ShellOpen(const std::string& target) {
  const QString text = QString::fromStdString(target);
  const QUrl url = text.contains(QLatin1String("://")) ? QUrl(text) : QUrl::fromLocalFile(text);
  QDesktopServices::openUrl(url);
}

LogCommands::LogCommands(std::string logFile, MessageBoxes& boxes) : logFile_(std::move(logFile)), boxes_(boxes) {}

void LogCommands::ShowLog() {
  if (FileExists(logFile_)) {
    ShellOpen(logFile_);
  } else {
    MsgBoxNoProtFile();
  }
}

void LogCommands::DeleteLogCommand() {
  if (FileExists(logFile_)) {
    DeleteLog();
  } else {
    MsgBoxNoProtFile();
  }
}

void LogCommands::DeleteLog() {
  // Nothing is deleted unless the question is answered yes; a failed deletion is reported with the
  // file's path.
  if (!boxes_.Question(QString::fromUtf8(kReallyDelete), true)) return;
  if (!DeleteLogFile(logFile_)) {
    boxes_.Error(QStringLiteral("Die Datei »") + QString::fromStdString(logFile_) +
                 QStringLiteral("« konnte nicht gelöscht werden."));
  }
}

void LogCommands::MsgBoxNoProtFile() { boxes_.Information(QString::fromUtf8(kNoLogYet)); }

}  // namespace kestrava
