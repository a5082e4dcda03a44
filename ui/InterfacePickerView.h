// The picker of the network interface on which the remote-control server listens. Choosing another
// interface stores its name and restarts the server on it.
#pragma once

#include "remote/NetworkInterfaces.h"

#include <QWidget>

class QComboBox;

namespace tavro {

class Settings;
class TCPServer;

// A row's text: "type – name – address".
QString interfaceRowText(const InterfaceInfo& info);

class InterfacePickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRestartDelayMs = 1000;

    // The server and the settings must outlive the view. Main thread.
    InterfacePickerView(TCPServer& server, Settings& settings, QWidget* parent = nullptr);

    QComboBox* picker() const { return m_picker; }

    // The stored name, or "" while the key is unset.
    QString storedInterfaceName() const;
    // The operator chose this name: stored, and on a change the server stops now and starts again
    // a second later (a start that nothing cancels).
    void choose(const QString& name);

private:
    // Rows from the server's list, the stored name's first row chosen (none when it has no row).
    void rebuild();
    void showChosenRow();

    TCPServer& m_server;
    Settings& m_settings;
    QComboBox* m_picker = nullptr;
};

} // namespace tavro
