#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "core/utils/json.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class QVBoxLayout;

// The card payments the terminal completed but no sale took ("Paiements
// terminal à rapprocher"); each one can be finished as a sale of its own.
class UnattachedPaymentsDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    UnattachedPaymentsDialog(FocusRoute* route, CaisseApi& api, QWidget* parent = nullptr);

    static inline const QString kUncertainText = QStringLiteral("Confirmation incertaine : réessaie dans un instant.");
    // The kit's name of the finish of any row.
    static inline const QString kFinishKey = QStringLiteral("unattached-finish");

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _finish(WriteHandle write, Json payment);
    void _rebuild();

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    std::optional<QList<Json>> _payments;
    std::optional<QString> _loadError;
    QHash<QString, QString> _errors;    // payment id -> the text under its row
    QHash<QString, QString> _saleUuids; // payment id -> the sale uuid it is finished under
    QVBoxLayout* _body = nullptr;
};

// The sale made of the first payment finished as a completed sale; none when closed.
QCoro::Task<std::optional<SaleResult>> unattachedPaymentsSheet(QWidget* context, CaisseApi& api);
