#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

// The theme of every settings screen around one child: text inputs filled
// with the surface colour, 14 inside, a 10-radius outline in outline-variant
// (2 pixels of primary when focused), help and error texts up to 3 lines.
class SettingsAppearance : public QWidget {
    Q_OBJECT
public:
    explicit SettingsAppearance(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

    // The style sheet laid over the subtree for the colours of context.
    static QString styleSheetFor(const QWidget* context);

private:
    QPointer<QWidget> _child;
};

// The settings card: full width, 20 inside, 12 below, fill 0xF8F9FD, a
// 1-pixel 0xDBE0EF border, 14-radius corners. The card keeps its light fill
// in the dark theme, so the texts on it keep a dark ink.
class SettingsSurface : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSurface(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

    static constexpr QRgb kFill = 0xFFF8F9FD;
    static constexpr QRgb kBorder = 0xFFDBE0EF;
    static constexpr int kPadding = 20;
    static constexpr int kBottomMargin = 12;
    static constexpr int kRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _child;
};

// The heading style of settings cards: 16, weight 600, 0xFF29375D.
struct SettingsTextStyle {
    QFont font;
    QColor color;

    void applyTo(QLabel* label) const;
};
SettingsTextStyle settingsTitleStyle(const QWidget* context = nullptr);
// A plain-text label in that style.
QLabel* settingsTitleLabel(const QString& text, QWidget* parent = nullptr);

// The user's text scale. Qt has none on the desktop (the kit's fonts are
// fixed pixel sizes): 1 unless a test sets another.
double settingsTextScale();
// The scale a test stands in (none: 1). A test hook sets it, defined in the
// test kit only.
std::optional<double>& settingsTextScaleStandIn();
void setSettingsTextScaleForTesting(std::optional<double> scale);

// An on/off switch (checkable), drawn in the theme's primary colour when on.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(bool on = false, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
