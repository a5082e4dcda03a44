/*
 * Builds the array text by hand, one object per cue in list order with "id" before "name". Each
 * string goes through an escaper that adds the quotes and escapes the characters JSON requires,
 * plus the slash.
 */
#include "engine/CueJson.h"

namespace tavro {

namespace {

void appendJsonString(QString& out, const QString& value) {
    out += u'"';
    for (const QChar c : value) {
        switch (c.unicode()) {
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
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

} // namespace

QString cueInfoListJson(const CueInfoList& cues) {
    QString out = QStringLiteral("[");
    bool first = true;
    for (const CueInfo& cue : cues) {
        // The comma goes before every object but the first, so an empty list gives "[]".
        if (!first)
            out += u',';
        first = false;
        out += QLatin1String("{\"id\":");
        appendJsonString(out, cue.id);
        out += QLatin1String(",\"name\":");
        appendJsonString(out, cue.name);
        out += u'}';
    }
    out += u']';
    return out;
}

} // namespace tavro
