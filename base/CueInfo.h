// One valid music cue of the workspace: a Group cue that can be played from a bar.
#pragma once

#include <QList>
#include <QString>

namespace tavro {

struct CueInfo {
    QString id;   // QLab unique ID of the Group cue
    QString name; // its q name

    friend bool operator==(const CueInfo&, const CueInfo&) = default;
};

using CueInfoList = QList<CueInfo>;

} // namespace tavro
