// The platform's standard look where the views ask for it: paddings, the standard grey and green,
// the title and footnote fonts. One place, so that every view agrees.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace tavro::platformStyle {

// The toolkit's default padding around a view's edge, in logical pixels (points): the same for a
// window and for a view nested in one.
int padding(const QWidget* widget);
// The toolkit's default spacing between the children of a stack.
int spacing(const QWidget* widget);

// The system's standard grey and green (light appearance).
QColor grey();
QColor green();

QFont titleFont(const QWidget* widget);
QFont footnoteFont(const QWidget* widget);
// The monospaced body font.
QFont monospacedFont(const QWidget* widget);

} // namespace tavro::platformStyle
