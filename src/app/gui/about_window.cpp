/*
 * Builds the "Info" window: a 64-pixel picture beside the bold program name with its version and
 * one line of text, with a close button below. The window is fixed to the size its layout asks
 * for. ShowCentred moves it to the centre of the primary screen and then shows it and brings it to
 * the front.
 */
#include "app/gui/about_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/gui/icons.h"
#include "settings/profiles.h"
#include "util/version.h"

namespace kestrava {

// With these flags the widget is a window of its own, with just a close button, even when it has a
// parent.
AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutWindow"));
  setWindowTitle(QStringLiteral("Info"));
  setWindowIcon(StateIcon(1));
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("AboutPicture"));
  picture->setPixmap(SvgPixmap(QStringLiteral("state_white"), QSize(64, 64)));
  auto* name = new QLabel(QString::fromUtf8(kProgramName) + QString::fromStdString(VersionText(0)), this);
  name->setObjectName(QStringLiteral("AboutName"));
  QFont bold = name->font();
  bold.setBold(true);
  // The name's font is 1.3 times the default size, so 10 pt becomes 13 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  auto* line = new QLabel(QStringLiteral("Sofortige, automatische FTP-Uploads"), this);
  line->setObjectName(QStringLiteral("AboutLine"));
  auto* close = new QPushButton(QStringLiteral("Schließen"), this);
  close->setObjectName(QStringLiteral("AboutClose"));
  // As the default button it is pressed by Enter, which closes the window.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(line);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(close, 0, Qt::AlignRight);
  // Fixed only after all widgets are in the layout, so the size hint covers them all and the user
  // cannot resize the window.
  setFixedSize(sizeHint());
}

void AboutWindow::ShowCentred() {
  // Without a primary screen the window is shown wherever Qt places it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    // The available geometry leaves out panels, so the window is centred in the space that is
    // actually usable.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  raise();
  activateWindow();
}

}  // namespace kestrava
