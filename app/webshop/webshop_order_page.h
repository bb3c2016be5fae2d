#pragma once

#include "communication/services/communication_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/widgets/detail_kit.h"
#include "webshop/services/webshop_service.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <memory>
#include <optional>

class WebshopLoader;

// The reading rules of the order page, kept apart so they can be checked.
namespace webshop_order {

// The value written as text and read as a decimal number; 0 when missing or unreadable.
double num(const Json& value);
// num of the value to whole cents (half away from zero), as money.
QString money(const Json& value);
// "dd/MM/yyyy HH:mm" in local time; "" when missing or unreadable.
QString dateTime(const Json& value);
// The lines of an address object joined by line breaks; "" for none.
QString addressText(const Json& address);
// The preparation step the order stands at (0 "À préparer" … 5 "Livrée").
int currentStep(const Json& order);
bool failed(const Json& order);
bool delivered(const Json& order);
// The "Articles préparés" tile: its text and tone.
QString preparedText(const Json& order);
DetailTone preparedTone(const Json& order);
// The totals rows shown: label and amount text, "Total payé" always last.
QList<QPair<QString, QString>> totalsRows(const Json& order);
// The text of an e-mail status word (the word itself when unknown).
QString emailStatusText(const QString& status);
// The six preparation steps (label, icon).
const QList<QPair<QString, QString>>& steps();

} // namespace webshop_order

// One web order as the warehouse follows it, pushed over the orders list.
class WebshopOrderPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WebshopOrderPage(qint64 orderId, std::shared_ptr<WebshopService> service, QWidget* parent = nullptr);

    WebshopLoader* loader() const { return _loader; }
    qint64 orderId() const { return _orderId; }

private:
    QWidget* _content(const Json& order);
    QCoro::Task<void> _openDeliveryNote(Json order);
    QCoro::Task<void> _openCase(qint64 caseId);

    qint64 _orderId;
    std::shared_ptr<WebshopService> _service;
    WebshopLoader* _loader;
};

// One order line: the badge, the name over its details, the counts.
class WebshopOrderLineRow : public QWidget {
    Q_OBJECT
public:
    explicit WebshopOrderLineRow(const Json& line, QWidget* parent = nullptr);
    DetailTone tone() const { return _tone; }

private:
    DetailTone _tone;
};

// The e-mails sent about the order: hidden while there are none, when they
// cannot be read, or before they are.
class WebshopOrderEmailsSection : public QWidget {
    Q_OBJECT
public:
    explicit WebshopOrderEmailsSection(qint64 orderId, QWidget* parent = nullptr);

    const QList<Json>& messages() const { return _messages; }
    bool isLoaded() const { return _loaded; }

private:
    QCoro::Task<void> _load();
    void _show();
    CommunicationService& _communication();

    qint64 _orderId;
    std::optional<CommunicationService> _service;
    QList<Json> _messages;
    bool _loaded = false;
};
