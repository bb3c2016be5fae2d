/*
 * Declares the step that yields one customer record through the callback received at construction.
 * Its state is the pending query with its timer, the last results, the busy flag and the error
 * text, and the results area is redrawn from them.
 */
#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;
class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

// The customer step of order-taking: keep the chosen customer, find one by
// name, phone or e-mail, or create one in the till's client form.
class _CustomerStep : public QWidget {
    Q_OBJECT
public:
    _CustomerStep(CaisseApi& api, std::optional<Json> customer, std::function<void(Json)> onChosen,
                  std::optional<QString> storeUuid, bool reseller, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    const std::optional<QList<Json>>& results() const { return _results; }
    bool isBusy() const { return _busy; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _onChanged(const QString& text);
    QCoro::Task<void> _search(QString query);
    QCoro::Task<void> _create();
    void _choose(const Json& record);
    void _redrawResults();

    // Held by reference, so the API object must outlive the step.
    CaisseApi& _api;
    std::optional<Json> _customer;
    std::function<void(Json)> _onChosen;
    std::optional<QString> _storeUuid;
    bool _reseller;

    QLineEdit* _field;
    QProgressBar* _ring;
    QVBoxLayout* _resultsColumn;
    QPointer<QWidget> _resultsArea;
    QTimer _timer;
    QString _pending;
    // No value means that there is nothing to show yet; an empty list means that a search found
    // nobody.
    std::optional<QList<Json>> _results;
    bool _busy = false;
    std::optional<QString> _errorText;
    // Set at the first show, so that later shows leave the focus alone.
    bool _focused = false;
};
