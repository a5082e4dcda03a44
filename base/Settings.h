// The operator's settings, stored with QSettings (on macOS its native format is the user defaults).
// Typed getters give false, 0 or no value for an unset key; nothing is written unless the operator
// (through a view) sets a key.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace tavro {

namespace SettingsKey {
inline constexpr const char* kSyncValue = "sync_value";
inline constexpr const char* kFloating = "floating";
inline constexpr const char* kStandby = "standby";
inline constexpr const char* kPreWait = "preWait";
inline constexpr const char* kStoredInterfaceName = "storedInterfaceName";
} // namespace SettingsKey

class Settings {
public:
    // The application's own store (organisation "Tavro", application "Tavro").
    Settings();
    // A store in an INI file of its own, for tests and tools.
    explicit Settings(const QString& iniFilePath);

    bool contains(const QString& key) const;
    bool boolValue(const QString& key) const;       // false when unset or not a boolean
    double doubleValue(const QString& key) const;   // 0 when unset or not a number
    std::optional<QString> stringValue(const QString& key) const; // none when unset
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // The instance the application's own code reaches; tests build their own.
    static Settings& shared();

private:
    std::unique_ptr<QSettings> m_store;
};

} // namespace tavro
