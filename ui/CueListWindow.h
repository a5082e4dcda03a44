// The "Cue List" window: the stored valid music cues by name, the selected one in green. At most one
// such window exists; it is redrawn whenever the bridge assigns the selected cue.
#pragma once

#include <QScrollArea>
#include <QWidget>

namespace tavro {

class QLabIntegration;

class CueListView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 8;

    // The bridge must outlive the view. Main thread.
    explicit CueListView(QLabIntegration& qlab, QWidget* parent = nullptr);

    // The rows as drawn last: name and whether it is marked as selected.
    struct Row {
        QString name;
        bool selected = false;
    };
    QList<Row> rows() const;

private:
    // Reads the stored list afresh.
    void rebuild();

    QLabIntegration& m_qlab;
    QWidget* m_content = nullptr;
};

// Opens the window, or brings the open one to the front untouched. Main thread.
void openCueListWindow(QLabIntegration& qlab);

// The open window, or nullptr.
QWidget* cueListWindow();

} // namespace tavro
