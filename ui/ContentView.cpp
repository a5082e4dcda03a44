/*
 * Builds the main window's content: a title and the settings cog, Stop and Cue List buttons, the
 * beat strip, and the bar counter above the chase sync field. Clicks go to the shared services:
 * the counter manager, the QLab integration and the settings. m_showSettings and m_sheet stay in
 * step both ways: setShowSettings opens or closes a sheet, and a sheet that finishes turns the
 * flag off. A show that is not spontaneous registers the window and sets its floating level; an
 * accepted close emits disappeared.
 */
#include "ui/ContentView.h"

#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "qlab/QLabIntegration.h"
#include "ui/BeatProgressView.h"
#include "ui/CogIcon.h"
#include "ui/CounterButton.h"
#include "ui/CueListWindow.h"
#include "ui/PlatformStyle.h"
#include "ui/SettingsView.h"
#include "ui/SyncValueField.h"
#include "ui/WindowBehaviour.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace tavro {

namespace {

// A plain button whose whole face is the cog image, stretched to 30 by 30.
class SettingsButton final : public QAbstractButton {
public:
    static constexpr int kSide = 30;
    // The icon is stored on the button; paintEvent draws it over the whole face instead of using a
    // standard button look.
    explicit SettingsButton(QWidget* parent) : QAbstractButton(parent) {
        setIcon(cogIcon());
        setFixedSize(kSide, kSide);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Lowered opacity is the only sign that the button is pressed.
        if (isDown())
            painter.setOpacity(0.6);
        icon().paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

} // namespace

// A modal warning with one translated OK button; exec blocks until it is dismissed.
void showAlert(QWidget* parent, const QString& messageText, const QString& informativeText) {
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Warning);
    alert.setText(messageText);
    alert.setInformativeText(informativeText);
    alert.setStandardButtons(QMessageBox::NoButton);
    alert.addButton(ContentView::tr("OK"), QMessageBox::AcceptRole);
    alert.exec();
}

ContentView::ContentView(MainViewServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)),
      m_floating(m_services.settings.boolValue(QString::fromLatin1(SettingsKey::kFloating))) {
    const int padding = platformStyle::padding(this);

    // Behind everything: gives the window its content size once it is known.
    new WindowAccessor(
        [](QWidget* window) {
            // Called with no window, the accessor does nothing.
            if (window)
                window->resize(kContentWidth, kContentHeight);
        },
        this);

    auto* column = new QVBoxLayout(this);
    // No top margin because the header adds its own; padding at the bottom only.
    column->setContentsMargins(0, 0, 0, padding);
    column->setSpacing(10);

    // Header: the title at the leading edge, the settings button at the trailing edge, tops aligned.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(padding, padding, padding, 0);
    m_title = new QLabel(tr("Tavro"), this);
    m_title->setFont(platformStyle::titleFont(this));
    header->addWidget(m_title, 0, Qt::AlignTop);
    header->addStretch(1);
    m_settingsButton = new SettingsButton(this);
    header->addWidget(m_settingsButton, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(padding, 0, padding, 0);
    controls->setSpacing(0);
    m_stopButton = new QPushButton(tr("Stop Tavro"), this);
    m_stopButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    controls->addWidget(m_stopButton, 0, Qt::AlignTop);
    controls->addStretch(1);
    m_cueListButton = new QPushButton(tr("Cue List"), this);
    controls->addWidget(m_cueListButton, 0, Qt::AlignTop);
    column->addLayout(controls);

    m_progressView = new BeatProgressView(m_services.progressModel, this);
    column->addWidget(m_progressView);

    // The counter block: the counter over the sync row, nothing between them.
    auto* counterBlock = new QVBoxLayout;
    counterBlock->setSpacing(0);
    auto* counterRow = new QHBoxLayout;
    counterRow->setContentsMargins(padding, 0, padding, 0);
    m_counter = new CounterButton(this);
    // Seeded with the current text; the barCounterChanged connection below keeps it up to date.
    m_counter->setCounterText(m_services.counterManager.barCounter());
    counterRow->addWidget(m_counter);
    counterBlock->addLayout(counterRow, 1);

    auto* syncRow = new QHBoxLayout;
    // No trailing padding; the stretch after the field takes up the rest of the row.
    syncRow->setContentsMargins(padding, 0, 0, 0);
    syncRow->setSpacing(0);
    auto* syncLabel = new QLabel(tr("Sync when chasing:"), this);
    syncLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    syncRow->addWidget(syncLabel, 0, Qt::AlignVCenter);
    m_syncField = new SyncValueField(m_services.settings, this);
    syncRow->addWidget(m_syncField, 0, Qt::AlignVCenter);
    syncRow->addStretch(1);
    counterBlock->addLayout(syncRow);
    column->addLayout(counterBlock, 1);

    // The cog toggles the sheet open and closed.
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { setShowSettings(!m_showSettings); });
    connect(m_stopButton, &QPushButton::clicked, this, &ContentView::stopClicked);
    connect(m_cueListButton, &QPushButton::clicked, this, &ContentView::cueListClicked);
    connect(m_counter, &QAbstractButton::clicked, this, &ContentView::counterClicked);
    connect(&m_services.counterManager, &BarCounterManager::barCounterChanged, m_counter,
            &CounterButton::setCounterText);
}

ContentView::~ContentView() {
    delete m_sheet;
}

void ContentView::setShowSettings(bool show) {
    // Setting the same value does nothing, so no second sheet opens and no signal is sent.
    if (show == m_showSettings)
        return;
    m_showSettings = show;
    if (show)
        openSheet();
    else if (m_sheet)
        m_sheet->close();
    emit showSettingsChanged(m_showSettings);
}

SettingsView* ContentView::settingsSheet() const {
    return m_sheet;
}

void ContentView::openSheet() {
    // Each showing is a new sheet, so that its status starts again from waitingToCheck.
    auto* sheet = new SettingsView(SettingsServices{m_services.qlab, m_services.console, m_services.settings,
                                                    m_services.server, m_services.listInterfaces},
                                   this);
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Only the sheet that m_sheet still holds turns the flag off. When close was called from
    // setShowSettings, the flag is already false, so the call returns at once.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet)
            setShowSettings(false);
    });
    sheet->present(QSize(kSheetWidth, kSheetHeight));
}

void ContentView::counterClicked() {
    // If QLab is not running or has no workspace, the click only logs and alerts and moves no bar.
    const QLabState state = m_services.qlab.checkQLabStatus();
    if (state == QLabState::notRunning || state == QLabState::runningNoWorkspace) {
        printLine(QStringLiteral("QLab not open"));
        showAlert(window(), tr("QLab not open or workspace not found"), QString());
        return;
    }
    // Goes to the last bar triggered, with QLab named as the request source.
    goToBar(m_services.counterManager, QString::fromLatin1(RequestSource::kQLab),
            m_services.counterManager.lastBarTriggered(), m_services.go);
}

void ContentView::cueListClicked() {
    // Cue lists are requested before the window opens.
    m_services.qlab.getValidGroupCues(QStringLiteral("CueLst"));
    openCueListWindow(m_services.qlab);
}

void ContentView::stopClicked() {
    m_services.counterManager.stopTimer(true);
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system and are skipped; registration and the
    // window level follow only shows the application makes itself.
    if (event->spontaneous())
        return;
    addApplicationWindow(window());
    setWindowLevel(m_floating);
}

void ContentView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // disappeared is sent only when the close was accepted.
    if (event->isAccepted())
        emit disappeared();
}

} // namespace tavro
