#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FocusRoute;
class QLineEdit;
class QPushButton;

// Asks for one decimal quantity: the title, the field "Quantité" and the
// buttons "Annuler" and "Enregistrer". The value is not bounded: each caller
// decides what zero or a negative number means.
class QuantityDialog : public QWidget {
    Q_OBJECT
public:
    QuantityDialog(FocusRoute* route, std::optional<double> initial = std::nullopt, QWidget* parent = nullptr);

    QLineEdit* field() const { return _controller; }
    QList<QWidget*> actions() const;

    // The field's first text: whole numbers without decimals, others with
    // two and a decimal comma (2.5 gives "2,50").
    static QString _initialText(std::optional<double> quantity);
    // The trimmed text with "," as "." read as a number; none when it does not read.
    static std::optional<double> _read(const QString& text);
    void _submit();

private:
    FocusRoute* _route;
    QLineEdit* _controller;
    QPushButton* _cancel;
    QPushButton* _save;
};

// Opens the dialog over context; the number typed, or none when it was
// cancelled or dismissed.
QCoro::Task<std::optional<double>> showQuantityDialog(QWidget* context, QString title, std::optional<double> initial = std::nullopt);
