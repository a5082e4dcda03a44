// The stand-in program's window: the front workspace's cues with their state, the selection that a
// GO takes, GO, Stop and Panic, and the warnings and script errors, as the operator has them in QLab.
#pragma once

#include "qlab5-standin/StandIn.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QTreeWidget;

namespace tavro::standin {

class StandInWindow final : public QWidget {
    Q_OBJECT
public:
    // GUI thread. The stand-in must outlive the window.
    explicit StandInWindow(StandIn& standIn, QWidget* parent = nullptr);

    // Reads the workspace again; the timer calls it every kRefreshMs.
    void refresh();

    // Shows a warning or an error below the cues, with the last few before it. A Script cue whose
    // script fails comes here by itself, and is printed as well.
    void showMessage(const QString& text);
    QStringList messages() const { return m_messageLines; }

    // Starts the first cue with this number as its hot key would, the selection kept; says so in
    // the window when no cue has the number.
    void fireHotKeyCue(const QString& number);

private:
    void rebuild(const QList<StandIn::CueRow>& rows);
    void takeSelection();
    void scriptCueFinished(const QString& uniqueID, const QString& errorText);

    StandIn& m_standIn;
    QLabel* m_workspace;
    QLabel* m_messages;
    QStringList m_messageLines;
    QTreeWidget* m_cues;
    QStringList m_shownIDs;
    QTimer m_refresh;
};

} // namespace tavro::standin
