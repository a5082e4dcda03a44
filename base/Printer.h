// The standard-output log. Its lines are behaviour that tests assert, so every line goes
// through printLine, which a test can capture.
#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

// Writes the line and a line feed on standard output (or into the active capture). A line that
// standard output cannot take is dropped, and once its reader has gone every later line too.
// Thread safe: lines from several threads never interleave.
void printLine(const QString& line);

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
