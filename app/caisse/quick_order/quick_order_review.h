#pragma once

#include <QPointer>
#include <QWidget>

class QuickOrderApp;
class QLabel;
class QLineEdit;
class QComboBox;

// The review step ("Vérifier la commande"): the summary, the delivery, the
// note, the discount, the deposit and the ticket copies, above the bar that
// records the order. It owns nothing: every value is the screen's, and the
// screen makes a new one at each redraw.
class QuickOrderReview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwoColumnsWidth = 850;
    static constexpr int kCardsMaxWidth = 1160;
    static constexpr int kNoteMaxLength = 2000;

    explicit QuickOrderReview(QuickOrderApp* screen, QWidget* parent = nullptr);

    // "12,34 €".
    static QString _money(qint64 cents);

private:
    QWidget* _section(const QString& icon, const QString& title, QWidget* content);
    QWidget* _order();
    // What follows the typed fields without a new step: the amounts and the method list.
    void _refreshAmounts();
    void _typed();

    QPointer<QuickOrderApp> _screen;
    QPointer<QLabel> _discountAmount;
    QPointer<QLabel> _remaining;
    QPointer<QLabel> _remainingNote;
    QPointer<QWidget> _methodRow;
    QPointer<QLabel> _total;
};
