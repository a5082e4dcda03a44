// The settings sheet: the QLab cue tools, the connection check (run once when the sheet appears
// and on "Check Status"), the options and network section, the console and the version.
#pragma once

#include "qlab/QLabState.h"
#include "remote/NetworkInterfaces.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace tavro {

class AppConsole;
class ConsolePane;
class QLabIntegration;
class Settings;
class SettingsOptionsView;
class TCPServer;

struct SettingsServices {
    QLabIntegration& qlab;
    AppConsole& console;
    Settings& settings;
    TCPServer& server;
    std::function<InterfaceInfoList()> listInterfaces;
};

class SettingsView : public QDialog {
    Q_OBJECT
public:
    // Every collaborator must outlive the sheet. Main thread.
    explicit SettingsView(SettingsServices services, QWidget* parent = nullptr);

    // Shows the sheet over its window, modal to that window alone, at the size, or as high as the
    // screen allows when it is lower.
    void present(const QSize& size);

    QLabState qlabStatus() const { return m_qlabStatus; }
    QString statusText() const;

    // The connection check: one status request, its state shown.
    void checkStatus();

    QPushButton* resetButton() const { return m_reset; }
    QPushButton* devampButton() const { return m_devamp; }
    QPushButton* chaseButton() const { return m_chase; }
    QPushButton* chaseLegacyButton() const { return m_chaseLegacy; }
    QPushButton* checkStatusButton() const { return m_checkStatus; }
    QPushButton* closeButton() const { return m_close; }
    SettingsOptionsView* options() const { return m_options; }
    ConsolePane* consolePane() const { return m_console; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setQLabStatus(QLabState state);

    SettingsServices m_services;
    QLabState m_qlabStatus = QLabState::waitingToCheck;
    bool m_appeared = false;

    QPushButton* m_reset = nullptr;
    QPushButton* m_devamp = nullptr;
    QPushButton* m_chase = nullptr;
    QPushButton* m_chaseLegacy = nullptr;
    QPushButton* m_checkStatus = nullptr;
    QLabel* m_status = nullptr;
    SettingsOptionsView* m_options = nullptr;
    ConsolePane* m_console = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace tavro
