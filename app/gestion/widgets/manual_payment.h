#pragma once

#include "core/utils/json.h"
#include "gestion/widgets/document_dialog_save.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class FocusRoute;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The "methods" of a settlement block, each copied with "code" and "label"; empty without.
QList<Json> settlementMethods(const std::optional<Json>& settlement);

// One payment received on an invoice, or one refund paid on a credit note,
// entered by hand: date, method, amount and reference. Its "Enregistrer"
// sends {"payment_date", "method", "amount", "reference" when given}
// through the page's write by the kit's dialog save step: held open while it
// runs, closed with the write's answer once recorded, a refusal shown in its
// error line with everything typed kept.
class ManualPaymentDialogState : public QWidget {
    Q_OBJECT
public:
    ManualPaymentDialogState(FocusRoute* route, qint64 balanceMinor, QString currency, QList<Json> methods, bool refund,
                             DocumentDialogSave save, QWidget* parent = nullptr);

    // A typed amount in whole cents, read by the kit's reader (comma or
    // point, thousands spaces, no exponent), halves away from zero; none
    // when it does not read.
    static std::optional<qint64> readMinor(const QString& text);
    std::optional<qint64> _minor() const;
    QString _isoDate() const;
    QCoro::Task<void> _pickDate();
    void _submit();
    QCoro::Task<void> _record(Json payment);

    QList<QWidget*> actions() const;
    QDate date() const { return _date; }
    void setDate(QDate date);
    QString errorText() const;
    // The side-by-side width of the date and the method.
    static constexpr int kSideBySideFrom = 440;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _redraw();
    void _setError(std::optional<QString> error);
    QString _balanceText() const;

    FocusRoute* _route;
    qint64 _balance;
    QString _currency;
    QList<Json> _methods;
    bool _refund;
    DocumentDialogSave _write;
    QDate _date;
    std::optional<QString> _method;
    std::optional<QString> _error;

    QBoxLayout* _dateAndMethod = nullptr;
    QPushButton* _dateTile = nullptr;
    QComboBox* _methodBox = nullptr;
    QLineEdit* _amount = nullptr;
    QLineEdit* _reference = nullptr;
    QFrame* _preview = nullptr;
    QLabel* _headline = nullptr;
    QLabel* _explanation = nullptr;
    QLabel* _remaining = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _save = nullptr;
};

// Opens the dialog over context; a tap outside it does not close it. Gives
// the write's answer once the payment was recorded, or nothing.
QCoro::Task<std::optional<Json>> manualPaymentDialog(QWidget* context, qint64 balanceMinor, QString currency, QList<Json> methods,
                                                     bool refund, DocumentDialogSave save);
