#pragma once
#include <QString>

class QWidget;

namespace kestrava {

struct FileDialogRequest {
  QString title;
  QString folder;         // where the dialog opens
  QString proposedName;   // bare name or full path; empty for none
  QString filter;         // one file-type entry, e.g. "FTP-Kestrava-Dateien (*.FtpKV)"
  QString defaultSuffix;  // appended to a typed name without extension, without the point
};

// The file and folder dialogs, behind an interface so tests never block on a modal dialog.
// Every call gives a full path, or an empty text when the user cancels.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual QString OpenFile(const FileDialogRequest& request) = 0;
  virtual QString SaveFile(const FileDialogRequest& request) = 0;
  // Opens at startFolder.
  virtual QString ExistingFolder(const QString& title, const QString& startFolder) = 0;
};

// The name a save dialog gives back for the typed name `path`: the default suffix is appended
// when the name has no suffix at all. A typed "kunde.org" stays, for the caller to refuse.
QString WithDefaultSuffix(const QString& path, const QString& defaultSuffix);

class QtFileDialogs final : public FileDialogs {
 public:
  void SetParentWindow(QWidget* window) { parent_ = window; }
  QString OpenFile(const FileDialogRequest& request) override;
  QString SaveFile(const FileDialogRequest& request) override;
  QString ExistingFolder(const QString& title, const QString& startFolder) override;

 private:
  QString Run(const FileDialogRequest& request, bool save);
  QWidget* parent_ = nullptr;
};

}  // namespace kestrava
