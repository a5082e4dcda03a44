#include "ui/BeatProgressView.h"

#include "engine/BeatProgressModel.h"
#include "ui/PlatformStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace tavro {

QList<QRectF> capsuleRects(double width, double height, std::int64_t beats) {
    QList<QRectF> rects;
    if (beats <= 0)
        return rects;
    const double n = static_cast<double>(beats);
    const double capsule = (width - BeatProgressView::kCapsuleSpacing * (n - 1)) / n;
    rects.reserve(static_cast<qsizetype>(beats));
    for (std::int64_t i = 0; i < beats; ++i) {
        const double x = static_cast<double>(i) * (capsule + BeatProgressView::kCapsuleSpacing);
        rects.append(QRectF(x, 0.0, capsule, height));
    }
    return rects;
}

BeatProgressView::BeatProgressView(BeatProgressModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every published change redraws; several in one tick paint once.
    const auto redraw = [this] { update(); };
    connect(&m_model, &BeatProgressModel::barProgressChanged, this, redraw);
    connect(&m_model, &BeatProgressModel::beatsPerBarChanged, this, redraw);
    connect(&m_model, &BeatProgressModel::backColourChanged, this, redraw);
    connect(&m_model, &BeatProgressModel::frontColorChanged, this, redraw);
}

QRectF BeatProgressView::drawingArea() const {
    const int side = platformStyle::padding(this);
    return QRectF(side, 0, std::max(0, width() - 2 * side), kHeight);
}

void BeatProgressView::paintEvent(QPaintEvent*) {
    const QRectF area = drawingArea();
    // A negative beat count (never sent by the count) draws as none.
    const QList<QRectF> capsules = capsuleRects(area.width(), area.height(), m_model.beatsPerBar());
    if (capsules.isEmpty())
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.topLeft());

    const auto capsuleRow = [&capsules](double inset) {
        QPainterPath row;
        for (const QRectF& capsule : capsules) {
            const QRectF r = capsule.adjusted(inset, inset, -inset, -inset);
            const double radius = std::min(r.width(), r.height()) / 2.0;
            row.addRoundedRect(r, radius, radius);
        }
        return row;
    };
    const QPainterPath row = capsuleRow(0.0);

    painter.fillPath(row, m_model.backColour());

    // The fill shows only inside the capsules, the gaps stay clear; cut as a path, so that its
    // edges are smoothed like the capsules' own.
    // Past the end (a count catching up) looks as the end, and keeps the path finite.
    const double fillWidth = std::min(area.width() * m_model.barProgress(), area.width() + 1.0);
    if (fillWidth > 0.0) {
        QPainterPath fill;
        fill.addRect(QRectF(0.0, 0.0, fillWidth, area.height()));
        painter.fillPath(row.intersected(fill), m_model.frontColor());
    }

    // Half a point inside the capsule, so that the strip's own edges do not cut the line in half.
    QPen outline(platformStyle::grey(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10.0);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsuleRow(0.5));
}

} // namespace tavro
