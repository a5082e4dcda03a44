#include "base/Printer.h"

#include <QByteArray>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tavro {

namespace {

// What may wait for a reader that has stopped reading: far more than a burst of lines, and little
// memory.
constexpr qsizetype kMostWaitingBytes = qsizetype(1) << 20;

struct Output {
    std::mutex mutex;
    std::condition_variable linesWaiting; // for the writer
    std::condition_variable caughtUp;     // for flushPrintedLines
    PrintCapture* capture = nullptr;      // the innermost capture
    QByteArray waiting;                   // lines printed and not yet taken by the writer
    qsizetype writing = 0;                // bytes the writer has taken and not yet written
    bool busy = false;                    // the writer writes (lines or the word on dropped ones)
    bool writerStarted = false;
    bool readerGone = false;  // standard output's reader has gone for good
    qint64 dropped = 0;       // lines dropped for want of room since the writer last caught up
};

// Never destroyed: the writer may still wait for the reader while the program ends.
Output& output() {
    static Output* const instance = new Output;
    return *instance;
}

// 0 once all is written, or the error that stopped it.
int writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

QByteArray droppedWord(qint64 dropped) {
    return QByteArray(program_invocation_short_name) + ": " + QByteArray::number(dropped) +
           (dropped == 1 ? " line of standard output was dropped: nothing read it in time\n"
                         : " lines of standard output were dropped: nothing read them in time\n");
}

// The writer's thread: a plain thread, which needs no descriptor (see WorkerThreads).
void writeLines() {
    Output& out = output();
    std::unique_lock lock(out.mutex);
    for (;;) {
        out.linesWaiting.wait(lock, [&] { return !out.waiting.isEmpty(); });
        const QByteArray lines = std::exchange(out.waiting, QByteArray());
        out.writing = lines.size();
        out.busy = true;
        lock.unlock();
        const int error = writeAll(STDOUT_FILENO, lines.constData(), lines.size());
        lock.lock();
        out.writing = 0;
        // A reader that has gone (the programs ignore SIGPIPE, so it shows as EPIPE) never comes
        // back. Another failure (a full disk) may pass: the lines it met are dropped, and the next
        // ones try again.
        if (error == EPIPE) {
            out.readerGone = true;
            out.waiting.clear();
            out.dropped = 0;
        }
        if (out.waiting.isEmpty() && out.dropped > 0) {
            const QByteArray word = droppedWord(std::exchange(out.dropped, 0));
            lock.unlock();
            (void)writeAll(STDERR_FILENO, word.constData(), word.size());
            lock.lock();
        }
        out.busy = false;
        out.caughtUp.notify_all();
    }
}

void waitAtExit() {
    (void)flushPrintedLines(kMostWaitForLinesAtExit);
}

// With the printer's mutex held. False when no thread can be made now; the next line tries again.
bool startWriter(Output& out) {
    if (out.writerStarted)
        return true;
    try {
        std::thread(writeLines).detach();
    } catch (const std::system_error&) {
        return false;
    }
    out.writerStarted = true;
    std::atexit(waitAtExit);
    return true;
}

} // namespace

void printLine(const QString& line) {
    Output& out = output();
    std::lock_guard lock(out.mutex);
    if (out.capture) {
        out.capture->m_lines.append(line);
        return;
    }
    if (out.readerGone)
        return;
    const QByteArray utf8 = line.toUtf8();
    if (out.waiting.size() + out.writing + utf8.size() + 1 > kMostWaitingBytes || !startWriter(out)) {
        ++out.dropped;
        return;
    }
    out.waiting.append(utf8).append('\n');
    out.linesWaiting.notify_one();
}

bool flushPrintedLines(std::chrono::milliseconds most) {
    Output& out = output();
    std::unique_lock lock(out.mutex);
    return out.caughtUp.wait_for(lock, most,
                                 [&] { return out.readerGone || (!out.busy && out.waiting.isEmpty()); });
}

PrintCapture::PrintCapture() {
    Output& out = output();
    std::lock_guard lock(out.mutex);
    m_previous = out.capture;
    out.capture = this;
}

PrintCapture::~PrintCapture() {
    Output& out = output();
    std::lock_guard lock(out.mutex);
    out.capture = m_previous;
}

QStringList PrintCapture::lines() const {
    std::lock_guard lock(output().mutex);
    return m_lines;
}

void PrintCapture::clear() {
    std::lock_guard lock(output().mutex);
    m_lines.clear();
}

} // namespace tavro
