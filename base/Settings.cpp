/*
 * Keeps the operator's settings in a QSettings store the object owns: the application's native
 * store, or an INI file named by path. Getters read through that store and turn unset or
 * unreadable values into false, 0 or none. Every write and every removal is synced at once.
 */
#include "base/Settings.h"

namespace tavro {

Settings::Settings() : m_store(std::make_unique<QSettings>(QStringLiteral("Tavro"), QStringLiteral("Tavro"))) {}

Settings::Settings(const QString& iniFilePath)
    : m_store(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

bool Settings::contains(const QString& key) const {
    return m_store->contains(key);
}

bool Settings::boolValue(const QString& key) const {
    const QVariant v = m_store->value(key);
    if (!v.isValid())
        return false;
    // INI files keep every value as text; accept the texts QSettings writes for booleans.
    if (v.typeId() == QMetaType::QString) {
        // Only the exact texts true and 1 count as true, so false, 0, yes or an empty text all
        // give false.
        const QString s = v.toString();
        return s == QLatin1String("true") || s == QLatin1String("1");
    }
    return v.toBool();
}

double Settings::doubleValue(const QString& key) const {
    bool ok = false;
    const double d = m_store->value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<QString> Settings::stringValue(const QString& key) const {
    const QVariant v = m_store->value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void Settings::setValue(const QString& key, const QVariant& value) {
    m_store->setValue(key, value);
    // The store is synced on each change, so it holds the value at once rather than only when
    // QSettings next syncs.
    m_store->sync();
}

void Settings::remove(const QString& key) {
    m_store->remove(key);
    m_store->sync();
}

Settings& Settings::shared() {
    static Settings settings;
    return settings;
}

} // namespace tavro
