#include "platform/MainThreadWait.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace tavro::dbus {

namespace {

// Lock-free, so that a signal handler may use them; sequentially consistent, so that of a handler and
// a wait that begin together at least one sees the other.
std::atomic<int> mainThreadWaits{0};
std::atomic<const char*> leavingLine{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free);

[[noreturn]] void leave(const char* line) noexcept {
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, std::strlen(line));
    ::_exit(0);
}

bool onMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

MainThreadWait::MainThreadWait() {
    if (!onMainThread())
        return;
    m_marked = true;
    mainThreadWaits.fetch_add(1);
    if (const char* line = leavingLine.load())
        leave(line);
}

MainThreadWait::~MainThreadWait() {
    if (m_marked)
        mainThreadWaits.fetch_sub(1);
}

void leaveOnceMainThreadWaits(const char* line) noexcept {
    leavingLine.store(line);
    if (mainThreadWaits.load() > 0)
        leave(line);
}

} // namespace tavro::dbus
