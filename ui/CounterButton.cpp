/*
 * Draws the counter's text centred in white on a translucent black rounded panel inset from the
 * button's sides. The font is recomputed on every paint from the panel's current size and the
 * text's width. That width is measured once at a reference pixel size and scaled, so a resize or a
 * new text needs only a repaint.
 */
#include "ui/CounterButton.h"

#include "ui/PlatformStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {
constexpr double kSizeShare = 0.4;
constexpr double kMinimumScale = 0.1;
constexpr int kReferencePixelSize = 100;
} // namespace

// Example: panel 250 by 170 gives an ideal of 68; text 2.4 wide per unit needs 163, which fits, so
// 68 is returned; text 5 per unit would need 340, so the result is max(6.8, 250 / 5) = 50. Empty
// text measures 0 and keeps the ideal.
double counterFontSize(double w, double h, double textWidthPerUnit) {
    const double ideal = kSizeShare * std::min(w, h);
    if (textWidthPerUnit <= 0.0 || textWidthPerUnit * ideal <= w)
        return ideal;
    return std::max(ideal * kMinimumScale, w / textWidthPerUnit);
}

CounterButton::CounterButton(QWidget* parent) : QAbstractButton(parent) {
    setMinimumSize(minimumSizeHint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    // The corners outside the rounded panel and the side paddings are left unpainted, so what lies
    // behind must show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CounterButton::setCounterText(const QString& text) {
    // An unchanged text skips the repaint, which matters when it is set on every tick.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QFont CounterButton::counterFace(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

QRect CounterButton::panelRect() const {
    const int side = platformStyle::padding(this);
    return rect().adjusted(side, 0, -side, 0);
}

QFont CounterButton::counterFont() const {
    // Width at 100 pixels divided by 100: the text's width per pixel of font size.
    const double perUnit =
        QFontMetricsF(counterFace(kReferencePixelSize)).horizontalAdvance(m_text) / kReferencePixelSize;
    const QRect panel = panelRect();
    const double size = counterFontSize(panel.width(), panel.height(), perUnit);
    // Whole pixels, rounded down so that the shrunk text still fits.
    return counterFace(static_cast<int>(std::floor(size)));
}

QSize CounterButton::sizeHint() const {
    return minimumSizeHint();
}

QSize CounterButton::minimumSizeHint() const {
    return QSize(kMinimumWidth + 2 * platformStyle::padding(this), kMinimumHeight);
}

void CounterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A plain button: pressing only dims it a little.
    if (isDown())
        painter.setOpacity(0.8);

    const QRect area = panelRect();
    QPainterPath panel;
    panel.addRoundedRect(QRectF(area), kCornerRadius, kCornerRadius);
    // Clipped to the rounded shape so that nothing drawn afterwards spills past the corners.
    painter.setClipPath(panel);
    QColor back(Qt::black);
    back.setAlphaF(kPanelOpacity);
    painter.fillPath(panel, back);

    painter.setFont(counterFont());
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

} // namespace tavro
