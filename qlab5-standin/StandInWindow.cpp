#include "qlab5-standin/StandInWindow.h"

#include "base/Printer.h"
#include "base/TextFormat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace tavro::standin {

namespace {

constexpr int kRefreshMs = 100;
constexpr int kShownMessages = 5;
// Enumerators start at 0, so they index the columns and kColumns is their count, 5.
enum Column { kNumber, kName, kType, kState, kElapsed, kColumns };

// Minutes and seconds to a tenth, as QLab shows action times.
QString elapsedText(double seconds) {
    // NaN, infinities and negative times show as 0:00.0.
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    // Flooring truncates rather than rounds: 75.37 s gives 753 tenths, so 753/600 = 1 minute, 75 %
    // 60 = 15 seconds and 753 % 10 = 3, which shows "1:15.3"; 0.99 s shows 0:00.9.
    const auto tenths = static_cast<long long>(std::floor(seconds * 10.0));
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

} // namespace

StandInWindow::StandInWindow(StandIn& standIn, QWidget* parent)
    : QWidget(parent), m_standIn(standIn), m_workspace(new QLabel), m_messages(new QLabel),
      m_cues(new QTreeWidget) {
    setWindowTitle(QStringLiteral("QLab 5 stand-in"));
    resize(720, 420);

    m_cues->setObjectName(QStringLiteral("cues"));
    m_cues->setColumnCount(kColumns);
    m_cues->setHeaderLabels({QStringLiteral("Number"), QStringLiteral("Name"), QStringLiteral("Type"),
                             QStringLiteral("State"), QStringLiteral("Elapsed")});
    m_cues->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cues->setRootIsDecorated(true);
    m_cues->setUniformRowHeights(true);
    m_cues->header()->setStretchLastSection(false);
    m_cues->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_cues->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
    // Only selections the user makes reach takeSelection; rebuild and refresh block the tree's
    // signals while they change the selection.
    connect(m_cues, &QTreeWidget::itemSelectionChanged, this, &StandInWindow::takeSelection);

    auto* go = new QPushButton(QStringLiteral("GO"));
    auto* stop = new QPushButton(QStringLiteral("Stop"));
    auto* panic = new QPushButton(QStringLiteral("Panic"));
    // QLab fires Tavro's cue from the operator's hot key, with the music cue still selected.
    auto* hotKey = new QPushButton(QStringLiteral("Hot key \"Tavro\" (T)"));
    hotKey->setObjectName(QStringLiteral("hotKey"));
    // The shortcut clicks the button, so pressing T runs the same lambda as a mouse click.
    hotKey->setShortcut(QKeySequence(Qt::Key_T));
    hotKey->setToolTip(
        QStringLiteral("Starts the cue numbered \"Tavro\" as its hot key would: the selection stays"));
    go->setObjectName(QStringLiteral("go"));
    stop->setObjectName(QStringLiteral("stop"));
    panic->setObjectName(QStringLiteral("panic"));
    go->setMinimumHeight(40);
    QFont goFont = go->font();
    goFont.setBold(true);
    goFont.setPointSizeF(goFont.pointSizeF() * 1.4);
    go->setFont(goFont);
    connect(go, &QPushButton::clicked, this, [this] {
        m_standIn.go();
        refresh();
    });
    connect(stop, &QPushButton::clicked, this, [this] {
        m_standIn.stopAll();
        refresh();
    });
    connect(panic, &QPushButton::clicked, this, [this] {
        m_standIn.panicAll();
        refresh();
    });
    connect(hotKey, &QPushButton::clicked, this, [this] {
        fireHotKeyCue(QStringLiteral("Tavro"));
        refresh();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(go, 2);
    buttons->addWidget(stop, 1);
    buttons->addWidget(panic, 1);
    buttons->addWidget(hotKey, 1);

    m_workspace->setObjectName(QStringLiteral("workspace"));
    m_messages->setObjectName(QStringLiteral("messages"));
    m_messages->setWordWrap(true);
    m_messages->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messages->setTextFormat(Qt::PlainText);
    m_messages->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    // Stays hidden until the first showMessage.
    m_messages->hide();
    // Script cues end on their own threads.
    connect(&m_standIn, &StandIn::scriptCueFinished, this, &StandInWindow::scriptCueFinished,
            Qt::QueuedConnection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_workspace);
    layout->addWidget(m_cues, 1);
    layout->addWidget(m_messages);
    layout->addLayout(buttons);

    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &StandInWindow::refresh);
    m_refresh.start();
    // Fills the tree immediately instead of waiting for the first timer tick.
    refresh();
}

void StandInWindow::rebuild(const QList<StandIn::CueRow>& rows) {
    // Without the blocker, clearing and re-adding items would emit itemSelectionChanged and send a
    // selection back to the model.
    const QSignalBlocker blocker(m_cues);
    m_cues->clear();
    m_shownIDs.clear();
    // Rows come depth-first; each row's parent is the last row one level up.
    QList<QTreeWidgetItem*> parents;
    for (const auto& row : rows) {
        // A negative depth is treated as top level.
        const int depth = std::max(0, row.depth);
        // Example: depths 0, 1, 2, 1 give the fourth row a stack cut back to one item, so it
        // becomes a child of the first row.
        while (parents.size() > depth)
            parents.removeLast();
        auto* item = parents.isEmpty() ? new QTreeWidgetItem(m_cues) : new QTreeWidgetItem(parents.last());
        // The unique ID rides on column 0's user role; takeSelection reads it back.
        item->setData(0, Qt::UserRole, row.uniqueID);
        item->setTextAlignment(kElapsed, Qt::AlignRight | Qt::AlignVCenter);
        parents.append(item);
        // Records the shown order so refresh can tell whether the tree's structure still matches.
        m_shownIDs.append(row.uniqueID);
    }
    m_cues->expandAll();
}

void StandInWindow::refresh() {
    const QString workspace = m_standIn.frontWorkspaceName();
    m_workspace->setText(workspace.isEmpty() ? QStringLiteral("No workspace open")
                                             : QStringLiteral("Workspace: %1").arg(workspace));

    const auto rows = m_standIn.cueRows();
    QStringList ids;
    for (const auto& row : rows)
        ids.append(row.uniqueID);
    // Any added, removed or reordered cue forces a rebuild; changes to a cue's text alone do not.
    if (ids != m_shownIDs)
        rebuild(rows);

    // Rows and tree items are in the same order, depth-first.
    const QSignalBlocker blocker(m_cues);
    qsizetype index = 0;
    // The iterator walks items in pre-order, which matches the rows' depth-first order; the index
    // bound stops at the shorter of the two.
    for (QTreeWidgetItemIterator it(m_cues); *it && index < rows.size(); ++it, ++index) {
        QTreeWidgetItem* item = *it;
        const auto& row = rows[index];
        item->setText(kNumber, row.number);
        item->setText(kName, row.name);
        item->setText(kType, row.type);
        // While a cue runs, "running" replaces its problem text in the State column.
        item->setText(kState, row.running ? QStringLiteral("running") : row.problem);
        // The elapsed cell stays blank for an idle cue at zero, but shows a loaded cue's start
        // time.
        item->setText(kElapsed, row.running || row.elapsed > 0.0 ? elapsedText(row.elapsed) : QString());
        // The item is touched only when its selection differs from the model's.
        if (item->isSelected() != row.selected)
            item->setSelected(row.selected);
        // NoUpdate moves the current item to the selected row without changing which items are
        // selected.
        if (row.selected)
            m_cues->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
}

void StandInWindow::showMessage(const QString& text) {
    m_messageLines.append(text);
    // Only the last five lines stay: a sixth message pushes out the oldest.
    while (m_messageLines.size() > kShownMessages)
        m_messageLines.removeFirst();
    // The label is set to plain text, so a message containing markup is shown literally.
    m_messages->setText(m_messageLines.join(QLatin1Char('\n')));
    m_messages->show();
}

void StandInWindow::scriptCueFinished(const QString& uniqueID, const QString& errorText) {
    // Scripts that end without an error leave no message.
    if (errorText.isEmpty())
        return;
    // This label is kept when the cue no longer appears in the front workspace's rows, for example
    // after it was deleted.
    QString label = QStringLiteral("cue id \"%1\"").arg(uniqueID);
    for (const auto& row : m_standIn.cueRows())
        if (row.uniqueID == uniqueID)
            label = cueLabel(row.number, row.name, row.uniqueID);
    const QString message = QStringLiteral("Script %1 failed: %2").arg(label, errorText);
    printLine(QStringLiteral("QLab 5 stand-in: ") + message);
    showMessage(message);
}

void StandInWindow::fireHotKeyCue(const QString& number) {
    // Takes the first matching row in depth-first order and starts it by unique ID, so the
    // workspace's selection is left as it was.
    for (const auto& row : m_standIn.cueRows()) {
        if (row.number == number) {
            m_standIn.start(row.uniqueID);
            return;
        }
    }
    showMessage(QStringLiteral("No cue is numbered \"%1\" to fire from its hot key").arg(number));
}

void StandInWindow::takeSelection() {
    const auto selected = m_cues->selectedItems();
    // An emptied selection leaves the model's selection unchanged.
    if (selected.isEmpty())
        return;
    // Single selection mode means the first selected item is the only one.
    m_standIn.select(selected.first()->data(0, Qt::UserRole).toString());
    // Re-reads at once so the GO target shown matches the model without waiting for the timer.
    refresh();
}

} // namespace tavro::standin
