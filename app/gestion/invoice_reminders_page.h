#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QScrollArea;

// The overdue invoices as the backend's reminder engine sees them: what is
// still to collect, the fees that may be claimed, the level due and the last
// one sent; from each, send the level, send a letter, pause, or exclude the
// client. The excluded clients follow.
class InvoiceRemindersPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit InvoiceRemindersPage(std::optional<GestionService> service = std::nullopt, QWidget* parent = nullptr);

    // The text form of a value read as a whole number; 0 otherwise.
    static qint64 _minor(const Json& value);
    static bool _matches(const QString& filter, const Json& row);
    // What is due over every row and the fees that may be claimed; none when
    // a total passes what a whole number holds.
    struct Totals {
        qint64 due = 0;
        qint64 fees = 0;
    };
    static std::optional<Totals> _totals(const QList<Json>& rows);
    // A row's claimable fees, indemnity and interest; none when they do not fit.
    static std::optional<qint64> _fees(const Json& fees);
    // The level to send: "due_level", else "next_level", else the last of levels.
    static std::optional<Json> levelToSend(const Json& row, const Json& levels);
    static QString daysLateText(qint64 days);

    QCoro::Task<void> _reload();
    QCoro::Task<void> _tellAnswer(QCoro::Task<Json> sent);
    QCoro::Task<void> _sendPostal(Json invoice, QList<Json> addresses);
    void setFilter(const QString& filter);
    // True while one of the page's actions runs (one press of the kit).
    bool isBusy() const;
    const std::optional<Json>& answer() const { return _answer; }

private:
    void _redraw();
    QWidget* _reminderCard(const Json& row, const Json& levels);
    QWidget* _badge(const QString& text, const QString& role = {});

    GestionService _service;
    std::optional<Json> _answer;
    std::optional<QString> _error;
    QString _filter = QStringLiteral("all");

    int _loads = 0;
    QScrollArea* _scroll = nullptr;
};
