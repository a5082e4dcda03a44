#include "ui/PlatformStyle.h"

#include <QFontDatabase>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace tavro::platformStyle {

int padding(const QWidget* widget) {
    // One amount wherever a view sits: the style asked about a child widget answers with a smaller
    // margin than about a window, and views that line up with one another would then not.
    QStyleOption option;
    option.initFrom(widget);
    option.state |= QStyle::State_Window;
    return widget->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, &option, widget);
}

int spacing(const QWidget* widget) {
    const int s = widget->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, widget);
    return s >= 0 ? s : 6;
}

QColor grey() {
    return QColor(142, 142, 147);
}

QColor green() {
    return QColor(52, 199, 89);
}

QFont titleFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    return font;
}

QFont footnoteFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont monospacedFont(const QWidget* widget) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(widget->font().pointSizeF());
    return font;
}

} // namespace tavro::platformStyle
