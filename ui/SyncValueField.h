// The chase sync field: edits the seconds that a chase adds to the clock ("sync_value") in the
// user's number format, and stores a value only when the operator ends an edit.
#pragma once

#include <QLineEdit>
#include <QLocale>

#include <optional>

namespace tavro {

class Settings;

// The locale's standard decimal format: grouping, up to three fraction digits, no trailing zeros.
QString formatDecimal(double value, const QLocale& locale);
// A number in that format (grouping optional, blanks around allowed); none for anything else.
std::optional<double> parseDecimal(const QString& text, const QLocale& locale);

class SyncValueField : public QLineEdit {
    Q_OBJECT
public:
    // What the field shows while the key is unset; never written by itself.
    static constexpr double kDefaultSyncValue = 0.3;

    // The settings must outlive the field. Main thread.
    explicit SyncValueField(Settings& settings, QWidget* parent = nullptr);

    // The stored value, or the default while the key is unset.
    double syncValue() const;

    QSize sizeHint() const override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Stores what the operator typed when it parses; then shows the value in effect.
    void commit();
    void showValue();

    Settings& m_settings;
};

} // namespace tavro
