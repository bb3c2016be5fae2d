#pragma once

#include "core/widgets/dialog_save.h"

#include "caisse/services/storage/cash_transaction.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/shifts/shift.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class FocusRoute;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// Amount fields take digits, ",", "." and blanks only.
void setAmountInput(QLineEdit* field);

// The opening of the till's cash session with its fund.
class OpenShiftDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    // withMachine: the till has a cash machine station, whose content goes with the fund.
    OpenShiftDialog(CaisseApi& api, qint64 openingFundDefaultMinor, FocusRoute* route, QWidget* parent = nullptr,
                    bool withMachine = false);

private:
    QCoro::Task<void> _submit();
    // The save step: the machine's content read, then the opening sent.
    QCoro::Task<Shift> _opened(WriteHandle write, qint64 fund);
    void _redraw();

    CaisseApi& _api;
    FocusRoute* _route;
    bool _withMachine;
    QLineEdit* _fund;
    QLabel* _message;
    QPushButton* _later;
    QPushButton* _open;
};

// Cash brought into or taken out of the drawer by hand, or through the cash
// machine, which counts it. Every attempt of one opening carries the same
// "id", so a retry after a lost answer is recorded once; an operation the
// machine completed stays waiting until the server has recorded it.
class MovementDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    // withMachine: the till has a cash machine station (read again at each use).
    MovementDialog(CaisseApi& api, Shift shift, FocusRoute* route, QWidget* parent = nullptr, bool withMachine = false);

    const QString& movementId() const { return _movementId; }

private:
    QCoro::Task<void> _recoverPending();
    QCoro::Task<void> _submit();
    // The save step: the machine's operation (once), then the movement recorded.
    QCoro::Task<void> _move(WriteHandle write, bool byMachine, qint64 amount, QString reason);
    // The movement sent, then noted on the machine when it moved the cash.
    QCoro::Task<void> _record(WriteHandle write, Json body);
    void _redraw();

    CaisseApi& _api;
    Shift _shift;
    FocusRoute* _route;
    bool _withMachine;
    QString _movementId;
    QString _source = QStringLiteral("drawer");
    QString _direction = QStringLiteral("in");
    std::optional<CashTransaction> _waiting;
    QPushButton* _drawer = nullptr;
    QPushButton* _machine = nullptr;
    QPushButton* _in;
    QPushButton* _out;
    QLabel* _amountLabel;
    QLabel* _counted;
    QLineEdit* _amount;
    QLineEdit* _reason;
    QLabel* _message;
    QPushButton* _cancel;
    QPushButton* _save;
};

// The closing of the session with the counted cash.
class CloseShiftDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    // withMachine: the till has a cash machine station, whose content is read.
    CloseShiftDialog(CaisseApi& api, Shift shift, bool varianceNoteRequired, FocusRoute* route,
                     QWidget* parent = nullptr, bool withMachine = false);

private:
    QCoro::Task<void> _readLevels();
    QCoro::Task<void> _submit();
    void _redraw();
    void _redrawMachinePanel();

    CaisseApi& _api;
    Shift _shift;
    bool _varianceNoteRequired;
    FocusRoute* _route;
    bool _withMachine;
    std::optional<CashMachineLevels> _levels;
    bool _reading = false;
    std::optional<QString> _readingMessage;
    QVBoxLayout* _machinePanel = nullptr;
    QLineEdit* _counted;
    QLabel* _variance;
    QLineEdit* _note;
    QLabel* _message;
    QPushButton* _cancel;
    QPushButton* _close;
};

// A session's report, loaded once when first shown, with its printing.
class ReportBody : public QWidget {
    Q_OBJECT
public:
    ReportBody(CaisseApi& api, QString shiftId, QWidget* parent = nullptr);

    // The print button and its message, under the figures; a sheet that
    // scrolls the figures places it in its fixed row instead.
    QWidget* printRow() const { return _printRow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _print();
    void _redraw();

    CaisseApi& _api;
    QString _shiftId;
    QVBoxLayout* _layout;
    QWidget* _printRow;
    QPushButton* _printButton;
    QLabel* _printLabel;
    bool _started = false;
    int _request = 0;
    bool _loading = false;
    std::optional<ShiftReport> _report;
    bool _failed = false;
    std::optional<QString> _printMessage;
};

// The X report of the open session, with its movement and closing actions.
class ReportSheet : public CaisseDialogSurface {
    Q_OBJECT
public:
    ReportSheet(CaisseApi& api, Shift shift, FocusRoute* route, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _movement();
    QCoro::Task<void> _closeShift();

    CaisseApi& _api;
    Shift _shift;
    FocusRoute* _route;
    QPushButton* _movementButton;
    QPushButton* _closeButton;
    QWidget* _content;
    QWidget* _footer;
};

// The opened session, none for "Plus tard".
QCoro::Task<std::optional<Shift>> openShiftSheet(QWidget* context, CaisseApi& api, qint64 openingFundDefaultMinor);
// True when a movement was recorded.
QCoro::Task<bool> movementSheet(QWidget* context, CaisseApi& api, Shift shift);
// The closed session, none when cancelled.
QCoro::Task<std::optional<Shift>> closeShiftSheet(QWidget* context, CaisseApi& api, Shift shift,
                                                  bool varianceNoteRequired);
// Completes when the sheet closes.
QCoro::Task<void> reportSheet(QWidget* context, CaisseApi& api, Shift shift);
