#include "app/gui/message_boxes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>

#include "settings/profiles.h"

namespace kestrava {
namespace {

// A break opportunity that shows nothing.
constexpr char16_t kZeroWidthSpace = 0x200B;
// Words at least this long (paths, host names) get break opportunities; shorter ones wrap as words.
constexpr int kLongWord = 24;
// A long word without any separator still breaks after this many characters.
constexpr int kLongestPiece = 20;

bool BreaksAfter(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('.') || c == QLatin1Char('-') ||
         c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('=');
}

QString WithBreakOpportunities(const QString& word) {
  if (word.size() < kLongWord) return word;
  QString out;
  int piece = 0;
  for (qsizetype i = 0; i < word.size(); ++i) {
    out += word[i];
    ++piece;
    if (i + 1 < word.size() && (BreaksAfter(word[i]) || piece >= kLongestPiece)) {
      out += QChar(kZeroWidthSpace);
      piece = 0;
    }
  }
  return out;
}

// Centred on the main window while it is shown, else on the screen; placed before the box appears,
// so it never shows up somewhere else first.
class PlacedMessageBox final : public QMessageBox {
 public:
  PlacedMessageBox(Icon icon, const QString& text, StandardButtons buttons, QWidget* window, bool windowShown)
      : QMessageBox(icon, QString::fromUtf8(kProgramName), text, buttons, windowShown ? window : nullptr),
        window_(window),
        windowShown_(windowShown) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // gives the box its final size
    QScreen* screen = window_ != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QPoint centre = windowShown_ ? window_->frameGeometry().center() : area.center();
    QRect placed(QPoint(), frameGeometry().size());
    placed.moveCenter(centre);
    // Wholly on the screen, even for a window near its edge.
    placed.moveLeft(qBound(area.left(), placed.left(), qMax(area.left(), area.right() - placed.width() + 1)));
    placed.moveTop(qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - placed.height() + 1)));
    move(placed.topLeft());
  }

  void keyPressEvent(QKeyEvent* event) override {
    QMessageBox::keyPressEvent(event);
    // The copied text reads as the program wrote it, without the invisible break opportunities.
    if (event->matches(QKeySequence::Copy) && QGuiApplication::clipboard() != nullptr) {
      QString copied = QGuiApplication::clipboard()->text();
      if (copied.contains(QChar(kZeroWidthSpace)))
        QGuiApplication::clipboard()->setText(copied.remove(QChar(kZeroWidthSpace)));
    }
  }

 private:
  QWidget* window_;
  bool windowShown_;
};

}  // namespace

int QtMessageBoxes::ShowBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton) const {
  const bool windowShown = parent_ != nullptr && parent_->isVisible() && !parent_->isMinimized();
  PlacedMessageBox box(icon, DisplayText(text), buttons, parent_, windowShown);
  box.setDefaultButton(defaultButton);
  return box.exec();
}

QString QtMessageBoxes::DisplayText(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Long paths and host names wrap inside the box instead of widening it past the screen.
  QString out;
  QString word;
  for (const QChar c : shown) {
    if (c.isSpace()) {
      out += WithBreakOpportunities(word) + c;
      word.clear();
    } else {
      word += c;
    }
  }
  return out + WithBreakOpportunities(word);
}

void QtMessageBoxes::Information(const QString& text) {
  ShowBox(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessageBoxes::Error(const QString& text) {
  ShowBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessageBoxes::Question(const QString& text, bool yesIsDefault) {
  const int answer = ShowBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                             yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
  return answer == QMessageBox::Yes;
}

bool QtMessageBoxes::Warning(const QString& text) {
  const int answer =
      ShowBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

}  // namespace kestrava
