#include "ui/SettingsView.h"

#include "qlab/QLabIntegration.h"
#include "ui/ConsolePane.h"
#include "ui/PlatformStyle.h"
#include "ui/SettingsOptionsView.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace tavro {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

SettingsView::SettingsView(SettingsServices services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)) {
#ifdef Q_OS_MACOS
    setWindowFlags(Qt::Sheet);
#else
    // A sheet elsewhere: a dialog over its window, closable but never minimised or maximised.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A window of its own here, so it gets a title by which a window manager or a tool finds it.
    setWindowTitle(tr("Settings"));
#endif
    setSizeGripEnabled(false);
    const int padding = platformStyle::padding(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);

    // 1. The cue tools: "Reset" and "Devamp" centred on each other at the leading end, the two
    // chase buttons in a column of their own, aligned to its leading edge, further right.
    auto* tools = new QHBoxLayout;
    auto* mainTools = new QVBoxLayout;
    m_reset = new QPushButton(tr("Reset Tavro Cue"), this);
    m_devamp = new QPushButton(tr("Make Devamp Cue"), this);
    mainTools->addWidget(m_reset, 0, Qt::AlignHCenter);
    mainTools->addWidget(m_devamp, 0, Qt::AlignHCenter);
    mainTools->addStretch(1);
    tools->addLayout(mainTools);
    tools->addStretch(1);
    auto* chaseTools = new QVBoxLayout;
    m_chase = new QPushButton(tr("Make Chase Cue (MacOS 15.6 or Later)"), this);
    m_chaseLegacy = new QPushButton(tr("Make Chase Cue (MacOS 15.5 or Earlier)"), this);
    chaseTools->addWidget(m_chase, 0, Qt::AlignLeft);
    chaseTools->addWidget(m_chaseLegacy, 0, Qt::AlignLeft);
    chaseTools->addStretch(1);
    tools->addLayout(chaseTools);
    tools->addStretch(1);
    column->addLayout(tools);

    // 2. A row with nothing in it.
    auto* empty = new QWidget(this);
    empty->setFixedHeight(0);
    column->addWidget(empty);

    // 3. The status row.
    auto* statusRow = new QHBoxLayout;
    m_checkStatus = new QPushButton(tr("Check Status"), this);
    statusRow->addWidget(m_checkStatus, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
    column->addLayout(statusRow);

    column->addSpacing(10);
    column->addWidget(divider(this));
    column->addSpacing(10);

    m_options = new SettingsOptionsView(m_services.settings, m_services.server, m_services.qlab,
                                        m_services.listInterfaces, this);
    column->addWidget(m_options);

    column->addSpacing(10);
    column->addWidget(divider(this));
    column->addStretch(1);

    m_console = new ConsolePane(m_services.console, this);
    column->addWidget(m_console);

    // The footer: the version at the trailing end, "Close" centred over the same row.
    auto* footer = new QGridLayout;
    auto* version = new QLabel(tr("v1.8.4"), this);
    version->setFont(platformStyle::footnoteFont(this));
    footer->addWidget(version, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_close = new QPushButton(tr("Close"), this);
    m_close->setAutoDefault(false);
    footer->addWidget(m_close, 0, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    column->addLayout(footer);

    // No button is the default: Return in the sheet must not run a cue tool.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    connect(m_reset, &QPushButton::clicked, this, [this] { m_services.qlab.resetMainScriptCue(); });
    connect(m_devamp, &QPushButton::clicked, this, [this] { m_services.qlab.makeDevampCue(); });
    connect(m_chase, &QPushButton::clicked, this, [this] { m_services.qlab.makeChaseCue(); });
    connect(m_chaseLegacy, &QPushButton::clicked, this, [this] { m_services.qlab.makeChaseCueLegacy(); });
    connect(m_checkStatus, &QPushButton::clicked, this, &SettingsView::checkStatus);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    setQLabStatus(QLabState::waitingToCheck);
}

void SettingsView::present(const QSize& size) {
    QSize fitted = size;
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (const QScreen* shown = over ? over->screen() : screen()) {
        // The title bar that the window manager adds, as it added one to the main window.
        const int decoration =
            over ? std::max(0, over->frameGeometry().height() - over->geometry().height()) : 0;
        fitted.setHeight(std::min(size.height(), shown->availableGeometry().height() - decoration));
    }
    setFixedSize(fitted);
    setWindowModality(Qt::WindowModal);
    open();
}

QString SettingsView::statusText() const {
    return m_status->text();
}

void SettingsView::checkStatus() {
    setQLabStatus(m_services.qlab.checkQLabStatus());
}

void SettingsView::setQLabStatus(QLabState state) {
    m_qlabStatus = state;
    m_status->setText(state.rawValue());
}

void SettingsView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous() || m_appeared)
        return;
    m_appeared = true;
    // Queued, so that showing the sheet does not itself wait for QLab to answer.
    QMetaObject::invokeMethod(this, &SettingsView::checkStatus, Qt::QueuedConnection);
}

} // namespace tavro
