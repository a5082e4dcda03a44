#include "ui/InterfacePickerView.h"

#include "engine/Settings.h"
#include "remote/TCPServer.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

namespace tavro {

QString interfaceRowText(const InterfaceInfo& info) {
    const QString dash = QStringLiteral(" \u2013 ");
    return info.type + dash + info.name + dash + info.ipAddress;
}

InterfacePickerView::InterfacePickerView(TCPServer& server, Settings& settings, QWidget* parent)
    : QWidget(parent), m_server(server), m_settings(settings) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("Interface"), this);
    row->addWidget(label);
    m_picker = new QComboBox(this);
    // The button may be narrower than its longest row; the open menu shows rows whole.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(8);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(m_picker);
    row->addWidget(m_picker, 1);
    stack->addLayout(row);
    stack->setAlignment(row, Qt::AlignLeft);

    connect(&m_server, &TCPServer::interfacesChanged, this, &InterfacePickerView::rebuild);
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { choose(m_picker->itemData(index).toString()); });
    rebuild();
}

QString InterfacePickerView::storedInterfaceName() const {
    return m_settings.stringValue(QString::fromLatin1(SettingsKey::kStoredInterfaceName)).value_or(QString());
}

void InterfacePickerView::choose(const QString& name) {
    // Choosing what is chosen already is no change: nothing stored, the server left alone.
    if (storedInterfaceName() == name)
        return;
    m_settings.setValue(QString::fromLatin1(SettingsKey::kStoredInterfaceName), name);
    rebuild();

    bool listed = false;
    for (const InterfaceInfo& info : m_server.interfaces()) {
        if (info.name == name) {
            listed = true;
            break;
        }
    }
    if (!listed)
        return;
    m_server.stopServer();
    // The server's own context: the start still runs when this view has gone with its sheet.
    TCPServer* server = &m_server;
    QTimer::singleShot(kRestartDelayMs, server, [server] { server->startServer(); });
}

void InterfacePickerView::rebuild() {
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    const QString stored = storedInterfaceName();
    int chosen = -1;
    const InterfaceInfoList interfaces = m_server.interfaces();
    for (const InterfaceInfo& info : interfaces) {
        if (chosen < 0 && info.name == stored)
            chosen = m_picker->count();
        m_picker->addItem(interfaceRowText(info), info.name);
    }
    m_picker->setCurrentIndex(chosen);
}

} // namespace tavro
