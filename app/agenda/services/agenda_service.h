#pragma once

#include "agenda/services/agenda_models.h"
#include "core/http/backend_frame.h"

#include <QDate>

#include <qcoro/qcorotask.h>

#include <optional>

// The agenda backend's error text: the answer's "message" trimmed, else
// plainErrorMessage; blank, "L’agenda n’a pas répondu (HTTP <status>).".
std::optional<QString> agendaErrorText(const backend::Answer& answer);

// Client of the appointment API of the management backend. Holds one
// authenticated client; nothing is cached between calls. Failures throw:
// an error answer an Exception with the server's trimmed "message" (else
// plainErrorMessage), an unreadable success FormatException with
// backend::unexpectedAnswer().
class AgendaService {
public:
    explicit AgendaService(AuthenticatedHttpClient client = {});

    // view: "jour", "semaine" or "liste".
    QCoro::Task<AgendaBoard> board(QDate date, QString view) const;
    QCoro::Task<AgendaEventDetail> detail(QString id) const;
    // POST without an id, PUT of that appointment with one.
    QCoro::Task<void> save(const WriteHandle& write, std::optional<QString> id, Json body) const;
    // time: HH:MM; worker: a column id, sent as "ouvrier" only when given.
    QCoro::Task<void> move(const WriteHandle& write, QString id, QDate date, QString time, std::optional<QString> worker) const;
    // scope: "this", "following" or "all", sent as "portee".
    QCoro::Task<void> cancel(const WriteHandle& write, QString id, QString scope) const;
    QCoro::Task<void> remove(const WriteHandle& write, QString id, QString scope) const;
    // The client objects of the answer's "data", in order; "q" trimmed.
    QCoro::Task<QList<Json>> searchClients(QString text) const;

    // The answer object, or a throw with the French text of the failure.
    static Json _decode(const HttpResponse& response);

private:
    BackendFrame _backend;
};
