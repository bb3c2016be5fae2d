#pragma once

#include "agenda/services/agenda_service.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/clock.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The pause in typing before a client search leaves.
inline Tunable kAgendaClientSearchWait{std::chrono::milliseconds(250)};

// The one-line address of a client record: its "default_address" "line",
// else "street number box, postal_code city", the empty parts left out.
QString agendaClientAddress(const Json& client);

// Searches the company's clients as the planner types; gives the chosen
// client's record, or none when closed without a choice.
class AgendaClientPicker : public QFrame {
    Q_OBJECT
public:
    AgendaClientPicker(FocusRoute* route, AgendaService service, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<Json>> pick(QWidget* context, AgendaService service);

    QSize sizeHint() const override { return {560, 520}; }
    // 520 high whatever its content: the results scroll inside.
    bool hasHeightForWidth() const override { return false; }
    bool isLoading() const { return _loading; }
    const QString& message() const { return _message; }
    const QList<Json>& results() const { return _results; }

private:
    void _search(const QString& text);
    QCoro::Task<void> _fetch(quint64 request, QString text);
    void _redraw();
    bool _closed() const;

    QPointer<FocusRoute> _route;
    AgendaService _service;
    QTimer* _timer;
    quint64 _request = 0;
    QString _pendingText;
    bool _loading = false;
    QString _message = QStringLiteral("Recherchez par nom, société ou e-mail (2 caractères minimum).");
    QList<Json> _results;
    QLineEdit* _field;
    QVBoxLayout* _area;
    QWidget* _shown = nullptr;
};

// One choice of an assignment picker.
struct AgendaAssignmentOption {
    QString id;
    QString label;
    std::optional<QColor> colour; // the primary colour when none
    std::optional<QString> icon;  // the label's first letter when none
};

// The workers or resources of an appointment, ticked in a list with a search
// field. It reports each tick; its owner keeps the selection and hands it back.
class AgendaAssignmentPicker : public QWidget {
    Q_OBJECT
public:
    using Change = std::function<void(const QString& id, bool ticked)>;

    AgendaAssignmentPicker(QString title, QString prefix, QList<AgendaAssignmentOption> options, QSet<QString> selected,
                           Change onChange, QWidget* parent = nullptr);

    void setSelected(QSet<QString> selected);
    const QString& query() const { return _query; }

private:
    void _redraw();
    bool _passes(const AgendaAssignmentOption& option) const;

    QString _prefix;
    QList<AgendaAssignmentOption> _options;
    QSet<QString> _selected;
    Change _onChange;
    QString _query;
    QLabel* _count;
    QVBoxLayout* _rows;
    QWidget* _empty;
    QLabel* _emptyText;
    QScrollArea* _scroll;
};
