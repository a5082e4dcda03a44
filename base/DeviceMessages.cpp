/*
 * Builds the text lines sent to remote devices: bar position, stop, beats per bar, QLab selection
 * and the group cue list as JSON. Each line starts with a tag and a colon, and numbers go through
 * the shared text formatters.
 */
#include "base/DeviceMessages.h"

#include "base/TextFormat.h"

namespace tavro {

QString barMessage(std::int64_t bar, std::int64_t beat, double fraction) {
    // Bar and beat are joined by a dot, then a space, then the fraction.
    return QStringLiteral("BAR: ") + formatInteger(bar) + QLatin1Char('.') + formatInteger(beat) +
           QLatin1Char(' ') + formatDouble(fraction);
}

QString stopMessage(std::int64_t lastBar) {
    return QStringLiteral("BAR: ") + formatInteger(lastBar) + QStringLiteral(".1 0");
}

QString bpbMessage(std::int64_t beatsPerBar) {
    return QStringLiteral("BPB: ") + formatInteger(beatsPerBar);
}

QString qlabSelectedMessage(const QString& cueId) {
    return QStringLiteral("QLAB_SELECTED: ") + cueId;
}

namespace {

// A JSON string literal, quotes included, as the devices' decoder expects it: '/' escaped, control
// characters escaped, every other character as itself (UTF-8 on the wire, no \u escapes above U+001F).
QString jsonString(const QString& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    QString out;
    // Room for the two quotes plus one per character; escapes grow it further.
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'/':
            out += QLatin1String("\\/");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(kHex[u >> 4]);
                out += QLatin1Char(kHex[u & 0xF]);
            } else {
                // Everything from U+0020 up, non-ASCII included, is copied unit by unit, so
                // surrogate pairs stay intact.
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString groupCuesMessage(const CueInfoList& cues) {
    QString json = QStringLiteral("[");
    for (qsizetype i = 0; i < cues.size(); ++i) {
        // The comma goes only between objects, so an empty list gives "GROUP_CUES: []".
        if (i > 0)
            json += QLatin1Char(',');
        json += QStringLiteral("{\"id\":") + jsonString(cues[i].id) + QStringLiteral(",\"name\":") +
                jsonString(cues[i].name) + QLatin1Char('}');
    }
    json += QLatin1Char(']');
    return QStringLiteral("GROUP_CUES: ") + json;
}

} // namespace tavro
