#include "base/Printer.h"

#include <cstdio>
#include <mutex>

namespace tavro {

namespace {
std::mutex& printMutex() {
    static std::mutex m;
    return m;
}
PrintCapture* g_capture = nullptr; // the innermost capture; guarded by printMutex
} // namespace

void printLine(const QString& line) {
    std::lock_guard lock(printMutex());
    if (g_capture) {
        g_capture->m_lines.append(line);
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
