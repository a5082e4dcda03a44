// The stand-in program's window: the front workspace's cues with their state, the selection that a
// GO takes, and GO, Stop and Panic, as the operator has them in QLab.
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

private:
    void rebuild(const QList<StandIn::CueRow>& rows);
    void takeSelection();

    StandIn& m_standIn;
    QLabel* m_workspace;
    QTreeWidget* m_cues;
    QStringList m_shownIDs;
    QTimer m_refresh;
};

} // namespace tavro::standin
