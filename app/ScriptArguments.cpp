/*
 * Reads typed values out of the bus's evaluated argument map. An absent key gives an invalid
 * QVariant, whose type matches no accepted case, so both readers return none for it.
 */
#include "app/ScriptArguments.h"

#include <QMetaType>

namespace tavro {

std::optional<QString> textArgument(const QVariantMap& arguments, const QString& key) {
    const QVariant value = arguments.value(key);
    // An exact type check with no conversion, so a number or boolean never reads as text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<double> numberArgument(const QVariantMap& arguments, const QString& key) {
    const QVariant value = arguments.value(key);
    switch (value.typeId()) {
    // The small integer types are read with value<T>() because QVariant has no dedicated accessor
    // for them.
    case QMetaType::UChar:
        return static_cast<double>(value.value<uchar>());
    case QMetaType::Short:
        return static_cast<double>(value.value<short>());
    case QMetaType::UShort:
        return static_cast<double>(value.value<ushort>());
    case QMetaType::Int:
        return static_cast<double>(value.toInt());
    case QMetaType::UInt:
        return static_cast<double>(value.toUInt());
    case QMetaType::LongLong:
        return static_cast<double>(value.toLongLong());
    case QMetaType::ULongLong:
        return static_cast<double>(value.toULongLong());
    case QMetaType::Double:
        return value.toDouble();
    // Bool lands here even though QVariant could convert it to a number.
    default:
        return std::nullopt;
    }
}

} // namespace tavro
