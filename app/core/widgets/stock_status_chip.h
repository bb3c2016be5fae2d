#pragma once

#include "core/ui/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

struct StockChipColors {
    QColor background;
    QColor text;
};

// "done" green, "warning" orange, "danger" the error container, anything
// else the primary container (each theme colour falling back to the plain
// one when the theme has no container colour).
StockChipColors stockChipColors(const std::optional<QString>& tone, const TiskrelColors& colors = TiskrelTheme::colors());

// A status as a pill in the colours of the tone its screen chose.
class StockStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit StockStatusChip(const QString& label, std::optional<QString> tone = std::nullopt, QWidget* parent = nullptr);

    QString text() const { return _label; }
    std::optional<QString> tone() const { return _tone; }
    StockChipColors colors() const { return stockChipColors(_tone, TiskrelTheme::colors(this)); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal kRadius = 99;
    static constexpr int kPaddingX = 10;
    static constexpr int kPaddingY = 5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    std::optional<QString> _tone;
};
