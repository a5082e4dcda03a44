// Feeds arbitrary text to the QLab stand-in's script reader: it must give a syntax tree or a
// compile error with a place in the text, never crash or hang. Scripts are only read, never run.
#include "qlab5-standin/ScriptSyntax.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro::standin;
    const QString source =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto parsed = parseScript(source);
    if (const auto* error = std::get_if<CompileError>(&parsed)) {
        if (error->line < 1 || error->column < 1 || error->message.isEmpty())
            std::abort();
        if (error->line > source.count(QLatin1Char('\n')) + source.count(QLatin1Char('\r')) + 1)
            std::abort();
    } else if (!std::get<NodePtr>(parsed)) {
        std::abort();
    }
    return 0;
}
