/*
 * Draws the settings cog as a vector path and wraps it in an icon engine that repaints it for
 * every requested size. cogPath traces the teeth and the rim arcs around the centre and adds the
 * hole, which the odd-even rule leaves empty. paintCog builds one 100-unit path once and scales
 * the painter to each rectangle. The engine's pixmaps go through the same paint call, in the
 * palette's window text colour, or its disabled colour in Disabled mode.
 */
#include "ui/CogIcon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace tavro {

namespace {

// Eight teeth give a pitch of 45 degrees.
constexpr int kTeeth = 8;
// Radii as shares of the half side.
constexpr double kOuter = 1.0;
// For a side of 100, the rim lies 37 units from the centre, the tips 50 and the hole 16.
constexpr double kRoot = 0.74;
constexpr double kHole = 0.32;
// A tooth's share of its pitch at the root and at the tip: tapering teeth read as a cog when small.
constexpr double kToothAtRoot = 0.56;
// With a 45-degree pitch, a tooth spans 25.2 degrees at the root and 16.2 at the tip.
constexpr double kToothAtTip = 0.36;

class CogIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
        if (mode == QIcon::Disabled)
            colour = QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        paintCog(*painter, rect, colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The pixmap is size times scale in device pixels, with that pixel ratio, so painting in
    // logical coordinates fills it: 16 by 16 at scale 2 gives 32 by 32 pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new CogIconEngine; }
    QString key() const override { return QStringLiteral("tavro-cog"); }
};

} // namespace

QPainterPath cogPath(double side) {
    const double half = side / 2.0;
    const QPointF centre(half, half);
    const double pitch = 2.0 * std::numbers::pi / kTeeth;
    // A point at an angle in radians, with the radius given as a share of the half side.
    const auto at = [&](double radius, double angle) {
        return centre + QPointF(std::cos(angle), std::sin(angle)) * radius * half;
    };

    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // Start half a pitch before the first tooth so that a tooth points straight up.
    const double start = -std::numbers::pi / 2.0;
    for (int i = 0; i < kTeeth; ++i) {
        const double mid = start + i * pitch;
        const double rootHalf = kToothAtRoot * pitch / 2.0;
        const double tipHalf = kToothAtTip * pitch / 2.0;
        const QPointF p1 = at(kRoot, mid - rootHalf);
        if (i == 0)
            path.moveTo(p1);
        else
            path.lineTo(p1);
        path.lineTo(at(kOuter, mid - tipHalf));
        path.lineTo(at(kOuter, mid + tipHalf));
        path.lineTo(at(kRoot, mid + rootHalf));
        // The body's rim between this tooth and the next.
        const double nextRoot = mid + pitch - rootHalf;
        const QRectF rim(centre.x() - kRoot * half, centre.y() - kRoot * half, 2 * kRoot * half,
                         2 * kRoot * half);
        // arcTo takes degrees counter-clockwise, while these angles are radians in y-down
        // coordinates, so both are negated; each gap sweeps 45 − 25.2 = 19.8 degrees.
        const double from = -(mid + rootHalf) * 180.0 / std::numbers::pi;
        const double sweep = -(nextRoot - (mid + rootHalf)) * 180.0 / std::numbers::pi;
        path.arcTo(rim, from, sweep);
    }
    path.closeSubpath();
    // A separate subpath, left empty by the odd-even rule.
    path.addEllipse(centre, kHole * half, kHole * half);
    return path;
}

void paintCog(QPainter& painter, const QRectF& rect, const QColor& colour) {
    constexpr double kUnit = 100.0;
    // Built once, on the first call, and shared by every paint; the painter's scale stretches it
    // to the rectangle.
    static const QPainterPath unitCog = cogPath(kUnit);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / kUnit, rect.height() / kUnit);
    painter.fillPath(unitCog, colour);
    painter.restore();
}

QIcon cogIcon() {
    return QIcon(new CogIconEngine);
}

} // namespace tavro
