#pragma once

// One week of interventions on an hour grid (06:00 to 22:00): the day
// headers stay in place above a custom-painted body that scrolls both ways,
// the headers following it sideways. No state of its own: everything comes
// from its inputs and the clock, read when it paints.

#include "core/utils/json.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVariantAnimation;

// Where one intervention is drawn, and how.
struct AgendaBlock {
    int index = 0; // in the interventions list
    int column = 0;
    QRectF rect;
    QColor color;
    QColor textColor;
};

class WeeklyAgenda : public QWidget {
    Q_OBJECT
public:
    using DaySelected = std::function<void(const QDateTime&)>;

    WeeklyAgenda(QList<QDateTime> days, QDateTime selectedDay, QList<Json> interventions, QList<Json> technicians,
                 DaySelected onDaySelected, QWidget* parent = nullptr);

    static constexpr int kGutter = 56;
    static constexpr int kMinDayWidth = 140;
    static constexpr int kHeaderHeight = 76;
    static constexpr int kFirstHour = 6;
    static constexpr int kLastHour = 22;
    static constexpr int kHourHeight = 72;
    static constexpr int kGridHeight = (kLastHour - kFirstHour) * kHourHeight; // 1152
    static constexpr int kMinBlockHeight = 44;
    static constexpr int kMaxBlockHeight = 230;
    static constexpr int kBlockInset = 6;
    static constexpr int kBlockTopInset = 3;
    static constexpr QRgb kTimeLineColor = 0xFFFF5252;
    static constexpr QRgb kDarkText = 0xFF101828;

    // The width of the grid for the width available (none: unbounded).
    static int totalWidth(std::optional<int> available, int dayCount);
    static double dayWidth(int totalWidth, int dayCount);
    // The blocks in list order (a later one covers an earlier one).
    static QList<AgendaBlock> _eventBlocks(const QList<QDateTime>& days, const QList<Json>& interventions,
                                           const QList<Json>& technicians, double dayWidth);
    // The left end of the current-time line, when now falls on a shown day between 06:00 and 22:00.
    static std::optional<QPointF> _currentTimeLine(const QList<QDateTime>& days, const QDateTime& now, double dayWidth);
    // Relative luminance of the colour's channels (WCAG, sRGB).
    static double luminance(const QColor& color);
    static QColor textColorOn(const QColor& color);

    QScrollArea* scrollArea() const { return _scroll; }
    QWidget* body() const { return _body; }
    QList<QWidget*> dayHeaders() const { return _headers; }
    const QList<QDateTime>& days() const { return _days; }
    const QDateTime& selectedDay() const { return _selected; }
    const QList<Json>& interventions() const { return _interventions; }
    const QList<Json>& technicians() const { return _technicians; }
    double currentDayWidth() const;
    // Opens the summary of the intervention at index.
    void _showAgendaDetail(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _placeHeaders();

    QList<QDateTime> _days;
    QDateTime _selected;
    QList<Json> _interventions;
    QList<Json> _technicians;
    DaySelected _onDaySelected;

    QWidget* _headerClip;
    QWidget* _headerStrip;
    QList<QWidget*> _headers;
    QScrollArea* _scroll;
    QWidget* _body;
};
