#pragma once

#include "core/ui/focus_dialog.h"
#include "core/utils/json.h"
#include "core/utils/typed_number.h"
#include "webshop/services/webshop_service.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class WebshopLoader;

// The stock checks tab: the products found short while preparing, each
// confirmed ("Vérifié") with the real stock counted, or without it.
class WebshopStockChecksPanel : public QWidget {
    Q_OBJECT
public:
    WebshopStockChecksPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                            QWidget* parent = nullptr);

    WebshopLoader* loader() const { return _loader; }
    // "Manquant : … · trouvé en rayon : … · " and the order number.
    static QString subtitleOf(const Json& check);
    // The quantity a confirmation sends, as "Stock réel": a whole number
    // from 0 to kWebshopStockMaximum, empty when nothing was typed; anything
    // else ("2,5", twenty digits) is refused in French, never sent as empty.
    static typed::Reading quantityOf(const QString& text);
    static constexpr qint64 kWebshopStockMaximum = 999'999'999;

private:
    QCoro::Task<void> _confirm(Json check, QPointer<QWidget> card);

    std::shared_ptr<WebshopService> _service;
    WebshopLoader* _loader;
};

// "Stock réel de …": one field of whole numbers (digits only), prefilled
// with what was found; "Valider" sends the text trimmed through send and
// gives it once sent, "Annuler" or a tap outside nothing.
class WebshopStockDialog : public FocusDialog {
    Q_OBJECT
public:
    using Send = WriteStep<QCoro::Task<void>(QString text)>;
    WebshopStockDialog(FocusRoute* route, const QString& productName, const QString& found, Send send);

    static QCoro::Task<std::optional<QString>> ask(QWidget* context, QString productName, QString found, Send send);
    QLineEdit* field() const { return _field; }

private:
    WebshopStockDialog(FocusRoute* route, const QString& productName, const QString& found, Send send, QLineEdit* field);

    QPointer<FocusRoute> _route;
    QLineEdit* _field;
};
