/*
 * Builds the settings sheet's options section. The two check boxes start from stored settings and
 * write back only on a toggle. Beneath them are the interface picker and the "Resend Cues" button.
 * On its first non-spontaneous show the view reapplies the stored window level to the main window
 * and hands the server a fresh interface list from the injected lister.
 */
#include "ui/SettingsOptionsView.h"

#include "base/Settings.h"
#include "qlab/QLabIntegration.h"
#include "remote/TCPServer.h"
#include "ui/InterfacePickerView.h"
#include "ui/WindowBehaviour.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QPushButton>
#include <QShowEvent>

namespace tavro {

SettingsOptionsView::SettingsOptionsView(Settings& settings, TCPServer& server, QLabIntegration& qlab,
                                         InterfaceLister listInterfaces, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_server(server), m_qlab(qlab),
      m_listInterfaces(std::move(listInterfaces)) {
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(10, 0, 10, 0);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    frame->addLayout(rows);
    frame->setAlignment(rows, Qt::AlignTop);

    const QString standbyKey = QString::fromLatin1(SettingsKey::kStandby);
    const QString floatingKey = QString::fromLatin1(SettingsKey::kFloating);

    // Each box shows the stored value (unticked while unset) and stores only what the operator sets.
    m_standby = new QCheckBox(tr("Use standby cues"), this);
    m_standby->setChecked(m_settings.boolValue(standbyKey));
    connect(m_standby, &QCheckBox::toggled, this,
            [this, standbyKey](bool on) { m_settings.setValue(standbyKey, on); });
    rows->addWidget(m_standby, 0, Qt::AlignLeft);

    m_floating = new QCheckBox(tr("Floating Window"), this);
    m_floating->setChecked(m_settings.boolValue(floatingKey));
    // Stored first, then applied at once; the main window reads the key only when it is built, so
    // without this call the change would show only after a restart.
    connect(m_floating, &QCheckBox::toggled, this, [this, floatingKey](bool on) {
        m_settings.setValue(floatingKey, on);
        setWindowLevel(on);
    });
    rows->addWidget(m_floating, 0, Qt::AlignLeft);

    auto* network = new QHBoxLayout;
    m_picker = new InterfacePickerView(m_server, m_settings, this);
    m_picker->setFixedWidth(kPickerWidth);
    network->addWidget(m_picker, 0, Qt::AlignVCenter);
    m_resend = new QPushButton(tr("Resend Cues"), this);
    m_resend->setFixedWidth(kResendWidth);
    connect(m_resend, &QPushButton::clicked, this,
            [this] { m_qlab.getValidGroupCues(QStringLiteral("Network")); });
    network->addWidget(m_resend, 0, Qt::AlignVCenter);
    rows->addLayout(network);
}

void SettingsOptionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising. m_shown
    // limits the work to the first show of this view object.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    // Each showing of the sheet: the stored level applied again, and the machine's interfaces now.
    setWindowLevel(m_floating->isChecked());
    // An empty lister leaves the server's interface list as it was.
    if (m_listInterfaces)
        m_server.setInterfaces(m_listInterfaces());
}

} // namespace tavro
