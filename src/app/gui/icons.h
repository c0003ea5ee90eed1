#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kestrava {

// Our own pictures, drawn as SVG and rendered at the sizes the window asks for.
// name: the file name in icons/ without ".svg", e.g. "open" or "banner_tall".
QIcon SvgIcon(const QString& name);
QPixmap SvgPixmap(const QString& name, QSize size);

// The program's icon on the ground of a state: 1 white (server access), 2 green (active),
// 3 red (stopped). Other codes give the white one, the program's own icon.
QIcon StateIcon(int code);

}  // namespace kestrava
