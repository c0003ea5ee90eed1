/*
 * Renders the bundled SVG pictures into pixmaps and multi-size icons, and maps a state code to one
 * of three icons.
 */
#include "app/gui/icons.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library; this pulls them into every program that uses them.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace kestrava {
namespace {

QString ResourcePath(const QString& name) {
  // The static makes resource registration happen once, on the first lookup.
  static const bool initialised = (InitIconResources(), true);
  (void)initialised;
  return QStringLiteral(":/kestrava/icons/%1.svg").arg(name);
}

}  // namespace

QPixmap SvgPixmap(const QString& name, QSize size) {
  QSvgRenderer renderer(ResourcePath(name));
  // An unknown name or an unreadable picture gives a null pixmap.
  if (!renderer.isValid()) return {};
  // An invalid size, such as a default QSize(), falls back to the picture's own size.
  if (!size.isValid()) size = renderer.defaultSize();
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QIcon SvgIcon(const QString& name) {
  QIcon icon;
  // Five square sizes from 16 to 64 pixels let the icon pick the nearest one for each use.
  for (int edge : {16, 24, 32, 48, 64}) icon.addPixmap(SvgPixmap(name, QSize(edge, edge)));
  return icon;
}

QIcon StateIcon(int code) {
  switch (code) {
    case 2:
      return SvgIcon(QStringLiteral("state_green"));
    case 3:
      return SvgIcon(QStringLiteral("state_red"));
    default:
      return SvgIcon(QStringLiteral("state_white"));
  }
}

}  // namespace kestrava
