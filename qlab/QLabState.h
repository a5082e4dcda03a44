// What the last look at QLab found; the raw texts are shown to the operator as they stand.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace tavro {

class QLabState {
public:
    enum Case { notRunning, runningNoWorkspace, runningWithWorkspace, runningWithTavroCue, waitingToCheck };

    constexpr QLabState(Case c) : m_case(c) {}

    Case value() const { return m_case; }
    QString rawValue() const;

    // The case whose raw text equals the text exactly (case and blanks included).
    static std::optional<QLabState> fromRaw(const QString& text);

    friend bool operator==(const QLabState& a, const QLabState& b) { return a.rawValue() == b.rawValue(); }

private:
    Case m_case;
};

inline size_t qHash(const QLabState& state, size_t seed = 0) {
    return qHash(state.rawValue(), seed);
}

} // namespace tavro
