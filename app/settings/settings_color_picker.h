#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The colour texts of the settings screens: "#" and six hexadecimal digits.
namespace settings_colors {
// "#" and the red, green and blue bytes in upper case; the opacity is dropped.
QString _hexFromColor(const QColor& color);
// The opaque colour of a valid colour text (trimmed), else fallback, else 0xFF3157A4.
QColor _parseHexColor(const std::optional<QString>& text, std::optional<QColor> fallback = std::nullopt);
// The trimmed text in upper case when valid, else "#3157A4".
QString _normalizeHexColor(const std::optional<QString>& text);

inline constexpr QRgb kDefaultColor = 0xFF3157A4;
} // namespace settings_colors

// The text a form edits, shared by the form and the controls that show it.
class SettingsTextController : public QObject {
    Q_OBJECT
public:
    explicit SettingsTextController(QString text = {}, QObject* parent = nullptr) : QObject(parent), _text(std::move(text)) {}
    const QString& text() const { return _text; }
    void setText(const QString& text)
    {
        if (text == _text)
            return;
        _text = text;
        emit changed();
    }

signals:
    void changed();

private:
    QString _text;
};

// A hue, saturation and value area (its height 68 % of its width) over a
// hue bar; no opacity, no labels, no hexadecimal entry. The thumbs are drawn
// in the current colour; every move reports it.
class SettingsHsvPicker : public QWidget {
    Q_OBJECT
public:
    explicit SettingsHsvPicker(const QColor& start, int width, QWidget* parent = nullptr);

    QColor color() const { return QColor::fromHsvF(_hue, _saturation, _value); }
    void setColor(const QColor& color);
    QRect area() const;
    QRect hueBar() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kBarHeight = 18;
    static constexpr int kGap = 16;

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _pick(const QPoint& at);

    int _width;
    qreal _hue = 0, _saturation = 0, _value = 0;
    enum class Drag { none, area, hue } _drag = Drag::none;
};

// The colour field ("settings-color-field"), labelled "Couleur": a swatch of
// the colour its controller's text names (0xFF3157A4 when it names none),
// then "Choisir" and a chevron. A tap opens the picker; a picked colour
// becomes the controller's text, then onChanged runs.
class SettingsColorPickerField : public QAbstractButton {
    Q_OBJECT
public:
    SettingsColorPickerField(SettingsTextController* controller, std::function<void()> onChanged, bool enabled,
                             QWidget* parent = nullptr);

    QColor shownColor() const;
    SettingsTextController* controller() const { return _controller; }

    // The picker dialog ("settings-color-dialog") over this field, started on current.
    QCoro::Task<void> _openPicker(QColor current);
    // The picker's width for a window of that width: less 96, within 260 … 360.
    static int pickerWidthFor(int windowWidth);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<SettingsTextController> _controller;
    std::function<void()> _onChanged;
};

// The colour picker in a dialog titled title, started on current; "Choisir"
// gives the colour shown, "Annuler" none. With readOuts, the colour's red,
// green and blue, hue, saturation and value, and hue, saturation and
// lightness stand under it.
QCoro::Task<std::optional<QColor>> showSettingsColorDialog(QWidget* context, QString title, QColor current, bool readOuts = false);
QString settingsColorReadOut(const QColor& color);
