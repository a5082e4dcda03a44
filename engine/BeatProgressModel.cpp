/*
 * Each setter stores its value and then emits the matching signal. One instance, made on first
 * use, is shared by every writer and view. A new model starts with 4 beats per bar, no progress, a
 * dark red back colour and a dark blue front colour.
 */
#include "engine/BeatProgressModel.h"

namespace tavro {

QColor BeatProgressModel::darkRed() {
    return QColor::fromRgbF(0.5f, 0.0f, 0.0f, 1.0f);
}

QColor BeatProgressModel::darkBlue() {
    return QColor::fromRgbF(0.0f, 0.0f, 0.5f, 1.0f);
}

BeatProgressModel::BeatProgressModel(QObject* parent)
    : QObject(parent), m_backColour(darkRed()), m_frontColor(darkBlue()) {}

BeatProgressModel& BeatProgressModel::shared() {
    // It is made on the first call and never deleted, so the returned reference stays valid until
    // the process ends.
    static BeatProgressModel* model = new BeatProgressModel;
    return *model;
}

void BeatProgressModel::setBarProgress(double value) {
    m_barProgress = value;
    emit barProgressChanged(m_barProgress);
}

void BeatProgressModel::setBeatsPerBar(std::int64_t value) {
    m_beatsPerBar = value;
    emit beatsPerBarChanged(m_beatsPerBar);
}

void BeatProgressModel::setBackColour(const QColor& value) {
    m_backColour = value;
    emit backColourChanged(m_backColour);
}

void BeatProgressModel::setFrontColor(const QColor& value) {
    m_frontColor = value;
    emit frontColorChanged(m_frontColor);
}

} // namespace tavro
