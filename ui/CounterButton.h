// The main window's large bar counter: the count's text in bold monospaced digits, white on a dark
// rounded panel, sized to the panel. The panel sits one standard padding in from the button's
// sides; the whole button, padding included, is the click target.
#pragma once

#include <QAbstractButton>
#include <QFont>

namespace tavro {

// The counter's font size for an area of w by h: 0.4 × min(w, h), shrunk so that the text fits
// the width, but never below a tenth of that. textWidthPerUnit is the text's width at size 1.
double counterFontSize(double w, double h, double textWidthPerUnit);

class CounterButton : public QAbstractButton {
    Q_OBJECT
public:
    // The panel's smallest size; the button is wider by its two side paddings.
    static constexpr int kMinimumWidth = 250;
    static constexpr int kMinimumHeight = 170;
    static constexpr double kCornerRadius = 10.0;
    static constexpr double kPanelOpacity = 0.7;

    explicit CounterButton(QWidget* parent = nullptr);

    // The text shown, verbatim. Kept apart from the button's own text, whose every change would lay
    // out the window again: this one changes on every tick of the count.
    QString counterText() const { return m_text; }
    void setCounterText(const QString& text);

    // Where the panel is drawn: the button less a standard padding on each side.
    QRect panelRect() const;

    // The font the text is drawn in at the panel's current size.
    QFont counterFont() const;
    // The bold monospaced face at the given pixel size.
    static QFont counterFace(int pixelSize);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace tavro
