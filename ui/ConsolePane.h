// The settings sheet's view of the in-app console: the whole log in grey monospaced type, kept
// scrolled to its newest line.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class QVariantAnimation;

namespace tavro {

class AppConsole;

class ConsolePane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kHeight = 100;
    static constexpr int kScrollAnimationMs = 200;

    // The console must outlive the pane. Main thread.
    explicit ConsolePane(AppConsole& console, QWidget* parent = nullptr);

private:
    // Shows the log as it is now: appends what is new, as the log only grows.
    void showLog(const QString& logText);
    // Scrolls, animated, until the end of the text is at the bottom of the pane.
    void scrollToEnd();

    AppConsole& m_console;
    qsizetype m_shownLength = 0;
    QPointer<QVariantAnimation> m_scroll;
};

} // namespace tavro
