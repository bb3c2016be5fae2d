#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// A wrapped label of the production screens, with its theme variant and key when given.
QLabel* productionText(const QString& text, QWidget* parent, const QString& variant = {}, const QString& key = {});

// A frameless scroll area over inner, which it resizes.
QScrollArea* productionScroll(QWidget* inner, const QString& key, QWidget* parent = nullptr);
// A scroll area over a column (area, with its margins and a gap of 8) that keeps to the top.
QScrollArea* productionScrolledColumn(QVBoxLayout** area, const QMargins& margins, const QString& key, QWidget* parent = nullptr);
// Over what a page keeps on screen: its refresh failed, a tap reads again.
QPushButton* productionRefreshRetry(const QString& error, const QString& key, QWidget* parent, std::function<void()> retry);

// What the production pages share: their reads, the newest of which wins.
class ProductionReadPage : public QWidget {
    Q_OBJECT
public:
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }

protected:
    using QWidget::QWidget;

    // Awaits request as the newest read: loading while it runs, then the
    // answer taken or its failure's text kept, then drawn again. The answer
    // or failure of a read that a newer one overtook is dropped.
    QCoro::Task<void> _read(QCoro::Task<Json> request);
    virtual void _take(Json answer) = 0;
    virtual void _redraw() = 0;

    bool _loading = true;
    std::optional<QString> _error;
    int _requests = 0;
};
