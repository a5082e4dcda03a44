// The main window: title and settings button, "Stop Tavro" and "Cue List", the beat strip, the bar
// counter that starts the music from the last bar triggered, and the chase sync field. It presents
// the settings sheet and opens the cue list window; apart from the counter click it holds no logic.
#pragma once

#include "engine/GoToBar.h"
#include "remote/NetworkInterfaces.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace tavro {

class AppConsole;
class BarCounterManager;
class BeatProgressModel;
class BeatProgressView;
class CounterButton;
class QLabIntegration;
class Settings;
class SettingsView;
class SyncValueField;
class TCPServer;

// Everything the main window and what it opens work on: the application's shared instances, a
// test's own elsewhere. Each must outlive the window.
struct MainViewServices {
    BarCounterManager& counterManager;
    BeatProgressModel& progressModel;
    QLabIntegration& qlab;
    TCPServer& server;
    AppConsole& console;
    Settings& settings;
    GoContext go;
    // The machine's interfaces as the settings' network row lists them when it is shown.
    std::function<InterfaceInfoList()> listInterfaces = [] { return getNetworkInterfaces(); };
};

// A warning alert with the message, the informative text and one button "OK"; returns when it is
// closed. Main thread.
void showAlert(QWidget* parent, const QString& messageText, const QString& informativeText);

class ContentView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)

public:
    static constexpr int kContentWidth = 250;
    static constexpr int kContentHeight = 250;
    static constexpr int kSheetWidth = 450;
    static constexpr int kSheetHeight = 750;

    // A top-level window unless given a parent. Main thread.
    explicit ContentView(MainViewServices services, QWidget* parent = nullptr);
    ~ContentView() override;

    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);

    // The open settings sheet, if any.
    SettingsView* settingsSheet() const;

    // The controls, for the program's own checks and for tests.
    QAbstractButton* settingsButton() const { return m_settingsButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* cueListButton() const { return m_cueListButton; }
    CounterButton* counterButton() const { return m_counter; }
    BeatProgressView* progressView() const { return m_progressView; }
    SyncValueField* syncField() const { return m_syncField; }

    // The counter's action: the status check, then the alert or the GO from the last bar triggered.
    void counterClicked();
    void cueListClicked();
    void stopClicked();

signals:
    void showSettingsChanged(bool showSettings);
    // The window was closed: the application ends.
    void disappeared();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openSheet();

    MainViewServices m_services;
    // Read once: the sheet applies later changes itself.
    const bool m_floating;
    bool m_showSettings = false;
    QPointer<SettingsView> m_sheet;

    QLabel* m_title = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_cueListButton = nullptr;
    BeatProgressView* m_progressView = nullptr;
    CounterButton* m_counter = nullptr;
    SyncValueField* m_syncField = nullptr;
};

} // namespace tavro
