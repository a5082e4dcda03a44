#include "base/Printer.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdio_ext.h>

namespace tavro {

namespace {
std::mutex& printMutex() {
    static std::mutex m;
    return m;
}
PrintCapture* g_capture = nullptr; // the innermost capture; guarded by printMutex
bool g_readerGone = false;         // standard output's reader has gone for good; guarded by printMutex
} // namespace

void printLine(const QString& line) {
    std::lock_guard lock(printMutex());
    if (g_capture) {
        g_capture->m_lines.append(line);
        return;
    }
    if (g_readerGone)
        return;
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) == 0)
        return;
    // Standard output is only a log: what it cannot take is dropped. A reader that has gone (the
    // programs ignore SIGPIPE, so it shows as EPIPE) never comes back, and the line still buffered
    // would only fail again; another failure (a full disk) may pass, and the next line tries again.
    if (errno == EPIPE) {
        g_readerGone = true;
        __fpurge(stdout);
    }
    std::clearerr(stdout);
}

PrintCapture::PrintCapture() {
    std::lock_guard lock(printMutex());
    m_previous = g_capture;
    g_capture = this;
}

PrintCapture::~PrintCapture() {
    std::lock_guard lock(printMutex());
    g_capture = m_previous;
}

QStringList PrintCapture::lines() const {
    std::lock_guard lock(printMutex());
    return m_lines;
}

void PrintCapture::clear() {
    std::lock_guard lock(printMutex());
    m_lines.clear();
}

} // namespace tavro
