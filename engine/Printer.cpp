/*
 * Sends each line either to stdout, with a newline and an immediate flush, or, while a
 * PrintCapture exists, into one shared list of captured lines. Captures nest as a chain: a
 * constructor makes itself the current capture and remembers the previous one, and its destructor
 * puts that one back. The list is cleared at both ends, so it only holds lines printed since the
 * current capture began or was cleared. One mutex guards the current capture and the list.
 */
#include "engine/Printer.h"

#include <cstdio>
#include <mutex>

namespace tavro {

namespace {
// A function-local static, so the mutex exists before any static capture or first print uses it.
std::mutex& printMutex() {
    static std::mutex m;
    return m;
}
PrintCapture* g_capture = nullptr;
QStringList g_capturedLines; // guarded by printMutex; belongs to the innermost capture
} // namespace

void printLine(const QString& line) {
    std::lock_guard lock(printMutex());
    // While any capture is current, nothing reaches stdout.
    if (g_capture) {
        g_capturedLines.append(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

PrintCapture::PrintCapture() {
    std::lock_guard lock(printMutex());
    m_previous = g_capture;
    g_capture = this;
    g_capturedLines.clear();
}

PrintCapture::~PrintCapture() {
    std::lock_guard lock(printMutex());
    g_capture = m_previous;
    g_capturedLines.clear();
}

QStringList PrintCapture::lines() const {
    std::lock_guard lock(printMutex());
    return g_capturedLines;
}

void PrintCapture::clear() {
    std::lock_guard lock(printMutex());
    g_capturedLines.clear();
}

void PrintCapture::append(const QString& line) {
    g_capturedLines.append(line);
}

} // namespace tavro
