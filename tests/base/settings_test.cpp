/*
 * Checks Settings backed by an INI file in a temporary directory. Keys never set read as false,
 * 0.0 and no string. Reading them alone creates no file. Values that were set are read back by a
 * new instance on the same path, while keys left unset still read as false.
 */
#include "base/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavro;

TEST(SettingsTest, UnsetKeysReadAsFalseZeroAndNoValueAndAreNotWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        Settings settings(path);
        EXPECT_FALSE(settings.boolValue(SettingsKey::kStandby));
        EXPECT_EQ(settings.doubleValue(SettingsKey::kPreWait), 0.0);
        EXPECT_FALSE(settings.stringValue(SettingsKey::kStoredInterfaceName).has_value());
        EXPECT_FALSE(settings.contains(SettingsKey::kSyncValue));
    }
    // Only reads were made, so the file still does not exist after the instance is destroyed.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingsTest, StoredValuesSurviveANewInstance) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        Settings settings(path);
        settings.setValue(SettingsKey::kStandby, true);
        settings.setValue(SettingsKey::kSyncValue, 0.3);
        settings.setValue(SettingsKey::kStoredInterfaceName, "en0");
    }
    Settings settings(path);
    EXPECT_TRUE(settings.boolValue(SettingsKey::kStandby));
    EXPECT_EQ(settings.doubleValue(SettingsKey::kSyncValue), 0.3);
    EXPECT_EQ(settings.stringValue(SettingsKey::kStoredInterfaceName), QString("en0"));
    EXPECT_FALSE(settings.boolValue(SettingsKey::kFloating));
}
