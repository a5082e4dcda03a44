/*
 * Formats and parses locale decimals, and provides a line edit bound to the stored sync value. The
 * constructor shows the value in effect. Pressing Return or Enter, or losing focus, calls commit,
 * which stores the text only if the operator edited it and it parses, then always redisplays the
 * value in effect. A locale change redisplays the value unless the operator has unsaved typing.
 */
#include "ui/SyncValueField.h"

#include "base/Settings.h"

#include <QEvent>
#include <QKeyEvent>

#include <cmath>

namespace tavro {

QString formatDecimal(double value, const QLocale& locale) {
    if (!std::isfinite(value))
        return locale.toString(value);
    // Three fraction digits are formatted, then trailing zeros are trimmed: 1.5 gives "1.500" and
    // then "1.5"; 2 gives "2.000", then "2." and then "2".
    QString text = locale.toString(value, 'f', 3);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // Rounding to three digits can leave a negative zero.
    if (text == locale.negativeSign() + locale.zeroDigit())
        text = locale.zeroDigit();
    return text;
}

std::optional<double> parseDecimal(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // Text that parses to infinity or NaN is rejected, so only finite numbers can be stored.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

SyncValueField::SyncValueField(Settings& settings, QWidget* parent)
    : QLineEdit(parent), m_settings(settings) {
    setPlaceholderText(tr("Enter a value"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    showValue();
}

double SyncValueField::syncValue() const {
    // Checking for the key keeps the default display-only; nothing is written until the operator
    // commits.
    if (!m_settings.contains(QString::fromLatin1(SettingsKey::kSyncValue)))
        return kDefaultSyncValue;
    return m_settings.doubleValue(QString::fromLatin1(SettingsKey::kSyncValue));
}

QSize SyncValueField::sizeHint() const {
    // Room for a few digits and the placeholder, like the toolkit's own number field.
    const QSize base = QLineEdit::sizeHint();
    const int textWidth = fontMetrics().horizontalAdvance(placeholderText());
    return QSize(std::max(textWidth + 16, fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 16),
                 base.height());
}

void SyncValueField::focusOutEvent(QFocusEvent* event) {
    commit();
    QLineEdit::focusOutEvent(event);
}

void SyncValueField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Giving up the focus ends the edit, which commits.
        clearFocus();
        // clearFocus already commits through focusOutEvent, and that commit clears the modified
        // flag. This second call therefore returns at once.
        commit();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SyncValueField::changeEvent(QEvent* event) {
    // A modified field is left alone so a locale change never overwrites text the operator is
    // still typing.
    if (event->type() == QEvent::LocaleChange && !isModified())
        showValue();
    QLineEdit::changeEvent(event);
}

void SyncValueField::commit() {
    if (!isModified())
        return;
    if (const auto value = parseDecimal(text(), QLocale()))
        m_settings.setValue(QString::fromLatin1(SettingsKey::kSyncValue), *value);
    // This runs even when parsing fails, so bad input reverts to the stored value.
    showValue();
}

void SyncValueField::showValue() {
    setText(formatDecimal(syncValue(), QLocale()));
    // Clearing the flag makes later commits no-ops until the operator types again.
    setModified(false);
}

} // namespace tavro
