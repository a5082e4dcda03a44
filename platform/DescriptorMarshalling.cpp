/*
 * Converts a ScriptDescriptor tree to and from a D-Bus tree of tagged nodes, and packs a script
 * outcome into the three arguments of an answer and back. Each node is a structure of an int kind
 * tag and a variant payload. A list's payload is an array of node variants, and a record's is a
 * structure of a key list followed by such an array. encodeNode and appendNodes call each other to
 * walk nested containers, and decodeNode and decodeNodes do the same when reading. The decoding
 * side checks each container's signature through argumentOf before opening it, so a malformed tree
 * gives nullopt rather than a partial descriptor. encodeOutcome measures the nesting with
 * descriptorNesting before it encodes a successful result.
 */
#include "platform/DescriptorMarshalling.h"

#include "platform/DBusNames.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMetaType>
#include <QStringList>
#include <algorithm>

namespace tavro::dbus {

namespace {

// These are the signatures that argumentOf checks: a node is an int tag with a variant, a list is
// an array of variants, and a record is a key array followed by an array of variants.
constexpr const char* kNodeSignature = "(iv)";
constexpr const char* kListSignature = "av";
constexpr const char* kRecordSignature = "(asav)";

// Declared ahead because appendNodes and encodeNode call each other for nested lists and records.
QDBusArgument encodeNode(const ScriptDescriptor& d);

// Writes the items of a list or record in order, from index 1 through numberOfItems, with each
// item wrapped as its own node variant; a descriptor with no items gives an empty array.
void appendNodes(QDBusArgument& arg, const ScriptDescriptor& d) {
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (std::int64_t i = 1; i <= d.numberOfItems(); ++i)
        arg << QDBusVariant(QVariant::fromValue(encodeNode(*d.descriptorAtIndex(i))));
    arg.endArray();
}

QDBusArgument encodeNode(const ScriptDescriptor& d) {
    QDBusArgument node;
    node.beginStructure();
    switch (d.kind()) {
    case ScriptDescriptor::Kind::None:
        node << kKindNone << QDBusVariant(QString());
        break;
    case ScriptDescriptor::Kind::Text:
        node << kKindText << QDBusVariant(*d.stringValue());
        break;
    case ScriptDescriptor::Kind::Integer:
        // The text form of an integer is its exact decimal value, which keeps all 64 bits.
        node << kKindInteger << QDBusVariant(QVariant::fromValue<qlonglong>(d.stringValue()->toLongLong()));
        break;
    case ScriptDescriptor::Kind::Real:
        node << kKindReal << QDBusVariant(d.doubleValue());
        break;
    case ScriptDescriptor::Kind::Boolean:
        // A boolean travels as its text form compared with "true", so any other text becomes
        // false.
        node << kKindBoolean << QDBusVariant(*d.stringValue() == QLatin1String("true"));
        break;
    case ScriptDescriptor::Kind::List: {
        // The list payload is an argument holding only the array, so its signature is av, which is
        // what decodeNode expects.
        QDBusArgument items;
        appendNodes(items, d);
        node << kKindList << QDBusVariant(QVariant::fromValue(items));
        break;
    }
    case ScriptDescriptor::Kind::Record: {
        // The record payload is one structure: first the key list, then the value array; keys and
        // values pair up by position.
        QDBusArgument record;
        record.beginStructure();
        record << QStringList(d.recordKeys());
        appendNodes(record, d);
        record.endStructure();
        node << kKindRecord << QDBusVariant(QVariant::fromValue(record));
        break;
    }
    }
    node.endStructure();
    return node;
}

// Gives the argument only when the variant holds a QDBusArgument whose current signature matches
// exactly; anything else gives nullopt, including a plain value of the right D-Bus type.
std::optional<QDBusArgument> argumentOf(const QVariant& value, const char* signature) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return arg;
}

std::optional<ScriptDescriptor> decodeNode(const QVariant& value);

// Reads an av of nodes; the argument stands at the array. The array is always closed again: an
// open container holds memory of the argument's.
std::optional<QList<ScriptDescriptor>> decodeNodes(const QDBusArgument& arg) {
    QList<ScriptDescriptor> items;
    bool wellFormed = true;
    arg.beginArray();
    // Stops at the first malformed item, but still reaches endArray below.
    while (wellFormed && !arg.atEnd()) {
        QDBusVariant item;
        arg >> item;
        auto decoded = decodeNode(item.variant());
        if (decoded)
            items.append(std::move(*decoded));
        else
            wellFormed = false;
    }
    arg.endArray();
    if (!wellFormed)
        return std::nullopt;
    return items;
}

std::optional<ScriptDescriptor> decodeNode(const QVariant& value) {
    const auto node = argumentOf(value, kNodeSignature);
    if (!node)
        return std::nullopt;
    int kind = -1;
    QDBusVariant payload;
    node->beginStructure();
    *node >> kind >> payload;
    node->endStructure();
    const QVariant& p = payload.variant();
    // The payload's type must match the tag exactly: an integer must arrive as qlonglong, so an
    // int payload is refused.
    const auto has = [&p](QMetaType type) { return p.metaType() == type; };

    switch (kind) {
    // A none node accepts any payload; encodeNode sends an empty string.
    case kKindNone:
        return ScriptDescriptor();
    case kKindText:
        if (!has(QMetaType::fromType<QString>()))
            return std::nullopt;
        return ScriptDescriptor::text(p.toString());
    case kKindInteger:
        if (!has(QMetaType::fromType<qlonglong>()))
            return std::nullopt;
        return ScriptDescriptor::integer(p.toLongLong());
    case kKindReal:
        if (!has(QMetaType::fromType<double>()))
            return std::nullopt;
        return ScriptDescriptor::real(p.toDouble());
    case kKindBoolean:
        if (!has(QMetaType::fromType<bool>()))
            return std::nullopt;
        return ScriptDescriptor::boolean(p.toBool());
    case kKindList: {
        const auto arg = argumentOf(p, kListSignature);
        if (!arg)
            return std::nullopt;
        auto items = decodeNodes(*arg);
        if (!items)
            return std::nullopt;
        return ScriptDescriptor::list(std::move(*items));
    }
    case kKindRecord: {
        const auto arg = argumentOf(p, kRecordSignature);
        if (!arg)
            return std::nullopt;
        QStringList keys;
        arg->beginStructure();
        *arg >> keys;
        // The value array is read straight after the keys, inside the same structure.
        auto values = decodeNodes(*arg);
        arg->endStructure();
        // Keys and values must agree in count; for example, two keys with three values are refused
        // rather than cut short.
        if (!values || values->size() != keys.size())
            return std::nullopt;
        QList<QPair<QString, ScriptDescriptor>> fields;
        for (qsizetype i = 0; i < keys.size(); ++i)
            fields.append({keys[i], (*values)[i]});
        return ScriptDescriptor::record(std::move(fields));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Counts container levels: a list of scalars gives max(0) + 1 = 1, and a record holding that list
// gives 2; an empty list or record gives 1.
int descriptorNesting(const ScriptDescriptor& descriptor) {
    if (descriptor.kind() != ScriptDescriptor::Kind::List &&
        descriptor.kind() != ScriptDescriptor::Kind::Record)
        return 0;
    int deepest = 0;
    for (std::int64_t i = 1; i <= descriptor.numberOfItems(); ++i)
        deepest = std::max(deepest, descriptorNesting(*descriptor.descriptorAtIndex(i)));
    return deepest + 1;
}

QDBusVariant encodeDescriptor(const ScriptDescriptor& descriptor) {
    return QDBusVariant(QVariant::fromValue(encodeNode(descriptor)));
}

// Expects the outer QDBusVariant that a received message delivers, then decodes the node inside
// it.
std::optional<ScriptDescriptor> decodeDescriptor(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDBusVariant>())
        return std::nullopt;
    return decodeNode(value.value<QDBusVariant>().variant());
}

QList<QVariant> encodeOutcome(const ScriptOutcome& outcome) {
    int status = kStatusCannotCompile;
    switch (outcome.status) {
    case ScriptOutcome::Status::CannotCompile:
        status = kStatusCannotCompile;
        break;
    case ScriptOutcome::Status::RunFailed:
        status = kStatusRunFailed;
        break;
    case ScriptOutcome::Status::Succeeded:
        status = kStatusSucceeded;
        break;
    }
    // Only a successful result is measured; with kMaxDescriptorNesting at 12, a depth of 13 turns
    // into a failed run with an explaining text and a none result.
    if (status == kStatusSucceeded && descriptorNesting(outcome.result) > kMaxDescriptorNesting) {
        return {kStatusRunFailed, QStringLiteral("The result is nested too deeply to be returned."),
                QVariant::fromValue(encodeDescriptor(ScriptDescriptor()))};
    }
    // A failed outcome always sends a none result, whatever result it held.
    const ScriptDescriptor result = status == kStatusSucceeded ? outcome.result : ScriptDescriptor();
    return {status, outcome.errorText, QVariant::fromValue(encodeDescriptor(result))};
}

std::optional<ScriptOutcome> decodeOutcome(const QList<QVariant>& arguments) {
    // The answer must be exactly an int, a string and a third argument; a status of any other
    // integer type is refused.
    if (arguments.size() != 3 || arguments[0].metaType() != QMetaType::fromType<int>() ||
        arguments[1].metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    // The result is decoded and checked even for failures, where it is then dropped.
    const auto result = decodeDescriptor(arguments[2]);
    if (!result)
        return std::nullopt;
    const QString errorText = arguments[1].toString();
    switch (arguments[0].toInt()) {
    case kStatusCannotCompile:
        return ScriptOutcome::cannotCompile(errorText);
    case kStatusRunFailed:
        return ScriptOutcome::runFailed(errorText);
    case kStatusSucceeded:
        return ScriptOutcome::succeeded(*result);
    // An unknown status number refuses the whole answer.
    default:
        return std::nullopt;
    }
}

} // namespace tavro::dbus
