// The settings sheet's options and network section: "Use standby cues", "Floating Window" (applied
// to the main window at once), the interface picker and "Resend Cues".
#pragma once

#include "remote/NetworkInterfaces.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace tavro {

class InterfacePickerView;
class QLabIntegration;
class Settings;
class TCPServer;

class SettingsOptionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPickerWidth = 275;
    static constexpr int kResendWidth = 110;

    using InterfaceLister = std::function<InterfaceInfoList()>;

    // Every collaborator must outlive the view. Main thread.
    SettingsOptionsView(Settings& settings, TCPServer& server, QLabIntegration& qlab,
                        InterfaceLister listInterfaces, QWidget* parent = nullptr);

    QCheckBox* standbyBox() const { return m_standby; }
    QCheckBox* floatingBox() const { return m_floating; }
    InterfacePickerView* interfacePicker() const { return m_picker; }
    QPushButton* resendButton() const { return m_resend; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Settings& m_settings;
    TCPServer& m_server;
    QLabIntegration& m_qlab;
    InterfaceLister m_listInterfaces;
    bool m_shown = false;

    QCheckBox* m_standby = nullptr;
    QCheckBox* m_floating = nullptr;
    InterfacePickerView* m_picker = nullptr;
    QPushButton* m_resend = nullptr;
};

} // namespace tavro
