// Developer tool: prints the score bar map of a MIDI file or a memo cue's tempo and metre, or the
// playback list that given slice markers make of it, one "bar time beats" line per entry.
#include "base/Printer.h"
#include "base/TextFormat.h"
#include "engine/BarMaps.h"
#include "engine/PlaybackList.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

using namespace tavro;

namespace {

// These are the exit statuses that kUsage lists.
constexpr int kExitUnreadable = 1;
constexpr int kExitSlicesOffBarLines = 2;
constexpr int kExitUsage = 64;

const char* const kUsage =
    "usage: tavro-barmap [--first-bar N] [--playback [--slice TIME:COUNT]... [--last-count N]]\n"
    "                    (FILE.mid | --memo NUM DEN TEMPO)\n"
    "  Prints one \"bar time beats\" line per entry of the score bar map, numbered from the first\n"
    "  bar (default 1); with --playback, of the playback list that the slice markers (in the order\n"
    "  given) and the last slice play count (default 1) make of it.\n"
    "  Exit status: 0 done, 1 unreadable or refused input, 2 slices off the bar lines, 64 bad usage.\n";

void printError(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

// firstBar and lastCount default to 1, as the usage text says. parseOptions allows file or memo,
// never both; numerator, denominator and tempo are read only when memo is set.
struct Options {
    std::int64_t firstBar = 1;
    bool playback = false;
    std::vector<SliceMarker> markers;
    std::int64_t lastCount = 1;
    std::optional<std::filesystem::path> file;
    bool memo = false;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    double tempo = 0.0;
};

// nullopt with a message on standard error when the command line is not understood.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    // Records --slice or --last-count, so that after the loop they are refused without --playback,
    // in whatever order the options came.
    bool sliceOptionSeen = false;
    // Prints the reason and then the full usage text; each return converts the nullopt to an empty
    // optional<Options>.
    auto fail = [](const QString& reason) {
        printError(QStringLiteral("tavro-barmap: ") + reason);
        std::fputs(kUsage, stderr);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // The argument offset places after the current one, or nullopt past the end, so an option
        // given last without its value fails instead of reading beyond argv.
        auto value = [&](int offset) -> std::optional<QString> {
            if (i + offset >= argc)
                return std::nullopt;
            return QString::fromLocal8Bit(argv[i + offset]);
        };
        if (arg == QLatin1String("--first-bar")) {
            const auto text = value(1);
            const auto number = text ? parseWholeNumber(*text) : std::nullopt;
            if (!number)
                return fail(QStringLiteral("--first-bar needs a whole number"));
            options.firstBar = *number;
            // Skips the argument just taken as the value.
            i += 1;
        } else if (arg == QLatin1String("--playback")) {
            options.playback = true;
        } else if (arg == QLatin1String("--slice")) {
            const auto text = value(1);
            // -1 when the value is missing or has no colon, and both cases fail. The text splits
            // at the first colon, so "12.5:3" gives a time of 12.5 and a count of 3.
            const qsizetype colon = text ? text->indexOf(QLatin1Char(':')) : -1;
            if (colon < 0)
                return fail(QStringLiteral("--slice needs TIME:COUNT"));
            const auto time = parseFloatingPoint(QStringView(*text).left(colon));
            const auto count = parseWholeNumber(QStringView(*text).mid(colon + 1));
            if (!time || !count)
                return fail(QStringLiteral("--slice needs TIME:COUNT, a number of seconds and a whole number"));
            // Markers are kept in the order given on the command line.
            options.markers.push_back(SliceMarker{*time, *count});
            sliceOptionSeen = true;
            i += 1;
        } else if (arg == QLatin1String("--last-count")) {
            const auto text = value(1);
            const auto number = text ? parseWholeNumber(*text) : std::nullopt;
            if (!number)
                return fail(QStringLiteral("--last-count needs a whole number"));
            options.lastCount = *number;
            sliceOptionSeen = true;
            i += 1;
        } else if (arg == QLatin1String("--memo")) {
            // All three values must exist and parse before any is stored; "--memo 4 4" at the end
            // fails because value(3) is nullopt.
            const auto numerator = value(1) ? parseWholeNumber(*value(1)) : std::nullopt;
            const auto denominator = value(2) ? parseWholeNumber(*value(2)) : std::nullopt;
            const auto tempo = value(3) ? parseFloatingPoint(*value(3)) : std::nullopt;
            if (!numerator || !denominator || !tempo)
                return fail(QStringLiteral("--memo needs NUM DEN TEMPO: two whole numbers and a number"));
            // This runs after parsing, so a second --memo, or a --memo after a file, is refused.
            if (options.memo || options.file)
                return fail(QStringLiteral("give one MIDI file or one --memo, not both"));
            options.memo = true;
            options.numerator = *numerator;
            options.denominator = *denominator;
            options.tempo = *tempo;
            i += 3;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option ") + arg);
        } else {
            if (options.memo || options.file)
                return fail(QStringLiteral("give one MIDI file or one --memo, not both"));
            // The path is built from the raw argv bytes, not from the converted QString.
            options.file = std::filesystem::path(argv[i]);
        }
    }
    // These checks come after the loop because they depend on all the options together.
    if (!options.memo && !options.file)
        return fail(QStringLiteral("give a MIDI file or --memo NUM DEN TEMPO"));
    if (sliceOptionSeen && !options.playback)
        return fail(QStringLiteral("--slice and --last-count need --playback"));
    return options;
}

// The score as the GO makes it, numbered from bar 1; the reader's own log lines stay off standard
// output, and its failure line becomes the reason on standard error.
std::optional<BarMap> readScore(const Options& options) {
    // With --memo, an empty map from constantTempoBarTimes is reported as no positive bar length.
    if (options.memo) {
        BarMap bars = constantTempoBarTimes(options.numerator, options.denominator, options.tempo);
        if (bars.empty())
            printError(QStringLiteral("tavro-barmap: the time signature and tempo give no positive bar length"));
        return bars.empty() ? std::nullopt : std::optional<BarMap>(std::move(bars));
    }
    // Held for the whole read, so the reader's printed lines are captured. Only lines that start
    // with "Failed to read MIDI file: " are passed on; if none came, a general reason is printed.
    PrintCapture capture;
    BarMap bars = barTimesFromSMF(*options.file);
    if (!bars.empty())
        return bars;
    const QStringList lines = capture.lines();
    bool reported = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Failed to read MIDI file: "))) {
            printError(line);
            reported = true;
        }
    }
    if (!reported)
        printError(QStringLiteral("tavro-barmap: the MIDI file gives no bar lines"));
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return kExitUsage;

    const std::optional<BarMap> fresh = readScore(*options);
    if (!fresh)
        return kExitUnreadable;

    // Numbers the bars from --first-bar; an empty result is reported as leaving the 64-bit range.
    const BarMap score = renumberBars(*fresh, options->firstBar);
    if (score.empty()) {
        printError(QStringLiteral("tavro-barmap: first bar ") + formatInteger(options->firstBar) +
                   QStringLiteral(" puts the bar numbers beyond the 64-bit range"));
        return kExitUnreadable;
    }

    // The score itself is printed unless --playback replaces it.
    BarMap printed = score;
    if (options->playback) {
        // nullopt when a marker matches no bar line; this exits with status 2.
        const auto matched = matchSlicesToBars(options->markers, score);
        if (!matched) {
            printError(QStringLiteral(
                "There are slices that fall outside of 100ms of a bar line. Please fix or remove slices"));
            return kExitSlicesOffBarLines;
        }
        // Cleared so that only the playback list built from the score is printed; the fourth
        // argument tells whether any --slice was given.
        printed.clear();
        PrintCapture quiet; // "no meaninful slices" is the GO's log line, not part of the map
        buildPlaybackBarTimes(printed, *matched, options->lastCount, !options->markers.empty(), score);
    }

    // One line per entry: bar, time and beats, separated by single spaces.
    for (const BarTime& entry : printed)
        printLine(formatInteger(entry.bar) + QLatin1Char(' ') + formatDouble(entry.time) + QLatin1Char(' ') +
                  formatInteger(entry.beats));
    return 0;
}
