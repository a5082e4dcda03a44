/*
 * Shows the in-app console's log in a read-only text view and keeps it scrolled to the end. Each
 * logTextChanged calls showLog, which uses m_shownLength to append only the text beyond what is
 * already shown, and then queues an animated scroll. m_scroll lets a new scroll stop the one still
 * running.
 */
#include "ui/ConsolePane.h"

#include "base/AppConsole.h"
#include "ui/PlatformStyle.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>
#include <QVariantAnimation>

namespace tavro {

ConsolePane::ConsolePane(AppConsole& console, QWidget* parent) : QPlainTextEdit(parent), m_console(console) {
    setReadOnly(true);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setFont(platformStyle::monospacedFont(this));
    document()->setDocumentMargin(platformStyle::padding(this));
    QPalette colours = palette();
    colours.setColor(QPalette::Text, platformStyle::grey());
    // The text area takes the window colour, so the pane blends with the sheet.
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    setPalette(colours);

    connect(&m_console, &AppConsole::logTextChanged, this, &ConsolePane::showLog);
    // As on every change: the current text, then a scroll to its end.
    showLog(m_console.logText());
}

void ConsolePane::showLog(const QString& logText) {
    // If 10 characters are shown and the log now has 14, the last 4 are appended. A shorter log
    // replaces the whole text.
    if (logText.size() >= m_shownLength) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(logText.sliced(m_shownLength));
    } else {
        setPlainText(logText);
    }
    m_shownLength = logText.size();
    // Queued: runs once the text view has laid out the new text.
    QMetaObject::invokeMethod(this, &ConsolePane::scrollToEnd, Qt::QueuedConnection);
}

void ConsolePane::scrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    // A stopped animation deletes itself because of DeleteWhenStopped, and the QPointer is then
    // null.
    if (m_scroll)
        m_scroll->stop();
    // Towards the end as it is at each step: the pane may still be taking its size.
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kScrollAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    const int from = bar->value();
    // Each step aims at the bar's current maximum, so text laid out during the scroll is followed.
    // The finish lands exactly on the maximum, whatever the rounding.
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar, from](const QVariant& share) {
        bar->setValue(from + qRound((bar->maximum() - from) * share.toDouble()));
    });
    connect(animation, &QVariantAnimation::finished, bar, [bar] { bar->setValue(bar->maximum()); });
    m_scroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tavro
