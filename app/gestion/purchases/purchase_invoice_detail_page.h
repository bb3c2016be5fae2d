#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QPointer>
#include <QString>

#include <optional>

class LoadPane;
class QPushButton;

// One purchase document as the backend holds it: heading, figures, details,
// attachments, reading warnings and lines. It opens the PDF and the
// attachments, records a payment (a refund for a credit note) and locks the
// document for the accountant, as the answer's flags allow. It returns nothing.
class PurchaseInvoiceDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    PurchaseInvoiceDetailPage(QString id, GestionService service, QWidget* parent = nullptr);

    enum class State { loading, failed, shown };
    State state() const;
    const std::optional<Json>& invoice() const { return _invoice; }
    bool isOpening() const { return _opening; }
    void reload();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _openDocument();
    QCoro::Task<void> _openAttachment(Json attachment);
    QCoro::Task<void> _pay();
    QCoro::Task<void> _lock(WriteHandle write);
    QWidget* _content(const Json& invoice);

    QString _id;
    GestionService _service;
    std::optional<Json> _invoice;
    bool _opening = false;
    LoadPane* _pane;
    QPointer<QPushButton> _documentButton;
};
