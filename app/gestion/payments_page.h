#pragma once

#include "core/ui/list_page.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/typed_number.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

#include <QDate>
#include <QList>

#include <optional>

class LoadPane;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TiskrelDecoratedField;

// How long the invoice search of the allocation waits after the last key.
inline Tunable kInvoiceSearchDebounce{std::chrono::milliseconds(350)};

// The typed amount of a new payment, as the kit reads it: positive, at most
// the two decimals of the cents sent, at least one cent. What does not read
// is refused naming "Montant (€)", never sent as 0 or rounded.
typed::Reading paymentAmountReading(const QString& text);
// A payment method code as its French label ("credit_card" -> "Carte"); a
// code outside the table comes back trimmed, its case kept.
QString paymentMethodLabel(const Json& value);
// A cent amount of a payment: its text form as a whole number, else 0
// (1250 and "1250" read 1250; 1250.0 and "12.50" read 0).
qint64 paymentMinor(const Json& record, const char* key);
// "amount_minor" less "allocated_minor"; none when it passes a whole number.
std::optional<qint64> paymentRemaining(const Json& payment);

// The payments known to the management backend with their allocation, a
// search that "Filtrer" applies, and the form of a new incoming payment;
// with openCreate the form opens once the page has been drawn.
class PaymentsPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit PaymentsPage(bool openCreate = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    QLineEdit* searchField() const { return _search; }
    static QString countLabel(qint64 total);
    // Narrower panels give the field their width less 24.
    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _row(const Json& payment, QWidget* parent);
    void _reload();
    QCoro::Task<void> _create();
    QCoro::Task<void> _open(QString paymentId);
    void _sizeFilters();

    GestionService _service;
    QLineEdit* _search;
    PagedList* _list;
};

// The new payment form: amount, payer, method, reference and day; checked
// on "Enregistrer" only. Held open while the payment is sent; closes its
// route with the created payment. A payment without an answer says so and
// has the list read again (reload) before "Enregistrer" is offered again.
class PaymentForm : public QWidget {
    Q_OBJECT
public:
    explicit PaymentForm(GestionService service, std::function<QCoro::Task<void>()> reload = {}, QWidget* parent = nullptr);

    // True while the kit's save step of the form runs.
    bool isSaving() const { return isDialogSaving(this); }
    QDate date() const { return _date; }
    // The body as the backend takes it, from the fields as they stand.
    Json body() const;

private:
    QCoro::Task<void> _submit();
    QCoro::Task<void> _pickDate();
    void _redraw();

    GestionService _service;
    std::function<QCoro::Task<void>()> _reloadList;
    QDate _date;
    QString _failure;
    QLineEdit* _amount;
    QLineEdit* _payer;
    QLineEdit* _method;
    QLineEdit* _reference;
    TiskrelDecoratedField* _amountField;
    TiskrelDecoratedField* _payerField;
    QPushButton* _dateLine;
    QLabel* _failureLabel;
    QPushButton* _save;
};

// One payment with its allocations, and the allocation of what remains to
// an issued invoice. Opened with the payment's id alone, it makes its own service.
class PaymentDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit PaymentDetailPage(QString paymentId, std::optional<GestionService> service = std::nullopt, QWidget* parent = nullptr);

    const std::optional<Json>& payment() const { return _payment; }
    bool isLoading() const;

private:
    void _reload();
    QCoro::Task<void> _load();
    QCoro::Task<void> _allocate(qint64 remainingMinor, QString currency);
    void _showPayment();

    QString _paymentId;
    GestionService _service;
    std::optional<Json> _payment;
    LoadPane* _pane;
};

// The invoices still due, searched by number, one of which receives the
// smaller of its balance and what remains of the payment. Held open while
// the allocation is sent; closes its route with true after it. One without
// an answer says so and reads the payment (reload) and the invoices again.
class PaymentAllocationSheet : public QWidget {
    Q_OBJECT
public:
    PaymentAllocationSheet(GestionService service, QString paymentId, qint64 remainingMinor, QString currency = QStringLiteral("EUR"),
                           std::function<QCoro::Task<void>()> reload = {}, QWidget* parent = nullptr);

    QString title() const;
    // True while the kit's save step of an allocation runs.
    bool isBusy() const { return isDialogSaving(this); }
    const QList<Json>& invoices() const { return _invoices; }
    // Whether typed text still waits for its pause before it is searched.
    bool isSearchPending() const;
    QSize sizeHint() const override;

private:
    void _search();
    QCoro::Task<void> _loadInvoices(QString query);
    QCoro::Task<void> _allocate(Json invoice);
    QCoro::Task<void> _reloadAfterUnknown();
    void _redraw();

    GestionService _service;
    std::function<QCoro::Task<void>()> _reloadPayment;
    QString _paymentId;
    qint64 _remainingMinor;
    QString _currency;
    bool _loading = true;
    std::optional<QString> _failure;
    QList<Json> _invoices;
    int _requestCounter = 0;
    QLineEdit* _field;
    QTimer* _debounce;
    QVBoxLayout* _column;
    QWidget* _listArea = nullptr;
};
