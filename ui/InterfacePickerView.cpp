#include "ui/InterfacePickerView.h"

#include "base/Settings.h"
#include "remote/TCPServer.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QWheelEvent>

namespace tavro {

namespace {

// A pop-up menu: a row is chosen only from the open list. A closed combo box would otherwise step
// to another row on a wheel turn, an arrow key or a typed letter, and each step restarts the server,
// dropping every device in the middle of a show. The closed box shows its row elided when it is
// too long; the view gives it the whole row as its tooltip.
class InterfaceMenu final : public QComboBox {
public:
    explicit InterfaceMenu(QWidget* parent) : QComboBox(parent) {}

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Left to the sheet, which may scroll.
        event->ignore();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (opensList(*event)) {
            showPopup();
            event->accept();
            return;
        }
        // Escape, Return and Tab go on to the sheet as from any closed combo box.
        event->ignore();
    }

    void inputMethodEvent(QInputMethodEvent* event) override {
        // Composed text would search the rows as typed letters do.
        event->ignore();
    }

    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The label is drawn a pixel in from each side of the field and cut off there.
        const QRect field =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    static bool opensList(const QKeyEvent& event) {
        const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
        switch (event.key()) {
        case Qt::Key_Space:
            return true;
        case Qt::Key_F4:
            return modifiers == Qt::NoModifier;
        case Qt::Key_Down:
            return modifiers == Qt::AltModifier;
        default:
            return false;
        }
    }
};

} // namespace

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
    m_picker = new InterfaceMenu(this);
    // The button may be narrower than its longest row; the open menu shows rows whole.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(8);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(m_picker);
    row->addWidget(m_picker, 1);
    stack->addLayout(row);
    stack->setAlignment(row, Qt::AlignLeft);

    connect(&m_server, &TCPServer::interfacesChanged, this, &InterfacePickerView::rebuild);
    // Only a row chosen from the open list gets here.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { choose(m_picker->itemData(index).toString()); });
    rebuild();
}

QString InterfacePickerView::storedInterfaceName() const {
    return m_settings.stringValue(QString::fromLatin1(SettingsKey::kStoredInterfaceName)).value_or(QString());
}

void InterfacePickerView::choose(const QString& name) {
    // Choosing what is chosen already is no change: nothing stored, the server left alone. The box
    // still goes back to the name's first row, as another row of the same name (a second address)
    // is not where the server listens.
    if (storedInterfaceName() == name) {
        showChosenRow();
        return;
    }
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
    {
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        for (const InterfaceInfo& info : m_server.interfaces())
            m_picker->addItem(interfaceRowText(info), info.name);
    }
    showChosenRow();
}

void InterfacePickerView::showChosenRow() {
    // The server binds the first address listed under the stored name: that row is the one shown.
    const int chosen = m_picker->findData(storedInterfaceName());
    {
        const QSignalBlocker blocker(m_picker);
        m_picker->setCurrentIndex(chosen);
    }
    m_picker->setToolTip(m_picker->currentText());
}

} // namespace tavro
