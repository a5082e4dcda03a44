/*
 * Keeps a registry of application windows as weak pointers, so destroyed windows drop out on their
 * own. It also provides a zero-size view that reports its window once the event loop runs, a
 * toggle for the first window's stay-on-top flag, and a way to raise a window.
 */
#include "ui/WindowBehaviour.h"

#include <QMetaObject>
#include <QWindow>

namespace tavro {

namespace {
QList<QPointer<QWidget>>& windowList() {
    // A function-local static, created on first use.
    static QList<QPointer<QWidget>> list;
    return list;
}
} // namespace

WindowAccessor::WindowAccessor(Callback callback, QWidget* parent)
    : QWidget(parent), m_callback(std::move(callback)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
    // Queued: the view is made before it is placed in its window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_callback)
                m_callback(parentWidget() ? window() : nullptr);
        },
        Qt::QueuedConnection);
}

void addApplicationWindow(QWidget* window) {
    auto& list = windowList();
    // Dead entries are pruned on every add, and a window already listed is not added twice.
    list.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const auto& w : list)
        if (w == window)
            return;
    list.append(window);
}

QList<QWidget*> applicationWindows() {
    QList<QWidget*> windows;
    for (const auto& w : windowList())
        if (w)
            windows.append(w);
    return windows;
}

void setWindowLevel(bool floating) {
    const QList<QWidget*> windows = applicationWindows();
    if (windows.isEmpty())
        return;
    QWidget* window = windows.first();
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, floating);
    // When the hint already matches, nothing is changed on the platform window.
    if (flags == window->windowFlags())
        return;
    // setWindowFlags would hide a shown window; the platform window takes the new hint in place.
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(flags);
}

bool isFloating(const QWidget* window) {
    return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void bringToFront(QWidget* window) {
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tavro
