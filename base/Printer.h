// The standard-output log. Its lines are behaviour that tests assert, so every line goes
// through printLine, which a test can capture.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace tavro {

// Writes the line and a line feed on standard output (or into the active capture). Never waits for
// standard output: one thread of the printer writes the lines in the order printed, and a reader that
// stops reading holds up that thread alone. While 1 MiB of lines waits for it, a new line is dropped,
// and standard error says once how many were when the writing has caught up. A line that standard
// output cannot take is dropped, and once its reader has gone every later line too.
// Thread safe: lines from several threads never interleave.
void printLine(const QString& line);

// Waits up to `most` until the lines printed so far have been written (or their reader has gone);
// true when they have. Any thread.
bool flushPrintedLines(std::chrono::milliseconds most);

// How long leaving waits for the lines still unwritten: they are worth a moment, but a reader that
// stopped reading must not keep the program from ending. exit() waits so by itself; a program that
// leaves by _Exit calls flushPrintedLines with it first.
inline constexpr std::chrono::milliseconds kMostWaitForLinesAtExit{300};

// While an instance lives, printed lines are collected here instead of reaching standard output.
// Captures nest: the innermost one collects, and an outer one keeps what it had.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    QStringList lines() const;
    void clear();

private:
    friend void printLine(const QString& line);
    PrintCapture* m_previous;
    QStringList m_lines; // guarded by the printer's mutex
};

} // namespace tavro
