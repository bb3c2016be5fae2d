#pragma once

#include "core/widgets/detail_kit.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <optional>

// The workflow steps of a record (label, icon), up to the current one; the
// current step in the danger tone when the record failed. Horizontal when each
// step can have 120 pixels, else vertical.
class DetailProgress : public QWidget {
    Q_OBJECT
public:
    DetailProgress(const QList<QPair<QString, QString>>& steps, int currentIndex, bool failed = false, QWidget* parent = nullptr);

    void setCurrent(int currentIndex, bool failed);
    bool isVerticalAt(int width) const { return width < 120 * int(_steps.size()); }
    bool isVertical() const { return isVerticalAt(width()); }

    // The tone of step i; none for a step not reached yet.
    static std::optional<DetailTone> toneOf(int index, int currentIndex, bool failed);
    static bool reached(int index, int currentIndex) { return index <= currentIndex; }
    // Done steps (before the current one) show a check mark instead of their icon.
    static bool showsCheck(int index, int currentIndex) { return index < currentIndex; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kCircle = 34;
    static constexpr int kColumn = 104;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _labelHeight(int width, bool current) const;
    void _paintStep(QPainter& painter, int index, const QPointF& centre) const;
    QFont _labelFont(bool current) const;

    QList<QPair<QString, QString>> _steps;
    int _current;
    bool _failed;
};
