// Shows a text to the operator where they look: the console, every remote device and a dialog in QLab.
#include "qlab/QLabIntegration.h"

#include "base/AppConsole.h"
#include "base/Broadcaster.h"
#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

void QLabIntegration::displayQLabMessage(const QString& message) {
    m_console.log(message);
    m_broadcaster.broadcast(message);
    auto source = scriptFromTemplate(QStringLiteral("message-dialog"),
                                     ScriptValues().text(QStringLiteral("message"), message));
    if (!source)
        return;
    // The run waits in QLab until the operator closes the dialog; the caller goes on at once, and the
    // application may quit meanwhile: the run then holds its own runner and touches nothing else.
    const auto show = [](ScriptRunner& runner, const QString& source) {
        const auto outcome = runner.run(source);
        if (outcome.status == ScriptOutcome::Status::RunFailed)
            printLine(QStringLiteral("AppleScript error from display qlab message: ") + outcome.errorText);
    };
    if (std::shared_ptr<ScriptRunner> own = m_runner.detachedCopy()) {
        detachedMessageDialogRuns().start(
            [show, own = std::move(own), source = std::move(*source)] { show(*own, source); });
        return;
    }
    m_borrowedDialogRuns.start(
        [show, runner = &m_runner, source = std::move(*source)] { show(*runner, source); });
}

} // namespace tavro
