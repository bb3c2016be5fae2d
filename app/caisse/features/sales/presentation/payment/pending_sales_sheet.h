#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "core/utils/json.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class QVBoxLayout;

// A pending sale's title from its "created_at", in local time: "Vente du
// 03/03 à 09:05"; "Vente en attente" without a readable date-time.
QString pendingSaleTitle(const Json& sale);

// The sales the server took while Gestion could not confirm them; each one
// is asked for again ("Rejouer"), several at a time if need be.
class PendingSalesDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    PendingSalesDialog(FocusRoute* route, CaisseApi& api, QWidget* parent = nullptr);

    static inline const QString kOfflineText = QStringLiteral("Connexion indisponible. La reprise exige le réseau du magasin.");

private:
    struct Row {
        Json sale;
        std::optional<QString> message;
        bool busy = false;
        bool resolved = false;
    };

    QCoro::Task<void> _load();
    QCoro::Task<void> _resolve(int index);
    void _rebuild();

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    std::optional<QList<Row>> _rows;
    std::optional<QString> _error;
    int _generation = 0; // bumped by every load that replaces the rows
    QVBoxLayout* _body = nullptr;
    QVBoxLayout* _actions = nullptr;
};

// Completes when the dialog closes.
QCoro::Task<void> pendingSalesSheet(QWidget* context, CaisseApi& api);
