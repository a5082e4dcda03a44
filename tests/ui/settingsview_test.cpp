// The settings sheet and its sections: the status check on appearance and on "Check Status", the
// cue tools, the two options, the interface picker's change rule and the console pane.
#include "ui/SettingsView.h"

#include "UiFixture.h"
#include "ui/ConsolePane.h"
#include "ui/InterfacePickerView.h"
#include "ui/SettingsOptionsView.h"
#include "ui/WindowBehaviour.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWindow>

using namespace tavro;

namespace {

// Settings keys as QString, for lookups in the fake settings store.
const QString kFloatingKey = QString::fromLatin1(SettingsKey::kFloating);
const QString kStandbyKey = QString::fromLatin1(SettingsKey::kStandby);
const QString kInterfaceKey = QString::fromLatin1(SettingsKey::kStoredInterfaceName);

class SettingsSheetTest : public UiTest {
protected:
    // The main window is shown and registered as an application window. That gives the sheet a
    // parent, and lets the floating option be checked against this window.
    void SetUp() override {
        m_main.resize(250, 250);
        m_main.show();
        addApplicationWindow(&m_main);
    }

    // Builds a sheet that deletes itself on close and presents it at 450×750. It then runs the
    // status check queued on appearance, so callers see its result at once.
    SettingsView* present() {
        auto* sheet =
            new SettingsView(SettingsServices{m_qlab, m_console, m_settings, m_server, lister()}, &m_main);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->present(QSize(450, 750));
        QCoreApplication::processEvents(); // the check queued on appearance
        return sheet;
    }
    // Counts each listing the sheet asks for in m_sheetListings. It returns m_machineInterfaces as
    // it is at call time, so a test must set that list before present().
    std::function<InterfaceInfoList()> lister() {
        return [this] {
            ++m_sheetListings;
            return m_machineInterfaces;
        };
    }

    QWidget m_main;
    // Counts only the sheet's own listings through lister(), separate from the fixture's
    // m_listings.
    int m_sheetListings = 0;
};

// ---- status row

struct StatusCase {
    const char* label;
    bool running;
    const char* reply;
    const char* shown;
};

class SheetStatusTest : public SettingsSheetTest, public ::testing::WithParamInterface<StatusCase> {};

// Before present() the status holds the prompt. After it, one check on appearance must turn it
// into the expected text, with the fake asked exactly once.
TEST_P(SheetStatusTest, AppearingShowsAFreshCheck) {
    if (GetParam().running)
        qlabAnswers(QString::fromUtf8(GetParam().reply));
    else
        qlabNotRunning();
    auto* sheet =
        new SettingsView(SettingsServices{m_qlab, m_console, m_settings, m_server, lister()}, &m_main);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(sheet->statusText(), "Click above to check the connection with QLab");
    sheet->present(QSize(450, 750));
    EXPECT_TRUE(waitUntil([&] { return sheet->statusText() == QString::fromUtf8(GetParam().shown); }));
    EXPECT_EQ(m_running.askedCount(), 1) << "one check";
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(States, SheetStatusTest,
                         ::testing::Values(StatusCase{"notRunning", false, "", "QLab is not running"},
                                           StatusCase{"noWorkspace", true, "no workspace",
                                                      "QLab is running (no workspace open)"},
                                           StatusCase{"workspace", true, "workspace no cue",
                                                      "QLab is running (workspace found but no Tavro cue)"},
                                           StatusCase{"tavroCue", true, "workspace and cue found",
                                                      "QLab is running (Tavro cue found)"}),
                         [](const auto& info) { return std::string(info.param.label); });

// QLab's answer changes after the sheet is up. A cue tool leaves the old status, and only Check
// Status asks again (one more ask) and shows the new answer.
TEST_F(SettingsSheetTest, StatusChangesOnlyWhenCheckStatusIsPressed) {
    qlabNotRunning();
    SettingsView* sheet = present();
    EXPECT_EQ(sheet->statusText(), "QLab is not running");
    qlabAnswers(QStringLiteral("workspace and cue found"));
    sheet->resetButton()->click(); // a cue tool leaves the status as it was
    EXPECT_EQ(sheet->statusText(), "QLab is not running");
    const int asked = m_running.askedCount();
    sheet->checkStatusButton()->click();
    EXPECT_EQ(m_running.askedCount(), asked + 1);
    EXPECT_EQ(sheet->statusText(), "QLab is running (Tavro cue found)");
    sheet->close();
}

// ---- cue tools

struct ToolCase {
    const char* label;
    // A pointer to the sheet's getter, so one test body covers each tool button.
    QPushButton* (SettingsView::*button)() const;
    const char* title;
    const char* templateName;
};

class SheetToolTest : public SettingsSheetTest, public ::testing::WithParamInterface<ToolCase> {};

// The runner is cleared after the sheet's check on appearance, so only scripts from this click are
// counted. A status script run alongside the tool is removed. Exactly one script must remain,
// equal to the tool's template. The status text expected at the end already held from the check on
// appearance.
TEST_P(SheetToolTest, EachButtonRunsItsOneTool) {
    qlabAnswers(QStringLiteral("workspace and cue found"));
    SettingsView* sheet = present();
    QPushButton* button = (sheet->*GetParam().button)();
    EXPECT_EQ(button->text(), QString::fromUtf8(GetParam().title));
    m_runner.reset();
    qlabAnswers(QStringLiteral("workspace and cue found"));
    button->click();
    QStringList scripts = m_runner.sources();
    scripts.removeAll(statusScript());
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0], *scriptFromTemplate(QString::fromUtf8(GetParam().templateName)));
    EXPECT_EQ(sheet->statusText(), "QLab is running (Tavro cue found)");
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(
    Tools, SheetToolTest,
    ::testing::Values(ToolCase{"reset", &SettingsView::resetButton, "Reset Tavro Cue", "reset-main-cue"},
                      ToolCase{"devamp", &SettingsView::devampButton, "Make Devamp Cue", "devamp-cue"},
                      ToolCase{"chase", &SettingsView::chaseButton, "Make Chase Cue (MacOS 15.6 or Later)",
                               "chase-cue"},
                      ToolCase{"chaseLegacy", &SettingsView::chaseLegacyButton,
                               "Make Chase Cue (MacOS 15.5 or Earlier)", "chase-cue-legacy"}),
    [](const auto& info) { return std::string(info.param.label); });

// The sheet is window-modal at the presented size. The close button is centred within a pixel, and
// the version label is to its right on the same vertical centre. Clicking close emits finished
// once, and flushing deferred deletes must destroy the sheet.
TEST_F(SettingsSheetTest, CloseEndsTheSheetAndTheVersionStandsAtTheTrailingEnd) {
    qlabNotRunning();
    QPointer<SettingsView> sheet = present();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(450, 750));
    EXPECT_EQ(sheet->windowTitle(), QLatin1String("Settings"));
    QLabel* version = nullptr;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->text() == QLatin1String("v1.8.4"))
            version = label;
    ASSERT_NE(version, nullptr);
    const QRect closeBox = sheet->closeButton()->geometry();
    EXPECT_NEAR(closeBox.center().x(), sheet->width() / 2, 1);
    EXPECT_LT(closeBox.right(), version->geometry().left());
    EXPECT_EQ(version->geometry().center().y(), closeBox.center().y());

    QSignalSpy finished(sheet.data(), &QDialog::finished);
    sheet->closeButton()->click();
    EXPECT_EQ(finished.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

// Reset and devamp share a centre line. The two chase buttons share a left edge, start right of
// both, and end within the sheet.
TEST_F(SettingsSheetTest, ChaseButtonsStandInAColumnRightOfTheCentredPair) {
    qlabNotRunning();
    SettingsView* sheet = present();
    const QRect reset = sheet->resetButton()->geometry();
    const QRect devamp = sheet->devampButton()->geometry();
    const QRect chase = sheet->chaseButton()->geometry();
    const QRect legacy = sheet->chaseLegacyButton()->geometry();
    EXPECT_EQ(reset.center().x(), devamp.center().x());
    EXPECT_EQ(chase.left(), legacy.left());
    EXPECT_GT(chase.left(), std::max(reset.right(), devamp.right()));
    EXPECT_LE(std::max(chase.right(), legacy.right()), sheet->width());
    sheet->close();
}

// ---- options

TEST_F(SettingsSheetTest, OptionsShowUntickedAndWriteOnlyWhatTheOperatorSets) {
    // Nothing is written on open. Ticking stores true, and unticking stores false rather than
    // removing the key.
    qlabNotRunning();
    SettingsView* sheet = present();
    EXPECT_FALSE(sheet->options()->standbyBox()->isChecked());
    EXPECT_FALSE(sheet->options()->floatingBox()->isChecked());
    EXPECT_FALSE(m_settings.contains(kStandbyKey));
    EXPECT_FALSE(m_settings.contains(kFloatingKey));
    sheet->options()->standbyBox()->click();
    EXPECT_TRUE(m_settings.boolValue(kStandbyKey));
    EXPECT_FALSE(isFloating(&m_main)) << "standby changes nothing on screen";
    sheet->options()->standbyBox()->click();
    EXPECT_TRUE(m_settings.contains(kStandbyKey));
    EXPECT_FALSE(m_settings.boolValue(kStandbyKey));
    sheet->close();
}

// The later window checks that floating applies only to the main window. The stays-on-top flag is
// set and cleared on the main window's handle while it stays visible, with no hide and reshow.
TEST_F(SettingsSheetTest, FloatingWindowRaisesAndLowersTheMainWindowAtOnce) {
    qlabNotRunning();
    QWidget later; // a second window opened later stays at its level
    later.show();
    addApplicationWindow(&later);
    SettingsView* sheet = present();
    EXPECT_FALSE(isFloating(&m_main));
    sheet->options()->floatingBox()->click();
    EXPECT_TRUE(m_settings.boolValue(kFloatingKey));
    EXPECT_TRUE(isFloating(&m_main));
    ASSERT_NE(m_main.windowHandle(), nullptr);
    EXPECT_TRUE(m_main.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(m_main.isVisible()) << "the level changes in place";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(isFloating(&later));
    sheet->options()->floatingBox()->click();
    EXPECT_FALSE(m_settings.boolValue(kFloatingKey));
    EXPECT_FALSE(isFloating(&m_main));
    EXPECT_FALSE(m_main.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    sheet->close();
}

// A stored true is shown ticked and applied to the main window when the sheet opens.
TEST_F(SettingsSheetTest, OpeningAppliesTheStoredFloatingOption) {
    qlabNotRunning();
    m_settings.setValue(kFloatingKey, true);
    SettingsView* sheet = present();
    EXPECT_TRUE(sheet->options()->floatingBox()->isChecked());
    EXPECT_TRUE(isFloating(&m_main));
    sheet->close();
}

// With a Tavro cue present, resend broadcasts the cue list as one JSON text and keeps the list
// stored. Once QLab reports no Tavro cue, a second press sends nothing, so the count stays at one.
TEST_F(SettingsSheetTest, ResendCuesSendsTheListToTheDevices) {
    qlabAnswers(QStringLiteral("workspace and cue found"),
                {{QStringLiteral("G1"), QStringLiteral("Opening")}});
    SettingsView* sheet = present();
    sheet->options()->resendButton()->click();
    EXPECT_EQ(m_broadcaster.texts(), QStringList{R"(GROUP_CUES: [{"id":"G1","name":"Opening"}])"});
    EXPECT_EQ(m_qlab.validGroupCues().size(), 1);
    qlabAnswers(QStringLiteral("workspace no cue"));
    sheet->options()->resendButton()->click();
    EXPECT_EQ(m_broadcaster.texts().size(), 1) << "no Tavro cue: nothing sent";
    sheet->close();
}

// ---- interface picker

class PickerTest : public SettingsSheetTest {
protected:
    QComboBox* picker(SettingsView* sheet) { return sheet->options()->interfacePicker()->picker(); }
    // setCurrentIndex does not emit activated, so the test emits it to stand for the operator's
    // choice, which is what the picker acts on.
    void choose(SettingsView* sheet, int row) {
        QComboBox* box = picker(sheet);
        box->setCurrentIndex(row);
        emit box->activated(row);
    }
    // Each server stop prints this line once, so the count of lines is the number of stops.
    qsizetype stops() const { return m_printed.lines().count(QStringLiteral("🛑 Server stopped")); }
    // Empty when the key is unset.
    QString storedName() const { return m_settings.stringValue(kInterfaceKey).value_or(QString()); }
    // As the operator does: the list opened, the row made current, Return.
    static void chooseFromOpenList(QComboBox* box, int row) {
        QTest::keyClick(box, Qt::Key_Space);
        ASSERT_TRUE(box->view()->isVisible()) << "Space opens the list";
        box->view()->setCurrentIndex(box->model()->index(row, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
        EXPECT_FALSE(box->view()->isVisible());
    }
};

// What the closed picker's style is asked to draw as its label.
class LabelRecorder : public QProxyStyle {
public:
    // Records the text the combo box asks to draw as its label, then draws as usual. m_label is
    // mutable because drawControl is const.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ComboBoxLabel)
            if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option))
                m_label = box->currentText;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QString m_label;
};

// Rows read "type – name – address". With no stored name, no row is current, nothing is written,
// and the server is not stopped.
TEST_F(PickerTest, RowsAreTypeNameAndAddressAndNoneIsChosenWhileUnset) {
    qlabNotRunning();
    m_machineInterfaces = {
        tavro::testing::makeInterface(QStringLiteral("en0"), QStringLiteral("192.168.1.20")),
        tavro::testing::makeInterface(QStringLiteral("lo"), QStringLiteral("127.0.0.1"))};
    SettingsView* sheet = present();
    EXPECT_EQ(m_sheetListings, 1) << "the sheet lists the interfaces as it opens";
    QComboBox* box = picker(sheet);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QString::fromUtf8("Wi-Fi \u2013 en0 \u2013 192.168.1.20"));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_FALSE(m_settings.contains(kInterfaceKey));
    EXPECT_EQ(stops(), 0);
    sheet->close();
}

// By this test and the next, the fixture's default list has lo at row 0 and en0 at row 1. A change
// stores the new name and stops the server at once. The start waits for the restart delay, so
// m_listings is unchanged until then.
TEST_F(PickerTest, ChoosingAnotherInterfaceStopsNowAndStartsASecondLater) {
    qlabNotRunning();
    m_settings.setValue(kInterfaceKey, QStringLiteral("lo"));
    SettingsView* sheet = present();
    EXPECT_EQ(picker(sheet)->currentIndex(), 0);
    const int listingsBefore = m_listings;
    choose(sheet, 1);
    EXPECT_EQ(m_settings.stringValue(kInterfaceKey), QStringLiteral("en0"));
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(m_listings, listingsBefore) << "not started yet";
    // The start is not cancelled by closing the sheet.
    sheet->close();
    // The delayed start still happens after the sheet has closed and deleted itself.
    EXPECT_TRUE(waitUntil([&] { return m_listings == listingsBefore + 1; }));
}

// Choosing the row already current neither stops nor starts, even after the whole restart delay
// and 200 ms more.
TEST_F(PickerTest, ChoosingTheChosenRowDoesNothing) {
    qlabNotRunning();
    m_settings.setValue(kInterfaceKey, QStringLiteral("en0"));
    SettingsView* sheet = present();
    EXPECT_EQ(picker(sheet)->currentIndex(), 1);
    choose(sheet, 1);
    EXPECT_EQ(stops(), 0);
    tavro::testing::runEventsFor(InterfacePickerView::kRestartDelayMs + 200);
    EXPECT_EQ(m_listings, 0);
    sheet->close();
}

// With nothing stored, choosing row 0 stores "lo" and counts as a change.
TEST_F(PickerTest, ChoosingTheFallbackWhileUnsetIsAChange) {
    qlabNotRunning();
    SettingsView* sheet = present();
    choose(sheet, 0);
    EXPECT_EQ(m_settings.stringValue(kInterfaceKey), QStringLiteral("lo"));
    EXPECT_EQ(stops(), 1);
    sheet->close();
}

// Two changes in a row stop twice. The second does not cancel the first scheduled start: both
// starts happen.
TEST_F(PickerTest, TwoChangesStopTwiceAndScheduleTwoStarts) {
    qlabNotRunning();
    SettingsView* sheet = present();
    choose(sheet, 1);
    choose(sheet, 0);
    EXPECT_EQ(stops(), 2);
    EXPECT_TRUE(waitUntil([&] { return m_listings == 2; }));
    sheet->close();
}

// A name not among the rows is stored, but with no row to match no row is current and the server
// is not stopped.
TEST_F(PickerTest, ANameNoLongerListedIsStoredButLeavesTheServerAlone) {
    qlabNotRunning();
    SettingsView* sheet = present();
    sheet->options()->interfacePicker()->choose(QStringLiteral("wlan9"));
    EXPECT_EQ(m_settings.stringValue(kInterfaceKey), QStringLiteral("wlan9"));
    EXPECT_EQ(stops(), 0);
    EXPECT_EQ(picker(sheet)->currentIndex(), -1);
    sheet->close();
}

// After the server's list is refreshed, the stored name stays current at its first row (index 1),
// not at its second address (index 2).
TEST_F(PickerTest, ARefreshKeepsTheChosenNameChosen) {
    qlabNotRunning();
    m_settings.setValue(kInterfaceKey, QStringLiteral("en0"));
    SettingsView* sheet = present();
    m_server.setInterfaces(
        {tavro::testing::makeInterface(QStringLiteral("eth1"), QStringLiteral("10.0.0.1")),
         tavro::testing::makeInterface(QStringLiteral("en0"), QStringLiteral("10.0.0.2")),
         tavro::testing::makeInterface(QStringLiteral("en0"), QStringLiteral("10.0.0.3"))});
    EXPECT_EQ(picker(sheet)->count(), 3);
    EXPECT_EQ(picker(sheet)->currentIndex(), 1);
    sheet->close();
}

// A wheel turn, an arrow key or a typed letter over the closed picker would each restart the server
// and drop every device: none of them chooses.
class ClosedPickerTest : public PickerTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is the stored name, with empty meaning unset. Wheel notches both ways, navigation
// keys and typed letters are sent to the closed box. The list must stay closed, the current row
// and the stored value must be unchanged, and nothing may stop or start even after the restart
// delay.
TEST_P(ClosedPickerTest, WheelAndKeysChangeNothing) {
    qlabNotRunning();
    const QString stored = QString::fromLatin1(GetParam());
    if (!stored.isEmpty())
        m_settings.setValue(kInterfaceKey, stored);
    SettingsView* sheet = present();
    QComboBox* box = picker(sheet);
    const int shown = box->currentIndex();
    box->setFocus();

    for (const int delta : {-120, 120, -120, -120, 120, 120}) {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        // No pixel delta; a vertical angle delta of one notch; no buttons, modifiers or scroll
        // phase; not inverted.
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    }
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End,
                              Qt::Key_Home, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
        QTest::keyClick(box, key);
    QTest::keyClicks(box, QStringLiteral("el"));

    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_EQ(box->currentIndex(), shown);
    EXPECT_EQ(m_settings.contains(kInterfaceKey), !stored.isEmpty());
    EXPECT_EQ(storedName(), stored);
    tavro::testing::runEventsFor(InterfacePickerView::kRestartDelayMs + 200);
    EXPECT_EQ(stops(), 0);
    EXPECT_EQ(m_listings, 0) << "never restarted";
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(Stored, ClosedPickerTest, ::testing::Values("", "lo", "en0"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "unset"); });

// Space, F4 and Alt+Down each open the list, and Escape closes it with nothing chosen and no stop.
// Choosing row 1 from the open list then stores en0, stops once, and starts once after the delay.
TEST_F(PickerTest, TheOpenListIsWhereARowIsChosen) {
    qlabNotRunning();
    m_settings.setValue(kInterfaceKey, QStringLiteral("lo"));
    SettingsView* sheet = present();
    QComboBox* box = picker(sheet);
    // Each of the keys that open the list; Escape closes it with nothing chosen.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Space), QKeyCombination(Qt::Key_F4),
                                      QKeyCombination(Qt::AltModifier, Qt::Key_Down)}) {
        QTest::keyClick(box, key.key(), key.keyboardModifiers());
        EXPECT_TRUE(box->view()->isVisible()) << QKeySequence(key).toString().toStdString();
        QTest::keyClick(box->view(), Qt::Key_Escape);
        EXPECT_FALSE(box->view()->isVisible());
    }
    EXPECT_EQ(stops(), 0);

    chooseFromOpenList(box, 1);
    EXPECT_EQ(storedName(), QStringLiteral("en0"));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(stops(), 1);
    EXPECT_TRUE(waitUntil([&] { return m_listings == 1; })) << "started again a second later";
    sheet->close();
}

// The server binds the first address of the stored name: a second address's row is not where it
// listens, so the picker goes back to the first.
class SecondAddressTest : public PickerTest, public ::testing::WithParamInterface<const char*> {};

// Rows are lo, en1 at its first address, and en1 at its second. Choosing row 2 stores en1, and the
// picker moves back to row 1. A stop follows only when the stored name was not already en1.
TEST_P(SecondAddressTest, ThePickerShowsTheAddressTheServerIsOn) {
    qlabNotRunning();
    m_machineInterfaces = {tavro::testing::makeInterface(QStringLiteral("lo"), QStringLiteral("127.0.0.1")),
                           tavro::testing::makeInterface(QStringLiteral("en1"), QStringLiteral("10.9.8.7")),
                           tavro::testing::makeInterface(QStringLiteral("en1"), QStringLiteral("10.9.8.8"))};
    const QString stored = QString::fromLatin1(GetParam());
    if (!stored.isEmpty())
        m_settings.setValue(kInterfaceKey, stored);
    SettingsView* sheet = present();
    QComboBox* box = picker(sheet);
    ASSERT_EQ(box->itemText(2), QString::fromUtf8("Ethernet \u2013 en1 \u2013 10.9.8.8"));

    chooseFromOpenList(box, 2);
    EXPECT_EQ(storedName(), QStringLiteral("en1"));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->currentText(), QString::fromUtf8("Ethernet \u2013 en1 \u2013 10.9.8.7"));
    EXPECT_EQ(stops(), stored == QLatin1String("en1") ? 0 : 1) << "a change only when the name changes";
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(Stored, SecondAddressTest, ::testing::Values("en1", "lo", ""),
                         [](const auto& info) { return std::string(*info.param ? info.param : "unset"); });

// With the recorder installed, grab() paints the box, so the recorder captures the label actually
// drawn. The long row must be too wide for the edit field. The label must be a prefix of the row
// plus an ellipsis (U+2026) that fits the field, while the tooltip holds the whole row.
TEST_F(PickerTest, ALongRowIsElidedInTheClosedBoxAndWholeInItsTooltip) {
    qlabNotRunning();
    m_machineInterfaces = {
        tavro::testing::makeInterface(QStringLiteral("lo"), QStringLiteral("127.0.0.1")),
        tavro::testing::makeInterface(QStringLiteral("ap1"), QStringLiteral("192.168.2.1"))};
    m_settings.setValue(kInterfaceKey, QStringLiteral("ap1"));
    SettingsView* sheet = present();
    QComboBox* box = picker(sheet);
    LabelRecorder recorder;
    box->setStyle(&recorder);
    const QString longRow = QString::fromUtf8("Thunderbolt Bridge \u2013 ap1 \u2013 192.168.2.1");
    ASSERT_EQ(box->currentText(), longRow);

    box->grab();
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect field =
        recorder.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    ASSERT_LT(field.width(), box->fontMetrics().horizontalAdvance(longRow)) << "the row is too long to show";
    EXPECT_TRUE(recorder.m_label.endsWith(QChar(0x2026))) << recorder.m_label.toStdString();
    EXPECT_TRUE(longRow.startsWith(recorder.m_label.chopped(1))) << recorder.m_label.toStdString();
    EXPECT_LE(box->fontMetrics().horizontalAdvance(recorder.m_label), field.width());
    EXPECT_EQ(box->toolTip(), longRow);

    // A row that fits is shown whole.
    chooseFromOpenList(box, 0);
    box->grab();
    EXPECT_EQ(recorder.m_label, QString::fromUtf8("Loopback \u2013 lo \u2013 127.0.0.1"));
    EXPECT_EQ(box->toolTip(), QString::fromUtf8("Loopback \u2013 lo \u2013 127.0.0.1"));

    // Puts the box back on the application style before the local recorder is destroyed.
    box->setStyle(nullptr);
    sheet->close();
}

// ---- console pane

class ConsolePaneTest : public SettingsSheetTest {
protected:
    // Waits until the pane can scroll and sits at the bottom. maximum() > 0 rules out a pane with
    // nothing to scroll, where value equals maximum at zero.
    bool atEnd(ConsolePane* pane) {
        return waitUntil([pane] {
            QScrollBar* bar = pane->verticalScrollBar();
            return bar->maximum() > 0 && bar->value() == bar->maximum();
        });
    }
    // Logs the lines, then processes events so any queued update reaches the pane.
    void logLines(int count) {
        for (int i = 0; i < count; ++i)
            m_console.log(QStringLiteral("line %1").arg(i));
        QCoreApplication::processEvents();
    }
};

// Thirty lines overflow the fixed-height pane, which opens at the end showing the whole log. After
// the operator scrolls to the top, a new line must appear in the text and bring the view back to
// the end.
TEST_F(ConsolePaneTest, ALongLogOpensAtItsEndAndFollowsNewLines) {
    qlabNotRunning();
    logLines(30);
    SettingsView* sheet = present();
    ConsolePane* pane = sheet->consolePane();
    EXPECT_EQ(pane->height(), ConsolePane::kHeight);
    EXPECT_EQ(pane->toPlainText(), m_console.logText());
    EXPECT_TRUE(atEnd(pane));

    // Scrolled up by the operator, then a new line: back to the end, with the line in the text.
    pane->verticalScrollBar()->setValue(0);
    m_console.log(QStringLiteral("📥 New client connection from: 127.0.0.1:5000"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->toPlainText().endsWith(QStringLiteral("127.0.0.1:5000\n")));
    EXPECT_TRUE(atEnd(pane));
    sheet->close();
}

// A 500-character line wraps, so the horizontal range is zero. Wrapped, it is taller than the
// pane, so there is a vertical range and the pane opens at its end.
TEST_F(ConsolePaneTest, LongLinesWrapAndNeverScrollSideways) {
    qlabNotRunning();
    m_console.log(QString(500, QLatin1Char('x')));
    QCoreApplication::processEvents();
    SettingsView* sheet = present();
    ConsolePane* pane = sheet->consolePane();
    EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(atEnd(pane)) << "the wrapped line is taller than the pane";
    sheet->close();
}

} // namespace
