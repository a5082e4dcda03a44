// A pipe for a program's standard output that the test reads itself and then closes, so that the
// program's next lines meet a pipe that nobody reads, as under `program | head -1`.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <unistd.h>

namespace tavro::test {

class OutputPipe {
public:
    OutputPipe() { EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0) << "no pipe for the program's output"; }
    ~OutputPipe() {
        closeReadEnd();
        closeWriteEnd();
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // For QProcess::setChildProcessModifier: the child's standard output becomes the pipe. Close the
    // write end here once the program has started, so that only the program holds it.
    std::function<void()> intoChild() const {
        const int writeEnd = m_fds[1];
        return [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); };
    }
    void closeWriteEnd() { closeEnd(1); }
    // From now on nobody reads what the program prints.
    void closeReadEnd() { closeEnd(0); }

    // Reads until a line that begins with `start` has come; false when the program closes its output
    // or nothing like it comes within the time.
    bool waitForLineStartingWith(const QString& start, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!hasLineStartingWith(start)) {
            pollfd readable{m_fds[0], POLLIN, 0};
            const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = ::read(m_fds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            m_read.append(buffer, got);
        }
        return true;
    }
    QString read() const { return QString::fromUtf8(m_read); }
    // The bytes that the pipe holds unread; -1 when it cannot tell.
    int capacity() const { return ::fcntl(m_fds[0], F_GETPIPE_SZ); }

private:
    bool hasLineStartingWith(const QString& start) const {
        QStringList lines = read().split(QLatin1Char('\n'));
        lines.removeLast(); // complete lines only
        for (const QString& line : lines)
            if (line.startsWith(start))
                return true;
        return false;
    }
    void closeEnd(int end) {
        if (m_fds[end] >= 0)
            ::close(m_fds[end]);
        m_fds[end] = -1;
    }

    int m_fds[2] = {-1, -1};
    QByteArray m_read;
};

} // namespace tavro::test
