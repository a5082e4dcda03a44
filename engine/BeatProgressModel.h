// How far the current bar has played, how many beats it has and the two colours of the beat strip:
// written by the GO and the count, drawn by the beat progress view. Main thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <cstdint>

namespace tavro {

class BeatProgressModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double barProgress READ barProgress WRITE setBarProgress NOTIFY barProgressChanged)
    Q_PROPERTY(qint64 beatsPerBar READ beatsPerBar WRITE setBeatsPerBar NOTIFY beatsPerBarChanged)
    Q_PROPERTY(QColor backColour READ backColour WRITE setBackColour NOTIFY backColourChanged)
    Q_PROPERTY(QColor frontColor READ frontColor WRITE setFrontColor NOTIFY frontColorChanged)

public:
    // sRGB (0.5, 0, 0) and (0, 0, 0.5), fully opaque.
    static QColor darkRed();
    static QColor darkBlue();

    explicit BeatProgressModel(QObject* parent = nullptr);

    // The application's instance, made on first use on the main thread.
    static BeatProgressModel& shared();

    // 0 at the bar's start, 1 at its end; above 1 while the count catches up after a stall.
    double barProgress() const { return m_barProgress; }
    std::int64_t beatsPerBar() const { return m_beatsPerBar; }
    QColor backColour() const { return m_backColour; }
    QColor frontColor() const { return m_frontColor; }

    // Every set notifies, also when the value is unchanged: the views redraw on each tick.
    void setBarProgress(double value);
    void setBeatsPerBar(std::int64_t value);
    void setBackColour(const QColor& value);
    void setFrontColor(const QColor& value);

signals:
    void barProgressChanged(double barProgress);
    void beatsPerBarChanged(qint64 beatsPerBar);
    void backColourChanged(const QColor& backColour);
    void frontColorChanged(const QColor& frontColor);

private:
    double m_barProgress = 0.0;
    std::int64_t m_beatsPerBar = 4;
    QColor m_backColour;
    QColor m_frontColor;
};

} // namespace tavro
