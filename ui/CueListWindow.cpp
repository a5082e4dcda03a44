#include "ui/CueListWindow.h"

#include "qlab/QLabIntegration.h"
#include "ui/PlatformStyle.h"
#include "ui/WindowBehaviour.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

namespace tavro {

namespace {

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 500;

QPointer<QWidget>& openWindow() {
    static QPointer<QWidget> window;
    return window;
}

// One cue: its name in white on a rounded green or grey ground with a faint shadow. A long name
// wraps onto further lines.
class CueRow final : public QWidget {
public:
    static constexpr int kVerticalPadding = 8;
    static constexpr int kHorizontalPadding = 12;
    static constexpr double kCornerRadius = 8.0;

    CueRow(const QString& name, bool selected, QWidget* parent) : QWidget(parent), m_selected(selected) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding,
                                   kVerticalPadding);
        m_label = new QLabel(name, this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        m_label->setPalette(palette);
        layout->addWidget(m_label);

        auto* shadow = new QGraphicsDropShadowEffect(this);
        QColor shade(Qt::black);
        shade.setAlphaF(0.33);
        shadow->setColor(shade);
        shadow->setBlurRadius(2.0);
        shadow->setOffset(0.0, 0.0);
        setGraphicsEffect(shadow);
    }

    QString name() const { return m_label->text(); }
    bool selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(ground, m_selected ? platformStyle::green() : platformStyle::grey());
    }

private:
    QLabel* m_label = nullptr;
    bool m_selected;
};

} // namespace

CueListView::CueListView(QLabIntegration& qlab, QWidget* parent) : QScrollArea(parent), m_qlab(qlab) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Assigned, even to the same cue: draw again, with whatever list is stored by then.
    connect(&m_qlab, &QLabIntegration::uniqueIDChanged, this, &CueListView::rebuild);
    rebuild();
}

QList<CueListView::Row> CueListView::rows() const {
    QList<Row> out;
    for (const auto* row : m_content->findChildren<CueRow*>(Qt::FindDirectChildrenOnly))
        out.append({row->name(), row->selected()});
    return out;
}

void CueListView::rebuild() {
    // A new content widget each time, as the list may have changed in length and order.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    const int padding = platformStyle::padding(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(kRowSpacing);
    const QString selected = m_qlab.uniqueID();
    for (const CueInfo& cue : m_qlab.validGroupCues())
        stack->addWidget(new CueRow(cue.name, cue.id == selected, content));
    stack->addStretch(1);
    const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    setWidget(content); // deletes the previous content
    m_content = content;
    verticalScrollBar()->setValue(scrolled);
}

void openCueListWindow(QLabIntegration& qlab) {
    if (QWidget* window = openWindow()) {
        // Raising alone would leave a minimised window iconic: without a taskbar the operator could
        // then neither see nor close it.
        bringToFront(window);
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    // Closing it destroys it, which empties the reference: the next opening starts afresh.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(CueListView::tr("Cue List"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CueListView(qlab, window));
    window->resize(kWindowWidth, kWindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    openWindow() = window;
    addApplicationWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* cueListWindow() {
    return openWindow();
}

} // namespace tavro
