#include "app/gui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace kestrava {

QString WithDefaultSuffix(const QString& path, const QString& defaultSuffix) {
  if (defaultSuffix.isEmpty() || path.isEmpty()) return path;
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) {
    const QString suffix = name.mid(dot + 1);
    if (suffix.compare(defaultSuffix, Qt::CaseInsensitive) == 0) return path;
    // A real file type was meant; the caller decides whether it is accepted.
    if (!suffix.isEmpty() && !QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + suffix).isEmpty()) {
      return path;
    }
  }
  return path + (path.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + defaultSuffix;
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
  // Qt appends the default suffix only to names without any dot; a server name always has one.
  return save ? WithDefaultSuffix(chosen, request.defaultSuffix) : chosen;
}

QString QtFileDialogs::OpenFile(const FileDialogRequest& request) { return Run(request, false); }

QString QtFileDialogs::SaveFile(const FileDialogRequest& request) { return Run(request, true); }

QString QtFileDialogs::ExistingFolder(const QString& title) {
  return QFileDialog::getExistingDirectory(parent_, title, QString(), QFileDialog::ShowDirsOnly);
}

}  // namespace kestrava
