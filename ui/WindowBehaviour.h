// The main window's window services: a view that hands its window to a callback (for the content
// size), the floating or normal level of the application's first window, and bringing a window to
// the front.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tavro {

// An empty, sizeless child view. Once made it queues one task on the main thread that calls the
// callback with the window it then sits in, or with nullptr when it has no parent by then.
class WindowAccessor : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(QWidget* window)>;
    explicit WindowAccessor(Callback callback, QWidget* parent = nullptr);

private:
    Callback m_callback;
};

// The application's windows in the order in which they were opened, as the platform of the
// original keeps them; closed windows drop out. Main thread.
void addApplicationWindow(QWidget* window);
QList<QWidget*> applicationWindows();

// Puts the first of applicationWindows() above all others (floating) or back among them (normal),
// without hiding it; nothing when there is no window. Main thread.
void setWindowLevel(bool floating);

// Whether the window is kept above the others.
bool isFloating(const QWidget* window);

// Shows the window above the others with the keyboard focus, as it was before it was minimised
// (maximised stays maximised). Main thread.
void bringToFront(QWidget* window);

} // namespace tavro
