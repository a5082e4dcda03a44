// The settings button's image: a cog drawn as a vector path, so that it stays sharp at any size
// and screen scale.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

namespace tavro {

// The cog's outline (teeth, body and the hole in its middle) filling the square of the given side,
// for the odd-even fill rule.
QPainterPath cogPath(double side);

// The image stretched to the rectangle (width and height scaled separately), in the colour.
void paintCog(QPainter& painter, const QRectF& rect, const QColor& colour);

// The same as an icon, drawn anew for every size it is asked for; in the palette's text colour.
QIcon cogIcon();

} // namespace tavro
