#pragma once

#include "core/utils/json.h"
#include "webshop/services/webshop_service.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FocusRoute;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The sheet "Ajouter un SAV": an order looked up in one of the shops, the
// kind of request, how many of each article, the action for a plain case,
// what the customer reported; closes with the case the server created.
class WebshopManualCaseForm : public QFrame {
    Q_OBJECT
public:
    WebshopManualCaseForm(FocusRoute* route, std::shared_ptr<WebshopService> service, QList<Json> shops, QWidget* parent = nullptr);

    // Opens the sheet over context; the created case, or none when dismissed.
    static QCoro::Task<std::optional<Json>> open(QWidget* context, std::shared_ptr<WebshopService> service, QList<Json> shops);

    using Words = QList<QPair<QString, QString>>;
    // The kinds offered for the answer's "reasons", in order.
    static Words kindsOf(const Json& reasons);
    // How many of a line may be concerned: "max", else "quantity_ordered", else 0.
    static qint64 _max(const Json& line);
    // "Commande expédiée le dd/MM/yyyy", read without turning to local time.
    static QString _shippedLabel(const Json& order);
    static QString solutionDescription(const QString& word);

    QCoro::Task<void> _loadOrder();
    QCoro::Task<std::optional<QString>> _chooseOrder(QList<Json> matches);
    void _resetOrder();
    QCoro::Task<void> _submit();
    void setShop(int index);
    void setKind(const QString& kind);
    void setSolution(const QString& word);
    void setQuantity(qint64 lineId, qint64 value);
    void dismiss();

    // While the order is read or the case's save step runs.
    bool isBusy() const;
    std::optional<QString> error() const { return _error; }
    std::optional<qint64> shopId() const { return _shopId; }
    bool hasOrder() const { return _order.has_value(); }
    const QString& kind() const { return _kind; }
    const QString& solution() const { return _solution; }
    const Words& kinds() const { return _kinds; }
    qint64 quantity(qint64 lineId) const { return _quantities.value(lineId); }
    bool ignoreDeadline() const { return _ignoreDeadline; }

    QComboBox* shopBox() const { return _shopBox; }
    QLineEdit* searchField() const { return _search; }
    QPlainTextEdit* noteField() const { return _note; }
    QCheckBox* deadlineSwitch() const { return _deadline; }

    // As tall as what it shows, within the window (the route bounds it).
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _withItems() const { return _kind != QLatin1String("complaint"); }
    bool _isReturn() const { return _kind == QLatin1String("withdrawal") || _kind == QLatin1String("customer_return"); }
    bool _withSolution() const { return !_isReturn() && _kind != QLatin1String("complaint"); }
    std::optional<qint64> _shop();
    void _drawOrder();
    void _refresh();

    QPointer<FocusRoute> _route;
    std::shared_ptr<WebshopService> _service;
    QList<Json> _shops;
    std::optional<qint64> _shopId;
    bool _shopTaken = false;
    std::optional<Json> _order;
    QList<Json> _lines;
    Words _kinds;
    Words _solutions;
    QMap<qint64, qint64> _quantities;
    QString _kind;
    QString _solution = QStringLiteral("examine");
    bool _ignoreDeadline = false;
    // The order's read (the save's run is the kit's).
    bool _loading = false;
    std::optional<QString> _error;

    QComboBox* _shopBox = nullptr;
    QWidget* _searchStage;
    QLineEdit* _search;
    QPushButton* _find;
    QWidget* _orderStage;
    QLabel* _orderTitle;
    QLabel* _orderShipped;
    QPushButton* _change;
    QVBoxLayout* _dynamic;
    QPointer<QWidget> _drawn;
    QLabel* _noteLabel;
    QPlainTextEdit* _note;
    QPushButton* _create;
    QCheckBox* _deadline = nullptr;
    struct LineControls {
        qint64 id;
        qint64 maximum;
        QToolButton* minus;
        QLabel* value;
        QToolButton* plus;
    };
    QList<LineControls> _lineControls;
    // The chips and radio choices of the order stage, off while busy.
    QList<QWidget*> _choices;
    QList<QPair<QString, QAbstractButton*>> _solutionButtons;
    QButtonGroup* _solutionGroup = nullptr;
    QLabel* _errorLabel;
    QProgressBar* _progress;
    QWidget* _content;
    QWidget* _titleRow;
};
