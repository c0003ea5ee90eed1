#include "app/gui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kestrava {

QString WithDefaultSuffix(const QString& path, const QString& defaultSuffix) {
  if (defaultSuffix.isEmpty() || path.isEmpty()) return path;
  if (QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
  return path + QLatin1Char('.') + defaultSuffix;
}

QString QtFileDialogs::Run(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(parent_, request.title, request.folder);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Loading accepts only existing files; saving replaces a file without asking, as before.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilter(request.filter);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().constFirst();
  // Qt's own dialog appends the suffix to a name without any point already; a native one may not.
  return save ? WithDefaultSuffix(chosen, request.defaultSuffix) : chosen;
}

QString QtFileDialogs::OpenFile(const FileDialogRequest& request) { return Run(request, false); }

QString QtFileDialogs::SaveFile(const FileDialogRequest& request) { return Run(request, true); }

QString QtFileDialogs::ExistingFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(parent_, title, startFolder, QFileDialog::ShowDirsOnly);
}

}  // namespace kestrava
