#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_kit.h"
#include "webshop/return_receipt_item.h"
#include "webshop/services/webshop_service.h"

#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class WebshopLoader;

// The reading rules of the after-sales case page.
namespace sav_case {

bool isReturnOrigin(const QString& origin);
QString originLabel(const QString& origin);
QString originIcon(const QString& origin);
QString resolutionLabel(const QString& word);
QString typeLabel(const QString& word);
QString _refundStatus(const Json& savCase);
QString _creditStatus(const QString& word);
QString replacementText(const Json& savCase);
QString contactText(const QString& channel);
// The header's title line ("… · CMD-1") and its icon.
QString headerTitle(const Json& savCase);
QString headerIcon(const Json& savCase);
DetailTone headerTone(const QString& status);
// The error lines the header shows (none once resolved).
QStringList errorLines(const Json& savCase, const Json& returnView);
// The amount tile: label and value.
QPair<QString, QString> amountTile(const Json& savCase);
// The items of a parcel: the problem lines, or for a carrier return without
// them the order lines still returnable.
QList<ReturnReceiptItem> _receiptItems(const Json& savCase, const Json& returnView, const QList<Json>& lines);
// The customer's numbers, trimmed, once each, delivery then invoice address, mobile first.
QStringList phoneNumbers(const Json& order);
// "mailto:" and "tel:" links made by parts, so an address cannot add a header.
QUrl mailLink(const QString& address);
QUrl phoneLink(const QString& number);

} // namespace sav_case

// One after-sales case: header, key figures, the return's follow-up, items,
// exchanges, customer and settlement. Pushed over the list or the order.
class SavCasePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SavCasePage(qint64 caseId, std::shared_ptr<WebshopService> service, QWidget* parent = nullptr);

    WebshopLoader* loader() const { return _loader; }
    // True while a writing action of the case runs (the kit's press).
    bool isBusy() const;
    // Replaces the load pane by a new one, which loads the case again.
    void renewReloadKey();
    const Json& caseData() const { return _case; }
    const Json& returnView() const { return _view; }

    // The case's actions for the header bar, as its state allows them.
    QList<DetailAction> _actions(const Json& savCase, const Json& returnView, const QList<Json>& lines);
    QCoro::Task<void> _contact(QUrl link);

    // A write of the case, given the handle of the press or dialog save that runs it.
    using Operation = WriteStep<QCoro::Task<Json>()>;
    struct Solution {
        QString answer;
        QString resolution;
    };
    // One server action of a press; a success reloads the case.
    QCoro::Task<void> _operate(WriteHandle write, Operation operation, QString success);
    // A call on the case's shop platform: the service, the handle, the case and its shop.
    using AdminCall = std::function<QCoro::Task<Json>(const WebshopService&, const WriteHandle&, qint64, WebshopService::Shop)>;
    QCoro::Task<void> _admin(WriteHandle write, Json savCase, AdminCall call, QString success);
    QCoro::Task<bool> _confirm(QString title, QString message);
    // The dialogs send what they ask through the operation made of it, while they stay open.
    QCoro::Task<std::optional<Solution>> _askResolution(QStringList allowed, QString wish, std::function<Operation(Solution)> make);
    QCoro::Task<std::optional<QString>> _askText(QString title, QString label, std::function<Operation(QString)> make);
    QCoro::Task<void> _selectItems(WriteHandle write, Json savCase, Json returnView);
    QCoro::Task<void> _receive(Json savCase, Json returnView, QList<Json> lines);

    static QCoro::Task<Json> _load(std::shared_ptr<WebshopService> service, qint64 caseId);

private:
    QWidget* _content(const Json& loaded);
    void _applyHeaderActions();
    // What the page draws beside the press: the bar, the cancel buttons, the refresh.
    void _drawBusy(bool busy);
    void _fillActions();
    Operation _adminOperation(const Json& savCase, AdminCall call) const;
    QCoro::Task<void> _review(QString decision, QStringList allowed, QString wish, QString title, QString label, QString success);
    QCoro::Task<void> _decide(QStringList allowed, QString wish);
    QCoro::Task<void> _confirmed(WriteHandle write, QString title, QString message, Operation operation, QString success);
    QCoro::Task<void> _openLabel();
    QCoro::Task<void> _openOrder(qint64 orderId);

    qint64 _caseId;
    std::shared_ptr<WebshopService> _service;
    int _reloadKey = 0;
    WebshopLoader* _loader = nullptr;
    Json _case = Json::object();
    Json _view = Json::object();
    QPointer<QWidget> _actionsBox;
};

// The quantity control of the item selection: "−", the value, "+".
class SavStepper : public QWidget {
    Q_OBJECT
public:
    SavStepper(int value, int maximum, std::function<void(int)> changed, QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return _value; }
    QPushButton* minus() const { return _minus; }
    QPushButton* plus() const { return _plus; }

private:
    int _value;
    int _maximum;
    std::function<void(int)> _changed;
    QPushButton* _minus;
    QPushButton* _plus;
    QLabel* _number;
};

// One problem line of a case, with its receipt figures and its photos.
class SavIssueRow : public QWidget {
    Q_OBJECT
public:
    SavIssueRow(const Json& line, std::shared_ptr<WebshopService> service, bool canCancel, std::function<void()> cancel,
                QWidget* parent = nullptr);
};

// One photo of a problem line: a placeholder until its bytes come (or when
// they do not), then the picture cropped to fill; a tap shows it whole.
class SavPhotoTile : public QWidget {
    Q_OBJECT
public:
    SavPhotoTile(std::shared_ptr<WebshopService> service, qint64 lineId, int index, QWidget* parent = nullptr);

    bool hasPicture() const { return !_picture.isNull(); }
    // The picture as decoded, upright (none before it came).
    QImage picture() const { return _picture.toImage(); }
    // Its fetch and decoding have ended, with a picture or without.
    bool settled() const { return _settled; }
    int index() const { return _index; }
    QSize sizeHint() const override { return {kSize, kSize}; }
    void openViewer();

    static constexpr int kSize = 88;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> _fetch(std::shared_ptr<WebshopService> service, qint64 lineId, int index);

    int _index;
    QPixmap _picture;
    bool _settled = false;
};
