// The beat strip of the main window: one capsule per beat of the current bar, filled from the
// leading edge as far as the bar has played, in the progress model's two colours.
#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

#include <cstdint>

namespace tavro {

class BeatProgressModel;

// n capsules of equal width across a drawing area of the given width and height, 4 apart; none
// for n of 0 or less.
QList<QRectF> capsuleRects(double width, double height, std::int64_t beats);

class BeatProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr double kCapsuleSpacing = 4.0;

    // The model must outlive the view. Main thread.
    explicit BeatProgressView(BeatProgressModel& model, QWidget* parent = nullptr);

    // The area the capsules fill: the view less its side paddings.
    QRectF drawingArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BeatProgressModel& m_model;
};

} // namespace tavro
