#pragma once

#include "core/utils/json.h"
#include "core/utils/write_handle.h"
#include "webshop/return_receipt_item.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FocusRoute;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

// One counter of an article: "−", the value, "+"; the label beside the
// buttons from 300 pixels of width, above them below that.
class ReturnReceiptCounter : public QWidget {
    Q_OBJECT
public:
    ReturnReceiptCounter(const QString& itemName, const QString& label, QWidget* parent = nullptr);

    void setValue(qint64 value, qint64 maximum);
    qint64 value() const { return _value; }
    QToolButton* minus() const { return _minus; }
    QToolButton* plus() const { return _plus; }
    bool labelBeside() const;

signals:
    void changed(qint64 value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* _layout;
    QLabel* _label;
    QLabel* _number;
    QToolButton* _minus;
    QToolButton* _plus;
    qint64 _value = 0;
    qint64 _maximum = 0;
};

// Records the arrival of a returned parcel: what came back, what goes back
// into stock, the shipping costs, the solution and a remark. Closes with
// true once the submit action has completed.
class ReturnReceiptDialog : public QFrame {
    Q_OBJECT
public:
    // The write of the receipt, given the handle of the dialog's save step.
    using Submit = WriteStep<QCoro::Task<void>(Json body)>;
    struct Inputs {
        QList<ReturnReceiptItem> items;
        bool byOrderLine = false;
        bool refundOnly = false;
        bool shippingIncluded = false;
        Submit submit;
        // Reads the case again after a receipt whose outcome is unknown: the
        // dialog then closes over the case as it is, and is never offered
        // again over a receipt recorded all the same.
        std::function<void()> readAgain;
    };

    ReturnReceiptDialog(FocusRoute* route, Inputs inputs, bool fullScreen = false, QWidget* parent = nullptr);

    // Full screen under 640 pixels of window width, else a large dialog.
    static QCoro::Task<bool> open(QWidget* context, Inputs inputs);

    // The solutions offered: word, title, description, icon.
    struct Solution {
        QString word, title, description, icon;
    };
    static const QList<Solution>& solutions();

    qint64 received(const QString& id) const { return _received.value(id); }
    qint64 restock(const QString& id) const { return _restock.value(id); }
    void setReceived(const QString& id, qint64 value);
    void setRestock(const QString& id, qint64 value);
    void setShipping(bool on);
    bool shipping() const { return _shipping; }
    void choose(const QString& resolution);
    QString resolution() const { return _resolution; }
    // While the confirm's press (and its save step) runs.
    bool isBusy() const;
    std::optional<QString> error() const { return _error; }
    // The body _submit hands to the submit action.
    Json body() const;
    QCoro::Task<void> _submit();
    void closeDialog();

    static constexpr int kFullScreenBelow = 640;
    static inline const QString kConfirmKey = QStringLiteral("return-receipt-confirm");
    static constexpr int kRemarkLimit = 2000;

protected:

private:
    QWidget* _item(const ReturnReceiptItem& item);
    QWidget* _heading(int step, const QString& title);
    void _refresh();

    QPointer<FocusRoute> _route;
    Inputs _inputs;
    bool _fullScreen;
    QMap<QString, qint64> _received;
    QMap<QString, qint64> _restock;
    bool _shipping;
    QString _resolution;
    std::optional<QString> _error;

    QMap<QString, ReturnReceiptCounter*> _receivedCounters;
    QMap<QString, ReturnReceiptCounter*> _restockCounters;
    QList<QPair<QString, QFrame*>> _cards;
    QCheckBox* _switch;
public:
    QCheckBox* shippingSwitch() const { return _switch; }
    QPlainTextEdit* remark() const { return _remark; }
    QPushButton* confirmButton() const { return _confirm; }
    QToolButton* closeButton() const { return _close; }
    ReturnReceiptCounter* receivedCounter(const QString& id) const { return _receivedCounters.value(id); }
    ReturnReceiptCounter* restockCounter(const QString& id) const { return _restockCounters.value(id); }
    int cardCount() const { return int(_cards.size()); }
private:
    QPlainTextEdit* _remark;
    QScrollArea* _scroll;
    QLabel* _errorLabel;
    QPushButton* _confirm;
    QToolButton* _close;
};
