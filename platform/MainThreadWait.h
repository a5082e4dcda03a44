// While the main thread waits for another application's answer, its event loop cannot see a
// termination signal, so the program could not end until that application answered (or, for a
// dialog, the operator did). These let the signal's handler end the program at once instead.
#pragma once

namespace tavro::dbus {

// Marks a call to another application that blocks the main thread; on any other thread it does
// nothing. When leaving was asked for already, the program leaves at once instead of calling.
class MainThreadWait {
public:
    MainThreadWait();
    ~MainThreadWait();
    MainThreadWait(const MainThreadWait&) = delete;
    MainThreadWait& operator=(const MainThreadWait&) = delete;

private:
    bool m_marked = false;
};

// From a termination signal's handler; async-signal-safe. While the main thread waits in a call, or
// as soon as it begins one, writes line to standard error and ends the program with status 0 without
// any teardown: the system frees its descriptors (the server's port among them) and the bus its
// names. Otherwise returns, and the event loop ends the program in order. line must stay valid.
void leaveOnceMainThreadWaits(const char* line) noexcept;

} // namespace tavro::dbus
