/*
 * Shows the whole text of a watched line edit or label as a tooltip, but only when that text does
 * not fit in the widget. Watch installs this object as an event filter. eventFilter then handles
 * every tooltip request and asks CutText whether the widget's text is cut off. Widgets of any
 * other type yield no text.
 */
#include "app/gui/cut_text_tips.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace kestrava {
namespace {

// QLineEdit keeps this many pixels free on each side of its text.
constexpr int kLineEditTextMargin = 2;

// The width left for text: the style's contents rectangle, less the edit's text margins and the
// fixed 2 pixels on each side.
int VisibleTextWidth(const QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.rect();
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  return contents.marginsRemoved(edit.textMargins()).width() - 2 * kLineEditTextMargin;
}

}  // namespace

void CutTextTips::Watch(QWidget* widget) { widget->installEventFilter(this); }

QString CutTextTips::CutText(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    // Text that is hidden, as in a password field, is never shown as a tooltip.
    if (edit->echoMode() != QLineEdit::Normal) return {};
    const QString text = edit->text();
    return edit->fontMetrics().horizontalAdvance(text) > VisibleTextWidth(*edit) ? text : QString();
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    const QString text = label->text();
    // The room for text is the contents width less the margin on both sides and less the indent
    // when it is positive.
    const int room = label->contentsRect().width() - 2 * label->margin() - qMax(label->indent(), 0);
    return label->fontMetrics().horizontalAdvance(text) > room ? text : QString();
  }
  return {};
}

bool CutTextTips::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events that are not tooltip requests, and objects that are not widgets, go on to normal
  // handling.
  if (event->type() != QEvent::ToolTip || widget == nullptr) return QObject::eventFilter(watched, event);
  const QString cut = CutText(widget);
  // A widget with a tooltip of its own (the server field's forms) shows it while its text fits.
  if (cut.isEmpty() && !widget->toolTip().isEmpty()) return QObject::eventFilter(watched, event);
  // When the text fits, any tooltip still showing is hidden.
  if (cut.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), cut, widget);
  }
  // The tooltip request is marked as handled, so Qt shows no tooltip of its own for it.
  return true;
}

}  // namespace kestrava
