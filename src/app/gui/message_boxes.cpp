#include "app/gui/message_boxes.h"

#include <QMessageBox>

#include "settings/profiles.h"

namespace kestrava {
namespace {

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, QString::fromUtf8(kProgramName), QtMessageBoxes::DisplayText(text), buttons, parent);
  box.setDefaultButton(defaultButton);
  return box.exec();
}

}  // namespace

QString QtMessageBoxes::DisplayText(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QWidget* QtMessageBoxes::VisibleParent() const { return parent_ && parent_->isVisible() ? parent_ : nullptr; }

void QtMessageBoxes::Information(const QString& text) {
  ShowBox(VisibleParent(), QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessageBoxes::Error(const QString& text) {
  ShowBox(VisibleParent(), QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessageBoxes::Question(const QString& text, bool yesIsDefault) {
  const int answer = ShowBox(VisibleParent(), QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                             yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
  return answer == QMessageBox::Yes;
}

bool QtMessageBoxes::Warning(const QString& text) {
  const int answer =
      ShowBox(VisibleParent(), QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

}  // namespace kestrava
