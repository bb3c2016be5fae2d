#pragma once

#include "caisse/services/printing/print_service.h"
#include "caisse/services/printing/ticket.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class CaisseApi;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The page after every completed sale ("/vente-terminee"): the total, the
// payments, the change to give, whether the receipt came out of the till
// printer, and the other ways of handing it over.
class SaleCompleteScreen : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;
    using SystemPrint = std::function<QCoro::Task<bool>(Ticket)>;

    static constexpr int kTwoColumnsWidth = 860;

    // leave goes back to the sale (the page's opener removes it). Without api there is no sending.
    SaleCompleteScreen(Ticket ticket, TicketPrintOutcome outcome, Action reprint, Action markPrinted, SystemPrint systemPrint,
                       CaisseApi* api, std::function<void()> leave, QWidget* parent = nullptr);

    TicketPrintOutcome outcome() const { return _outcome; }
    bool printedOnDevice() const { return _printedOnDevice; }
    // While one of its prints runs (the kit's press).
    bool busy() const;

    // The system print dialog for the roll PDF, job "Ticket " + the number (else the sale uuid).
    static QCoro::Task<bool> _systemPrint(Ticket ticket);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _arrange(bool wide);
    void _rebuild();
    QCoro::Task<void> _tillPrint();
    QCoro::Task<void> _devicePrint();
    QCoro::Task<void> _share();
    QCoro::Task<void> _probeShare();
    QCoro::Task<void> _openSend();
    void _newSale();

    Ticket _ticket;
    TicketPrintOutcome _outcome;
    Action _reprint;
    Action _markPrinted;
    SystemPrint _systemPrintAction;
    CaisseApi* _api;
    std::function<void()> _leave;
    bool _printedOnDevice = false;
    bool _shareAvailable = false;
    std::optional<bool> _wide;
    QVBoxLayout* _frame = nullptr;
    QWidget* _columns = nullptr;
    QWidget* _summary = nullptr;
    QWidget* _paperHolder = nullptr;
};

// Pushes the page above the sale screen; completes when it is left.
QCoro::Task<void> openSaleCompleteScreen(QWidget* context, CaisseApi& api, std::function<QCoro::Task<void>()> markPrinted,
                                         TicketPrintOutcome outcome, std::function<QCoro::Task<void>()> reprint,
                                         Ticket ticket);
