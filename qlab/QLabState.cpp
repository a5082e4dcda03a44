/*
 * Gives each QLabState case its display text, and turns such a text back into a state by comparing
 * it against each case's text in turn.
 */
#include "qlab/QLabState.h"

#include <array>

namespace tavro {

namespace {
// Lists every case for fromRaw to try, in this order; a case left out here could never be read
// back.
constexpr std::array kAllCases = {QLabState::notRunning, QLabState::runningNoWorkspace,
                                  QLabState::runningWithWorkspace, QLabState::runningWithTavroCue,
                                  QLabState::waitingToCheck};
}

QString QLabState::rawValue() const {
    switch (m_case) {
    case notRunning:
        return QStringLiteral("QLab is not running");
    case runningNoWorkspace:
        return QStringLiteral("QLab is running (no workspace open)");
    case runningWithWorkspace:
        return QStringLiteral("QLab is running (workspace found but no Tavro cue)");
    case runningWithTavroCue:
        return QStringLiteral("QLab is running (Tavro cue found)");
    case waitingToCheck:
        return QStringLiteral("Click above to check the connection with QLab");
    }
    return {};
}

// Matches exactly and is case-sensitive; any unknown text gives nullopt. The texts are all
// distinct, so the first match is the only one.
std::optional<QLabState> QLabState::fromRaw(const QString& text) {
    for (const auto c : kAllCases) {
        if (QLabState(c).rawValue() == text)
            return QLabState(c);
    }
    return std::nullopt;
}

} // namespace tavro
