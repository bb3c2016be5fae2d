#pragma once

#include "core/utils/json.h"
#include "stock/services/stock_service.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The count of one product.
struct ScanCount {
    double qty = 0;
    double expected = 0;
};

// This device's copy of a barcode inventory: the workflow, the depot's
// catalogue as received, what was counted (most recent first) and the
// changes the server has not accepted yet. Also names the company and the
// user it was counted for, so that no one else resumes it.
class InventoryScanSession {
public:
    InventoryScanSession(QList<Json> catalog, qint64 workflowId, QString label, bool resetToZero,
                         QHash<qint64, ScanCount> counts = {}, QList<qint64> order = {}, StockCounts dirty = {});

    qint64 workflowId() const { return _workflowId; }
    const QString& label() const { return _label; }
    bool resetToZero() const { return _resetToZero; }
    const QList<Json>& catalog() const { return _catalog; }
    const QHash<qint64, ScanCount>& counts() const { return _counts; }
    const QList<qint64>& order() const { return _order; }
    const StockCounts& dirty() const { return _dirty; }

    // The active company's slug and the signed-in user's id; empty in a
    // file written before they were kept.
    const QString& company() const { return _company; }
    const QString& user() const { return _user; }
    void setOwner(QString company, QString user);
    // Only a count made for this very company and user; one of unknown owner is not.
    bool belongsTo(const QString& company, const QString& user) const;

    // A negative quantity counts as 0.
    void setCount(qint64 productId, double quantity);
    void remove(qint64 productId);
    double expectedFor(qint64 productId) const;
    const Json* product(qint64 productId) const;
    // Codes compare trimmed and in lower case; the later entry wins a shared code.
    const Json* byCode(const QString& code) const;
    // At most 8 entries, in catalogue order, whose name or one of whose codes holds the text.
    QList<Json> search(const QString& text) const;
    int gapCount() const;
    // The workflow's lines as the server returned them.
    void mergeServerLines(const Json& lines);

    // Drops the pending change of a product when it still holds what was sent.
    void acceptSent(qint64 productId, std::optional<double> sent);

    Json toJson() const;
    // None when anything in it does not fit.
    static std::optional<InventoryScanSession> fromJson(const Json& object);

    static constexpr double kGapThreshold = 0.0001;
    static constexpr int kSearchLimit = 8;

private:
    void _setPending(qint64 productId, std::optional<double> quantity);
    std::optional<double> _pending(qint64 productId, bool* found) const;

    qint64 _workflowId;
    QString _label;
    bool _resetToZero;
    QList<Json> _catalog;
    QHash<qint64, ScanCount> _counts;
    QList<qint64> _order;
    StockCounts _dirty;
    QString _company;
    QString _user;
    // Code to catalogue position, made at the first lookup and never saved.
    mutable std::optional<QHash<QString, qsizetype>> _codeIndex;
};
