// Script outcomes on the bus: a descriptor as the tagged node tree described in DBusNames.h, and the
// (i status, s errorText, v result) answer of RunScript, in both directions.
#pragma once

#include "qlab/ScriptRunner.h"

#include <QDBusVariant>
#include <QList>
#include <QVariant>
#include <optional>

namespace tavro::dbus {

// The bus refuses messages whose containers nest too deeply; each list or record level takes four
// levels on the wire, so deeper results are refused before they are sent.
inline constexpr int kMaxDescriptorNesting = 12;

// 0 for a scalar or none, 1 for a list of scalars, and so on.
int descriptorNesting(const ScriptDescriptor& descriptor);

QDBusVariant encodeDescriptor(const ScriptDescriptor& descriptor);
// value is the argument as a received message gives it (a QDBusVariant). None when it is not a
// well-formed node tree.
std::optional<ScriptDescriptor> decodeDescriptor(const QVariant& value);

// The three arguments of RunScript's answer. A result nested deeper than the bus can carry turns
// the outcome into a failed run that says so.
QList<QVariant> encodeOutcome(const ScriptOutcome& outcome);
// None when the arguments are not those of RunScript's answer.
std::optional<ScriptOutcome> decodeOutcome(const QList<QVariant>& arguments);

} // namespace tavro::dbus
