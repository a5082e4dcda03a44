// The cue list window: one at a time, its rows from the stored list, and the green row that
// follows the selected cue.
#include "ui/CueListWindow.h"

#include "UiFixture.h"

#include <QTest>

using namespace tavro;

namespace {

// Three stored group cues. Their IDs are used below as selected IDs, and their names are what the
// rows must show.
const CueInfoList kCues{{QStringLiteral("G1"), QStringLiteral("Opening")},
                        {QStringLiteral("G2"), QStringLiteral("Ballad")},
                        {QStringLiteral("G3"), QStringLiteral("Finale")}};

class CueListWindowTest : public UiTest {
protected:
    // The fake QLab answers with kCues and the fetch stores them. The assertion confirms the
    // stored list the window reads before any test opens it.
    void SetUp() override {
        qlabAnswers(QStringLiteral("workspace and cue found"), kCues);
        m_qlab.getValidGroupCues(QStringLiteral("CueLst"));
        ASSERT_EQ(m_qlab.validGroupCues(), kCues);
    }
    // Returns null while no window is open. greenRows dereferences view() without a check, so it
    // may only be called after a window is open.
    CueListView* view() const {
        return cueListWindow() ? cueListWindow()->findChild<CueListView*>() : nullptr;
    }
    // Collects the names of the rows flagged as selected, which are the rows drawn green.
    QStringList greenRows() const {
        QStringList names;
        for (const auto& row : view()->rows())
            if (row.selected)
                names.append(row.name);
        return names;
    }
};

// The window's size, title and rows are checked straight after the first open.
TEST_F(CueListWindowTest, OpensCentredAtFourHundredByFiveHundredTitledCueList) {
    openCueListWindow(m_qlab);
    QWidget* window = cueListWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Cue List");
    EXPECT_EQ(window->size(), QSize(400, 500));
    // Centred within the few pixels of a window frame.
    EXPECT_LE((window->geometry().center() - QApplication::primaryScreen()->availableGeometry().center())
                  .manhattanLength(),
              4);
    // The window offers no minimise button.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    ASSERT_EQ(view()->rows().size(), 3);
    EXPECT_EQ(view()->rows()[0].name, "Opening");
    EXPECT_EQ(view()->rows()[2].name, "Finale");
}

// A second open must return the same widget and the same view. The geometry the test moved it to
// must be kept, and there must be exactly one visible top-level window titled "Cue List".
TEST_F(CueListWindowTest, OpeningAgainBringsTheSameWindowForwardUntouched) {
    openCueListWindow(m_qlab);
    QWidget* first = cueListWindow();
    first->setGeometry(10, 20, 300, 350);
    CueListView* firstView = view();
    openCueListWindow(m_qlab);
    EXPECT_EQ(cueListWindow(), first);
    EXPECT_EQ(view(), firstView) << "content not rebuilt as a new view";
    EXPECT_EQ(first->geometry(), QRect(10, 20, 300, 350));
    int cueListWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String("Cue List") && w->isVisible())
            ++cueListWindows;
    EXPECT_EQ(cueListWindows, 1);
}

TEST_F(CueListWindowTest, OpeningAgainBringsBackAMinimisedWindow) {
    // Without a taskbar a window left iconic can be neither seen nor closed.
    openCueListWindow(m_qlab);
    QWidget* first = cueListWindow();
    first->showMinimized();
    // Lets the window-state change land before it is asserted, and again after the reopen.
    QCoreApplication::processEvents();
    ASSERT_TRUE(first->isMinimized());
    openCueListWindow(m_qlab);
    QCoreApplication::processEvents();
    EXPECT_EQ(cueListWindow(), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
}

// The QPointer becomes null only when the widget is destroyed. Flushing DeferredDelete runs any
// pending deleteLater, so this proves that closing destroys the window. The next open then uses
// the default 400×500, not the 300×350 set before closing.
TEST_F(CueListWindowTest, ClosedWindowIsGoneAndTheNextOneStartsAfresh) {
    openCueListWindow(m_qlab);
    QPointer<QWidget> first = cueListWindow();
    first->setGeometry(10, 20, 300, 350);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(cueListWindow(), nullptr);
    openCueListWindow(m_qlab);
    ASSERT_NE(cueListWindow(), nullptr);
    EXPECT_EQ(cueListWindow()->size(), QSize(400, 500));
}

// Setting the unique ID drives which row is green. There is none before any ID is set. Matching is
// exact, so "g3" selects nothing.
TEST_F(CueListWindowTest, TheGreenRowFollowsTheSelectedCue) {
    openCueListWindow(m_qlab);
    EXPECT_TRUE(greenRows().isEmpty()) << "no cue selected yet";
    m_qlab.setUniqueID(QStringLiteral("G2"));
    EXPECT_EQ(greenRows(), QStringList{"Ballad"});
    m_qlab.setUniqueID(QStringLiteral("G3"));
    EXPECT_EQ(greenRows(), QStringList{"Finale"});
    m_qlab.setUniqueID(QStringLiteral("g3"));
    EXPECT_TRUE(greenRows().isEmpty()) << "IDs compare exactly";
}

// The new list is stored while the window is open, but the rows still show the old three. Only the
// next ID assignment redraws them, even when the ID is unchanged. G1 is not in the new list, so
// the Encore row is not green.
TEST_F(CueListWindowTest, AListStoredWhileOpenShowsAtTheNextAssignment) {
    m_qlab.setUniqueID(QStringLiteral("G1"));
    openCueListWindow(m_qlab);
    qlabAnswers(QStringLiteral("workspace and cue found"),
                {{QStringLiteral("G9"), QStringLiteral("Encore")}});
    m_qlab.getValidGroupCues(QStringLiteral("CueLst"));
    EXPECT_EQ(view()->rows().size(), 3) << "storing alone does not redraw";
    m_qlab.setUniqueID(QStringLiteral("G1")); // the same cue again still redraws
    ASSERT_EQ(view()->rows().size(), 1);
    EXPECT_EQ(view()->rows()[0].name, "Encore");
    EXPECT_FALSE(view()->rows()[0].selected);
}

TEST_F(CueListWindowTest, NothingStoredOpensAnEmptyList) {
    // A second integration built on the same fakes but with nothing stored. With QLab not running,
    // the fetch stores nothing.
    QLabIntegration fresh{m_runner, m_running, m_console, m_broadcaster, m_settings};
    qlabNotRunning();
    fresh.getValidGroupCues(QStringLiteral("CueLst"));
    openCueListWindow(fresh);
    EXPECT_TRUE(view()->rows().isEmpty());
    // The window opened on the local fresh is deleted here, before fresh is destroyed at the end
    // of the test.
    delete cueListWindow();
}

} // namespace
