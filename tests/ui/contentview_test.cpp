// The main window: the counter click in each QLab state, "Stop Tavro", "Cue List", the settings
// sheet it presents, and its window's size and level.
#include "ui/ContentView.h"

#include "UiFixture.h"
#include "base/Clock.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "ui/BeatProgressView.h"
#include "ui/CounterButton.h"
#include "ui/PlatformStyle.h"
#include "ui/SettingsView.h"
#include "ui/WindowBehaviour.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using namespace tavro;

namespace {

// What an alert showed before the test pressed its button.
struct ShownAlert {
    // Copied from the alert while it is still open, since it is gone once its button is clicked.
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

class ContentViewTest : public UiTest {
protected:
    // The view is deleted before the base teardown closes the remaining windows and flushes
    // deferred deletes.
    void TearDown() override {
        delete m_view;
        UiTest::TearDown();
    }

    // Built lazily, so a test can store settings or set QLab's answers before the view exists, as
    // the floating test does.
    ContentView& view() {
        if (!m_view)
            m_view = new ContentView(services());
        return *m_view;
    }
    // A fresh set each call, referring to fixture members; this interface listing returns
    // m_machineInterfaces without counting m_listings, unlike the server's.
    MainViewServices services() {
        return MainViewServices{m_manager,
                                m_progress,
                                m_qlab,
                                m_server,
                                m_console,
                                m_settings,
                                GoContext{m_state, m_qlab, m_progress, m_broadcaster, m_clock},
                                [this] { return m_machineInterfaces; }};
    }
    void showView() {
        view().show();
        QCoreApplication::processEvents();
    }

    // Answers the next alert with its one button and keeps what it showed.
    void answerAlert() {
        // The zero timer fires at the next event processing, which the checks right after the
        // click rely on happening while the alert is open. With no modal QMessageBox active then
        // it records a failure; otherwise it keeps what was shown and clicks the first button.
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no alert";
                return;
            }
            ShownAlert shown{box->text(), box->informativeText(), box->icon(), {}};
            for (QAbstractButton* button : box->buttons())
                shown.buttons.append(button->text());
            m_alerts.append(shown);
            box->buttons().first()->click();
        });
    }

    // Declared before m_manager, which takes them together with the base class's broadcaster and
    // settings.
    EngineState m_state;
    ManualClock m_clock;
    BeatProgressModel m_progress;
    BarCounterManager m_manager{m_state,    m_progress, m_broadcaster,
                                m_settings, m_clock,    [](const QString&) { return true; }};
    QList<ShownAlert> m_alerts;
    // Null until view() is first called; TearDown deletes it either way.
    ContentView* m_view = nullptr;
};

// ---- counter click without QLab ready

struct NotReadyCase {
    const char* label;
    bool running;
    const char* reply;
};

class CounterNotReadyTest : public ContentViewTest, public ::testing::WithParamInterface<NotReadyCase> {};

// Covers QLab not running, running with no workspace, and running with a status reply that is
// neither known answer, which qlabAnswers treats as no workspace.
TEST_P(CounterNotReadyTest, ShowsTheAlertAndStartsNothing) {
    if (GetParam().running)
        qlabAnswers(QString::fromUtf8(GetParam().reply));
    else
        qlabNotRunning();
    // A value other than the initial one, so the test can see the click left it untouched.
    m_manager.setLastBarTriggered(7);
    showView();
    answerAlert();
    view().counterButton()->click();

    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].text, "QLab not open or workspace not found");
    EXPECT_EQ(m_alerts[0].informativeText, "");
    EXPECT_EQ(m_alerts[0].icon, QMessageBox::Warning);
    EXPECT_EQ(m_alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(m_printed.lines(), QStringList{"QLab not open"});
    // Pending events are processed before the console is read, so anything posted by the click
    // would show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_console.logText(), "");
    EXPECT_TRUE(m_broadcaster.texts().isEmpty());
    EXPECT_EQ(m_manager.lastBarTriggered(), 7);
    EXPECT_EQ(m_manager.barCounter(), "1.1");
    // Every script other than the status check counts as one a GO asked for.
    QStringList scripts = m_runner.sources();
    scripts.removeAll(statusScript());
    EXPECT_TRUE(scripts.isEmpty()) << "no GO asked QLab anything";
}

INSTANTIATE_TEST_SUITE_P(States, CounterNotReadyTest,
                         ::testing::Values(NotReadyCase{"notRunning", false, ""},
                                           NotReadyCase{"noWorkspace", true, "no workspace"},
                                           NotReadyCase{"statusFails", true, ""}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the window

TEST_F(ContentViewTest, ShowsTheCountersTextAsItChanges) {
    // The counter text follows setBarCounter with no event processing in between.
    showView();
    EXPECT_EQ(view().counterButton()->counterText(), "1.1");
    m_manager.setBarCounter(QStringLiteral("12.3"));
    EXPECT_EQ(view().counterButton()->counterText(), "12.3");
    EXPECT_EQ(view().stopButton()->text(), "Stop Tavro");
    EXPECT_EQ(view().cueListButton()->text(), "Cue List");
}

// Stopping resets the counter to the last bar triggered with beat 1 and the progress to zero, and
// sends exactly one "BAR: 12.1 0" line.
TEST_F(ContentViewTest, StopTavroWithoutACountStillStopsAndTellsTheDevices) {
    showView();
    m_manager.setLastBarTriggered(12);
    m_manager.setBarCounter(QStringLiteral("14.3"));
    m_progress.setBarProgress(0.6);
    view().stopButton()->click();
    EXPECT_EQ(view().counterButton()->counterText(), "12.1");
    EXPECT_EQ(m_progress.barProgress(), 0.0);
    EXPECT_EQ(m_broadcaster.texts(), QStringList{"BAR: 12.1 0"});
    EXPECT_FALSE(m_manager.isCounting());
}

// The 600 by 700 given before showing is replaced by the content size when the window first
// appears; a resize once it is open is kept.
TEST_F(ContentViewTest, WindowTakesItsContentSizeOnceAndItsColumnDecidesTheRest) {
    view().resize(600, 700);
    showView();
    QCoreApplication::processEvents();
    // As small as 250 by 250 allows: the counter block alone needs 170 points of height.
    const QSize minimum = view().minimumSizeHint();
    EXPECT_EQ(view().size(), QSize(std::max(250, minimum.width()), std::max(250, minimum.height())));
    EXPECT_GE(view().counterButton()->width(), CounterButton::kMinimumWidth);
    EXPECT_GE(view().counterButton()->height(), CounterButton::kMinimumHeight);
    view().resize(500, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(view().size(), QSize(500, 600)) << "not set again while the window is open";
}

// The column's edges: the rows and the strip one standard padding in, the counter's dark panel two
// (one around the button, one inside it).
TEST_F(ContentViewTest, TheCounterPanelSitsTwoPaddingsInAndTheStripAndRowsOne) {
    showView();
    // Without this the window's own content size, applied on showing, could override the resize
    // that follows.
    QCoreApplication::processEvents(); // the window's own content size first
    view().resize(400, 500);
    QCoreApplication::processEvents();
    const int padding = platformStyle::padding(&view());
    const int width = view().width();
    ASSERT_EQ(width, 400);
    const auto inView = [this](const QWidget* w, const QRect& r) {
        return QRect(w->mapTo(&view(), r.topLeft()), r.size());
    };
    const auto label = [this](const QString& text) {
        for (QLabel* l : view().findChildren<QLabel*>())
            if (l->text() == text)
                return l;
        return static_cast<QLabel*>(nullptr);
    };

    // drawingArea is mapped into view coordinates; QRect::right() is left + width - 1, hence width
    // - 1 - padding on the right edges.
    const QRect strip = inView(view().progressView(), view().progressView()->drawingArea().toRect());
    EXPECT_EQ(strip.left(), padding);
    EXPECT_EQ(strip.right(), width - 1 - padding);
    EXPECT_EQ(inView(view().stopButton(), view().stopButton()->rect()).left(), padding);
    EXPECT_EQ(inView(view().cueListButton(), view().cueListButton()->rect()).right(), width - 1 - padding);
    EXPECT_EQ(inView(view().settingsButton(), view().settingsButton()->rect()).right(), width - 1 - padding);
    ASSERT_NE(label("Tavro"), nullptr);
    EXPECT_EQ(label("Tavro")->x(), padding);
    ASSERT_NE(label("Sync when chasing:"), nullptr);
    EXPECT_EQ(label("Sync when chasing:")->x(), padding);

    // The panel as drawn: the dark pixels across the middle of the counter.
    const CounterButton* counter = view().counterButton();
    const QImage drawn = view().grab().toImage();
    const int y = inView(counter, counter->rect()).center().y();
    int first = -1;
    int last = -1;
    // Scans the row through the counter's vertical centre; pixels with lightness below 128 count
    // as dark, and the first and last dark ones mark the panel's edges.
    for (int x = 0; x < drawn.width(); ++x) {
        if (QColor(drawn.pixel(x, y)).lightness() < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    EXPECT_EQ(first, 2 * padding);
    EXPECT_EQ(last, width - 1 - 2 * padding);
    EXPECT_GE(last - first + 1, CounterButton::kMinimumWidth);
}

// Stored before the view exists, so the window must float from its first show; the flag is checked
// on the native window handle.
TEST_F(ContentViewTest, StoredFloatingFloatsTheWindowFromItsFirstAppearance) {
    m_settings.setValue(QString::fromLatin1(SettingsKey::kFloating), true);
    showView();
    EXPECT_TRUE(isFloating(&view()));
    ASSERT_NE(view().windowHandle(), nullptr);
    EXPECT_TRUE(view().windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

// Showing the window alone must not write the floating setting.
TEST_F(ContentViewTest, UnsetFloatingLeavesTheWindowAtTheNormalLevel) {
    showView();
    EXPECT_FALSE(isFloating(&view()));
    EXPECT_FALSE(m_settings.contains(QString::fromLatin1(SettingsKey::kFloating)));
}

// The second click reuses the same window, yet the cue list script runs again, once per click.
TEST_F(ContentViewTest, CueListTwiceAsksTwiceAndLeavesOneWindow) {
    qlabAnswers(QStringLiteral("workspace and cue found"),
                {{QStringLiteral("G1"), QStringLiteral("Opening")}});
    showView();
    view().cueListButton()->click();
    QWidget* window = cueListWindow();
    ASSERT_NE(window, nullptr);
    view().cueListButton()->click();
    EXPECT_EQ(cueListWindow(), window);
    EXPECT_EQ(m_runner.sources().count(cueListScript()), 2);
    EXPECT_TRUE(m_broadcaster.texts().isEmpty()) << "the button's listing is not sent";
}

// With "workspace no cue" no cue list script runs at all, but the window still opens.
TEST_F(ContentViewTest, CueListOpensWithTheOldListWhenQLabHasNoTavroCue) {
    qlabAnswers(QStringLiteral("workspace no cue"));
    showView();
    view().cueListButton()->click();
    EXPECT_NE(cueListWindow(), nullptr);
    EXPECT_EQ(m_runner.sources().count(cueListScript()), 0);
}

TEST_F(ContentViewTest, SettingsButtonShowsTheSheetAndCloseHidesIt) {
    qlabNotRunning();
    showView();
    view().settingsButton()->click();
    EXPECT_TRUE(view().showSettings());
    // A QPointer, so the sheet's deletion can be seen after the close.
    QPointer<SettingsView> sheet = view().settingsSheet();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &view());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), ContentView::kSheetWidth);
    // The height is capped by the screen's available height.
    EXPECT_EQ(sheet->height(),
              std::min(ContentView::kSheetHeight, view().screen()->availableGeometry().height()));
    EXPECT_TRUE(waitUntil([&] { return sheet->statusText() == QLatin1String("QLab is not running"); }));

    sheet->closeButton()->click();
    EXPECT_FALSE(view().showSettings());
    // The sheet is only deleted once deferred deletes are run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());

    // Opened again: a new sheet, waiting to check, then a new check's result.
    qlabAnswers(QStringLiteral("workspace and cue found"));
    view().settingsButton()->click();
    sheet = view().settingsSheet();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->statusText(), "Click above to check the connection with QLab");
    EXPECT_TRUE(
        waitUntil([&] { return sheet->statusText() == QLatin1String("QLab is running (Tavro cue found)"); }));
}

// reject() stands for every dismissal other than the sheet's close button.
TEST_F(ContentViewTest, ASheetDismissedAnotherWayAlsoClearsShowSettings) {
    qlabNotRunning();
    showView();
    view().setShowSettings(true);
    view().settingsSheet()->reject(); // Escape, or the window's own close button
    EXPECT_FALSE(view().showSettings());
}

// Closing must emit disappeared exactly once.
TEST_F(ContentViewTest, ClosingTheWindowSaysItDisappeared) {
    showView();
    int disappeared = 0;
    QObject::connect(&view(), &ContentView::disappeared, [&] { ++disappeared; });
    view().close();
    EXPECT_EQ(disappeared, 1);
}

} // namespace
