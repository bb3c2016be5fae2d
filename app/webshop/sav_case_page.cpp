/*
 * Shows one SAV case and offers the actions its state allows. renewReloadKey puts a new loader in
 * place; _load fetches the case and, for a return, the return view, and _content stores both in
 * _case and _view and builds the widgets from them. _actions derives the buttons from the status
 * fields. The writes share one press key, so one runs at a time, and after a success the case is
 * loaded again instead of being changed in memory. The functions in sav_case turn words and fields
 * of the case into texts, icons and links and keep no state.
 */
#include "webshop/webshop_parts.h"
#include "webshop/sav_case_page.h"

#include "core/widgets/busy_action.h"
#include "core/utils/checked_number.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/load_pane.h"
#include "webshop/webshop_order_opener.h"
#include "webshop/return_receipt_dialog.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/received_picture.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/dialog_save.h"
#include "core/utils/received_formats.h"
#include "webshop/services/webshop_vocabulary.h"
#include "webshop/webshop_loader.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QTextCursor>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace sav_case {

namespace {

// The case's writing actions, one press of the kit.
const QString kSavAction = QStringLiteral("sav-action");

} // namespace

namespace {

// Trimmed because the comparisons below are exact: a word with a stray space would otherwise fall
// through to the default text.
QString word(const Json& object, const char* key) { return json::text(object, key).trimmed(); }

// A number written as text or as a number: an integer first, else a decimal; 0 otherwise.
double numberOf(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const QString text = json::textOf(value).trimmed();
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return double(whole);
        const double decimal = text.toDouble(&ok);
        if (ok && std::isfinite(decimal))
            return decimal;
    }
    return 0;
}

} // namespace

// Decides whether _load asks for the return view and whether the page shows the return section and
// return actions. A new kind of return has to be added here as well as to originLabel and
// originIcon.
bool isReturnOrigin(const QString& origin)
{
    return origin == QLatin1String("carrier_return") || origin == QLatin1String("withdrawal") || origin == QLatin1String("customer_return");
}

// An unknown or empty origin gets a neutral title, so such a case can still be shown; originIcon
// has a neutral icon for the same purpose.
QString originLabel(const QString& origin)
{
    if (origin == QLatin1String("preparation"))
        return QStringLiteral("Problème en préparation");
    if (origin == QLatin1String("delivery"))
        return QStringLiteral("Produit reçu abîmé");
    if (origin == QLatin1String("carrier_return"))
        return QStringLiteral("Retour à l’expéditeur");
    if (origin == QLatin1String("withdrawal"))
        return QStringLiteral("Rétractation");
    if (origin == QLatin1String("customer_return"))
        return QStringLiteral("Retour client");
    return QStringLiteral("Dossier SAV");
}

QString originIcon(const QString& origin)
{
    if (origin == QLatin1String("preparation"))
        return QStringLiteral("qr_code_scanner");
    if (origin == QLatin1String("delivery"))
        return QStringLiteral("local_shipping");
    if (origin == QLatin1String("carrier_return"))
        return QStringLiteral("keyboard_return");
    if (origin == QLatin1String("withdrawal") || origin == QLatin1String("customer_return"))
        return QStringLiteral("assignment_return");
    return QStringLiteral("support_agent");
}

// An unknown word gives an empty text, unlike typeLabel, which shows the word itself.
QString resolutionLabel(const QString& word)
{
    if (word == QLatin1String("voucher"))
        return QStringLiteral("Bon d’achat");
    if (word == QLatin1String("refund"))
        return QStringLiteral("Remboursement");
    if (word == QLatin1String("replacement"))
        return QStringLiteral("Renvoi d’un colis");
    if (word == QLatin1String("none"))
        return QStringLiteral("Sans suite");
    return {};
}

QString typeLabel(const QString& word)
{
    if (word == QLatin1String("missing"))
        return QStringLiteral("Manquant");
    if (word == QLatin1String("broken"))
        return QStringLiteral("Cassé");
    if (word == QLatin1String("return"))
        return QStringLiteral("Retour");
    if (word == QLatin1String("other"))
        return QStringLiteral("Autre");
    return word;
}

// Takes the whole case because the text may need the provider, the error or the payment date too.
// Without a provider name, "to_refund" reads "À rembourser par la plateforme d’origine". A missing
// or unknown status reads as not asked for yet.
QString _refundStatus(const Json& savCase)
{
    const QString status = word(savCase, "refund_status");
    const QString provider = word(json::at(savCase, "refund_plan"), "provider_label");
    if (status == QLatin1String("awaiting_bank_details"))
        return QStringLiteral("En attente des coordonnées bancaires");
    if (status == QLatin1String("to_pay"))
        return QStringLiteral("Virement à faire");
    if (status == QLatin1String("to_refund"))
        return QStringLiteral("À rembourser par ") + (provider.isEmpty() ? QStringLiteral("la plateforme d’origine") : provider);
    if (status == QLatin1String("processing"))
        return QStringLiteral("Remboursement en cours chez ") + (provider.isEmpty() ? QStringLiteral("la plateforme") : provider);
    if (status == QLatin1String("failed"))
        return QStringLiteral("Échec : ") + json::text(savCase, "refund_error");
    if (status == QLatin1String("paid"))
        return QStringLiteral("Effectué le ") + frenchDateOfIso(json::at(savCase, "refund_paid_at"));
    return QStringLiteral("À demander");
}

// A word not listed here, the empty one included, reads as still to be issued.
QString _creditStatus(const QString& word)
{
    if (word == QLatin1String("issued"))
        return QStringLiteral("Émise");
    if (word == QLatin1String("pending"))
        return QStringLiteral("En attente de la facture Gestion");
    if (word == QLatin1String("failed"))
        return QStringLiteral("Échec, à relancer");
    if (word == QLatin1String("not_needed"))
        return QStringLiteral("Non nécessaire");
    return QStringLiteral("À émettre");
}

QString replacementText(const Json& savCase)
{
    const QString status = word(savCase, "replacement_status");
    if (status == QLatin1String("created"))
        return QStringLiteral("Commande créée");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Échec : ") + json::text(savCase, "replacement_error");
    if (status == QLatin1String("out_of_stock"))
        return QStringLiteral("Rupture de stock");
    return QStringLiteral("À créer");
}

QString contactText(const QString& channel)
{
    if (channel == QLatin1String("phone"))
        return QStringLiteral("Téléphone");
    if (channel == QLatin1String("email"))
        return QStringLiteral("E-mail");
    return QStringLiteral("Pas encore contactée");
}

// The reason label from the server wins over the text derived from the origin, and the order
// number over the external reference.
QString headerTitle(const Json& savCase)
{
    QString title = word(savCase, "reason_label");
    if (title.isEmpty())
        title = originLabel(word(savCase, "origin"));
    const Json& order = json::at(savCase, "order");
    QString reference = word(order, "order_number");
    if (reference.isEmpty())
        reference = word(order, "external_reference");
    return title + QStringLiteral(" · ") + reference;
}

// Tests the same field as headerTitle, so that icon and title agree on whether the case has a
// reason label.
QString headerIcon(const Json& savCase)
{
    return word(savCase, "reason_label").isEmpty() ? originIcon(word(savCase, "origin")) : QStringLiteral("mark_email_unread");
}

// Whatever is not resolved, cancelled or refused counts as needing attention, an unknown status
// included.
DetailTone headerTone(const QString& status)
{
    if (status == QLatin1String("resolved"))
        return DetailTone::success;
    if (status == QLatin1String("cancelled") || status == QLatin1String("refused"))
        return DetailTone::secondary;
    return DetailTone::warning;
}

// A resolved case shows no errors, even if some are still stored in its fields. Otherwise the
// lines follow the fixed order of the keys, and the last one is load_error, which _load writes
// into the view when the return view could not be fetched.
QStringList errorLines(const Json& savCase, const Json& returnView)
{
    if (word(savCase, "status") == QLatin1String("resolved"))
        return {};
    QStringList lines;
    for (const char* key : {"email_error", "settlement_error", "replacement_error", "return_stock_error", "return_label_error"})
        lines << json::text(savCase, key).trimmed();
    lines << json::text(returnView, "load_error").trimmed();
    lines.removeAll(QString());
    return lines;
}

// While a return is awaited the amount is provisional, and zero cents is shown as "Après
// réception" instead of a zero amount. In other states a zero is shown as an amount. A total that
// cannot be read counts as 0.
QPair<QString, QString> amountTile(const Json& savCase)
{
    const Json& total = json::at(json::at(savCase, "amounts"), "total_minor");
    const qint64 cents = json::intOf(total).value_or(0);
    if (isReturnOrigin(word(savCase, "origin")) && word(savCase, "status") == QLatin1String("awaiting_return"))
        return {QStringLiteral("Montant à confirmer"), cents == 0 ? QStringLiteral("Après réception") : figures::amount(cents)};
    return {QStringLiteral("Montant dû"), figures::amount(cents)};
}

// Picks one of two sources. The lines of the case are used unless it is a carrier return without
// lines; then the order's own lines stand in, limited to those with an available quantity. The
// identifiers are issue ids in the first case and order line ids in the second, and _receive tells
// the dialog which by the same test, so the two conditions have to change together.
QList<ReturnReceiptItem> _receiptItems(const Json& savCase, const Json& returnView, const QList<Json>& lines)
{
    QList<ReturnReceiptItem> items;
    if (word(savCase, "origin") != QLatin1String("carrier_return") || !lines.isEmpty()) {
        for (const Json& line : lines) {
            QString name = json::text(line, "product_name");
            if (name.trimmed().isEmpty())
                name = QStringLiteral("Article");
            // Quantities are counted in whole pieces: a quantity of "2" or 2.0 becomes 2, and one
            // that cannot be converted becomes 0.
            items.append({json::textOf(json::at(line, "id")), name, checked::truncated(numberOf(json::at(line, "quantity"))).value_or(0)});
        }
        return items;
    }
    const Json& available = json::at(returnView, "returnAvailable");
    const Json& orderLines = json::at(json::at(json::at(returnView, "case"), "order"), "lines");
    // Without an order in the view, for instance after a failed load, the list is empty and the
    // page offers no receipt.
    if (!orderLines.is_array())
        return items;
    for (const Json& line : orderLines) {
        if (!line.is_object() || json::isTrue(line, "picking_excluded"))
            continue;
        const QString id = json::textOf(json::at(line, "id"));
        // The available quantities are looked up by the order line's id written as text. A missing
        // table or entry counts as 0, which drops the line.
        const double quantity = available.is_object() ? numberOf(json::at(available, id.toUtf8().constData())) : 0;
        if (!(quantity > 0))
            continue;
        QString name = json::text(line, "name");
        if (name.trimmed().isEmpty())
            name = QStringLiteral("Article");
        items.append({id, name, checked::truncated(quantity).value_or(0)});
    }
    return items;
}

// The delivery address comes before the invoice address and the mobile number before the other
// one, so the likeliest number stands first. Two entries count as the same when their trimmed
// texts are equal.
QStringList phoneNumbers(const Json& order)
{
    QStringList numbers;
    for (const char* address : {"delivery_address", "invoice_address"})
        for (const char* key : {"phone_mobile", "phone"}) {
            const QString number = json::text(json::at(order, address), key).trimmed();
            if (!number.isEmpty() && !numbers.contains(number))
                numbers << number;
        }
    return numbers;
}

// DecodedMode also takes a percent sign literally: it is encoded in the link and not read as the
// start of an escape.
QUrl mailLink(const QString& address)
{
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // The whole address is the path: a "?" or "&" in it stays in the path.
    link.setPath(address.trimmed(), QUrl::DecodedMode);
    return link;
}

// Keeps plus signs and the digits 0 to 9, so "012/34 56" becomes "0123456". isDigit alone also
// accepts the digits of other scripts; the test against 128 leaves those out.
QUrl phoneLink(const QString& number)
{
    QString kept;
    for (const QChar c : number)
        if (c.isDigit() && c.unicode() < 128)
            kept += c;
        else if (c == QLatin1Char('+'))
            kept += c;
    QUrl link;
    link.setScheme(QStringLiteral("tel"));
    link.setPath(kept, QUrl::DecodedMode);
    return link;
}

} // namespace sav_case

namespace {

using namespace sav_case;

// A free coroutine whose parameters are copied into its own frame, so the service stays alive
// until the write ends, even if the page is gone. A lambda that was itself a coroutine would lose
// its captures as soon as the lambda object was destroyed.
QCoro::Task<void> savReceiveReturn(WriteHandle write, std::shared_ptr<WebshopService> service, qint64 id, Json body)
{
    co_await service->receiveReturn(write, id, std::move(body));
}

QLabel* savTextLabel(const QString& text, const char* key = nullptr, const QString& role = {})
{
    QLabel* label = plainLabel(text, nullptr, key);
    if (!role.isEmpty())
        TiskrelTheme::setTextRole(label, role);
    return label;
}

// A null or blank value gives an empty text and is not passed on to the date formatter.
QString savDateOrEmpty(const Json& savCase, const char* key)
{
    const Json& value = json::at(savCase, key);
    return value.is_null() || json::textOf(value).trimmed().isEmpty() ? QString() : frenchDateOfIso(value);
}

QPushButton* savLinkButton(const QString& icon, const QString& text, const char* key)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

// The stretch takes the spare width, so the button stays as wide as its text instead of filling
// the row.
QWidget* savLeftAligned(QWidget* widget)
{
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(widget);
    line->addStretch(1);
    return box;
}

// Bounds the size of a decoded photo. The tile and the viewer share that one picture, so this is
// also the finest detail zooming can reveal.
const ReceivedPictureCaps kSavPhotoCaps{.longestSide = 2560};

// Holds its own reference to the service while the bytes are on their way, so the tile does not
// have to outlive the request.
QCoro::Task<QByteArray> webshopPhotoOf(std::shared_ptr<WebshopService> service, qint64 lineId, int index)
{
    co_return co_await service->photo(lineId, index);
}

// The whole picture, zoomed with the wheel and panned by dragging.
class SavPhotoView : public QGraphicsView {
public:
    // The view is the parent of the scene and the scene owns the picture's item, so both go away
    // with the view.
    explicit SavPhotoView(const QPixmap& picture)
    {
        setObjectName(QStringLiteral("webshop-sav-photo-view"));
        auto* scene = new QGraphicsScene(this);
        scene->addPixmap(picture)->setTransformationMode(Qt::SmoothTransformation);
        setScene(scene);
        setDragMode(QGraphicsView::ScrollHandDrag);
        // Zooming keeps the point under the pointer in place, so the user can zoom towards a
        // detail.
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setFrameShape(QFrame::NoFrame);
        setMinimumSize(320, 320);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // 1.25 and 0.8 are inverse factors, so one step in and one step out lead back to the same
        // size. m11 is the present scale, and a step that would leave the range 0.1 to 8 is not
        // taken: from 7, a step in would give 8.75 and is ignored.
        const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
        const double next = transform().m11() * factor;
        if (next >= 0.1 && next <= 8)
            scale(factor, factor);
        // Accepted even when the scale stays as it is, so that the wheel does not go on to scroll
        // something behind the view.
        event->accept();
    }
    void showEvent(QShowEvent* event) override
    {
        QGraphicsView::showEvent(event);
        // Fitting needs the real size of the viewport, which the constructor does not have yet. It
        // also resets the zoom each time the view is shown.
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    }
};

} // namespace

// The press listener is set up before the first load, so a change of the busy state reaches
// _drawBusy from the start. renewReloadKey then creates the first pane.
SavCasePage::SavCasePage(qint64 caseId, std::shared_ptr<WebshopService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Dossier SAV"), nullptr, parent), _caseId(caseId), _service(std::move(service))
{
    setObjectName(QStringLiteral("webshop-sav-case-page"));
    setIcon(QStringLiteral("support_agent"));
    // The bar, the cancel buttons and the refresh follow the page's press.
    onPressRunning(this, kSavAction, this, [this](bool busy) { _drawBusy(busy); });
    _applyHeaderActions();
    renewReloadKey();
}

bool SavCasePage::isBusy() const { return isPressRunning(this, kSavAction); }

// The enabled state is a copy taken at this moment, so the action has to be built again at each
// change of the busy state; _drawBusy does that.
void SavCasePage::_applyHeaderActions()
{
    TiskrelHeaderAction refresh;
    refresh.key = QStringLiteral("webshop-sav-refresh");
    refresh.icon = QStringLiteral("refresh");
    refresh.tooltip = QStringLiteral("Actualiser le dossier");
    refresh.enabled = !isBusy();
    refresh.onPressed = [this] {
        // Tested again at the click, since a write may have begun after the action was drawn.
        // Reading during a write could show the case as it was before it.
        if (!isBusy())
            renewReloadKey();
    };
    setActions({refresh});
}

// Runs when a press starts and when it ends. Before the first answer there is no content, and only
// the header action changes.
void SavCasePage::_drawBusy(bool busy)
{
    _applyHeaderActions();
    // The bar shows and the cancel buttons hide while a write runs; the view
    // (and its photos) stays, and the writing actions are held by the press.
    if (QWidget* content = _loader ? _loader->content() : nullptr) {
        // The widgets are found by object name, so these names have to match the ones set in
        // _content and SavIssueRow.
        for (QWidget* bar : content->findChildren<QWidget*>(QStringLiteral("webshop-sav-busy")))
            bar->setVisible(busy);
        for (QWidget* undo : content->findChildren<QWidget*>(QStringLiteral("webshop-sav-issue-cancel")))
            undo->setVisible(!busy);
    }
}

// Draws from _case, _view and _actionsBox, so these have to be set before the call, as _content
// does.
void SavCasePage::_fillActions()
{
    QWidget* box = _actionsBox;
    if (!box)
        return;
    // Later: the button being clicked may be the one that set the flag.
    for (QWidget* old : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // deleteLater removes the widget only when control is back in the event loop; without
        // hiding it, the old buttons would stand next to the new ones until then.
        old->hide();
        old->deleteLater();
    }
    const QList<DetailAction> actions = _actions(_case, _view, json::objectsAt(_case, "issues"));
    box->setVisible(!actions.isEmpty());
    if (actions.isEmpty())
        return;
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    // A faint line in either scheme.
    rule->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 90);"));
    box->layout()->addWidget(rule);
    auto* bar = new DetailActionBar(actions);
    bar->setObjectName(QStringLiteral("webshop-sav-action-bar"));
    box->layout()->addWidget(bar);
    // Shown at once, not on the layout's next turn.
    rule->setVisible(true);
    bar->setVisible(true);
}

// Loading again means a new loader with a new name, such as sav-12-1 followed by sav-12-2, and not
// a repeated request in the old one. The load callback copies the service and the id and does not
// need the page; the content callback does.
void SavCasePage::renewReloadKey()
{
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _caseId;
    // A new identity: the dropped pane's answer is never drawn.
    auto* loader = new WebshopLoader(
        QStringLiteral("sav-%1-%2").arg(id).arg(++_reloadKey), [service, id] { return _load(service, id); },
        [this](const Json& loaded, WebshopLoader*) { return _content(loaded); });
    _loader = loader;
    setBody(loader);
    // While the page is hidden, as it is during its constructor, the loader is put in place
    // without its load being started here.
    if (isVisible())
        launch(loader, loader->_reload());
}

// The case comes first because its origin decides whether a second request is needed and its
// integration_id goes into that request. A failure of the first request fails the whole load. A
// failure of the second ends up as load_error in the view, so the case still opens and errorLines
// shows what went wrong.
QCoro::Task<Json> SavCasePage::_load(std::shared_ptr<WebshopService> service, qint64 caseId)
{
    Json savCase = co_await service->savCase(caseId);
    Json view = Json::object();
    if (isReturnOrigin(json::text(savCase, "origin").trimmed())) {
        try {
            const Json answer = co_await service->returnView(caseId, json::intOf(json::at(savCase, "integration_id")));
            const Json& data = json::at(answer, "data");
            // An answer without a data object is thrown into the handler below and so treated like
            // a failed request.
            if (!data.is_object())
                throw Exception(QStringLiteral("Réponse inattendue du serveur."));
            view = data;
        } catch (const Cancelled&) {
            // A cancelled load is no error to show. It is passed on before the general handler can
            // turn it into a load_error text.
            throw;
        } catch (const std::exception& error) {
            view = Json{{"load_error", json::str(settingsError(error))}};
        }
    }
    co_return Json{{"case", savCase}, {"view", view}};
}

// Works as a table of conditions on status, origin and refund_status; the blocks are independent,
// so several can add their buttons, in the order written. The handlers copy the case, the view and
// the lines, because they run after this method has returned and a later load may have replaced
// _case and _view by then.
QList<DetailAction> SavCasePage::_actions(const Json& savCase, const Json& returnView, const QList<Json>& lines)
{
    const Json& c = savCase;
    const QString status = json::text(c, "status").trimmed();
    const QString origin = json::text(c, "origin").trimmed();
    const bool returnOrigin = isReturnOrigin(origin);
    // Cancelled lines do not count: a return whose lines are all cancelled is treated as one whose
    // articles still have to be chosen.
    QList<Json> active;
    for (const Json& line : lines)
        if (json::text(line, "status").trimmed() != QLatin1String("cancelled"))
            active << line;
    const QString refund = json::text(c, "refund_status").trimmed();
    const QString wish = json::text(c, "requested_resolution").trimmed();
    const bool canRefund = json::isTrue(c, "can_refund");
    const bool hasLabel = !json::at(c, "return_label").is_null();
    const QString amount = figures::amount(json::at(json::at(c, "amounts"), "total_minor"));
    const Json view = returnView;
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _caseId;
    QList<DetailAction> actions;
    // A writing action is the page's one press of the kit: one at a time,
    // and after an unknown outcome the case is read again before any is
    // offered (a refund asked all the same shows as asked).
    const AfterUnknown readAgain = AfterUnknown::reloadStarted([this] { renewReloadKey(); });
    // Turns a handler into a writing action. The plain callback stays empty, since the press runs
    // the handler, and the shared owner and key make one running write hold the others. Actions
    // that merely open something skip this helper and go into the list directly.
    auto add = [&](QString label, QString icon, PressHandler run, bool primary, bool inMenu = false, bool destructive = false) {
        DetailAction action{std::move(label), std::move(icon), {}, primary, inMenu, destructive};
        action.press = PressWrite{std::move(run), readAgain};
        action.pressOwner = this;
        action.pressKey = kSavAction;
        actions << std::move(action);
    };
    const auto start = [this](QCoro::Task<void> task) { launch(this, std::move(task)); };

    if (status == QLatin1String("submitted")) {
        // Accepting, asking for more photos and refusing share _review. The first argument tells
        // it which dialog to open and which decision to send.
        add(QStringLiteral("Accepter"), QStringLiteral("check"), [=, this] {
            return _review(QStringLiteral("accept"), {QStringLiteral("replacement"), QStringLiteral("voucher"), QStringLiteral("refund")}, wish,
                          {}, {}, QStringLiteral("Réclamation acceptée."));
        }, true);
        add(QStringLiteral("Redemander des photos"), QStringLiteral("photo_camera"), [=, this] {
            return _review(QStringLiteral("more"), {}, {}, QStringLiteral("Redemander des photos"), QStringLiteral("Ce qu’il manque"),
                          QStringLiteral("Formulaire renvoyé à la cliente."));
        }, false);
        add(QStringLiteral("Refuser"), QStringLiteral("close"), [=, this] {
            return _review(QStringLiteral("refuse"), {}, {}, QStringLiteral("Refuser la réclamation"), QStringLiteral("Motif envoyé à la cliente"),
                          QStringLiteral("Réclamation refusée."));
        }, false, true, true);
    }
    const bool formOrReturn = status == QLatin1String("awaiting_form") || status == QLatin1String("awaiting_return");
    // Offered until a line exists. A carrier return is left out, since _receiptItems takes its
    // articles from the order instead.
    if (returnOrigin && origin != QLatin1String("carrier_return") && formOrReturn && active.isEmpty())
        add(QStringLiteral("Choisir les articles"), QStringLiteral("checklist"), [=, this](WriteHandle write) { return _selectItems(write, c, view); }, true);
    // Uses the same list as _receive will, so the button is missing when the dialog would have no
    // article to show.
    if (returnOrigin && status == QLatin1String("awaiting_return") && !_receiptItems(c, view, active).isEmpty())
        add(QStringLiteral("Réceptionner le retour"), QStringLiteral("inbox"), [=, this] { return _receive(c, view, active); }, true);
    if (returnOrigin && formOrReturn)
        add(QStringLiteral("Annuler le retour"), QStringLiteral("block"), [=, this](WriteHandle write) {
            return _confirmed(write, QStringLiteral("Annuler le retour ?"), QStringLiteral("Le dossier sera annulé."),
                              _adminOperation(c, &WebshopService::cancelReturn), QStringLiteral("Retour annulé."));
        }, false, true, true);
    if (returnOrigin && status == QLatin1String("awaiting_form"))
        add(QStringLiteral("Envoyer le formulaire de rétractation"), QStringLiteral("outgoing_mail"),
            [=, this](WriteHandle write) { return _admin(write, c, &WebshopService::sendWithdrawalForm, QStringLiteral("Formulaire de rétractation envoyé.")); }, false);
    // A label needs articles that have been chosen, and the button goes away once the case has
    // one, replaced by the action that opens it.
    if (returnOrigin && status == QLatin1String("awaiting_return") && !active.isEmpty() && !hasLabel)
        add(QStringLiteral("Créer l’étiquette de retour"), QStringLiteral("local_shipping"),
            [=, this](WriteHandle write) { return _admin(write, c, &WebshopService::createReturnLabel, QStringLiteral("Étiquette de retour créée.")); }, false);
    // Reads and writes nothing to the case, so it bypasses the press and stays usable while a
    // write runs.
    if (hasLabel)
        actions << DetailAction{QStringLiteral("Voir l’étiquette de retour"), QStringLiteral("picture_as_pdf"), [=, this] { return _openLabel(); }};
    if (status == QLatin1String("open") || status == QLatin1String("awaiting_customer")) {
        // A withdrawal can end in a refund and nothing else; _askResolution shows exactly the
        // words given here.
        const QStringList allowed = origin == QLatin1String("withdrawal")
                                        ? QStringList{QStringLiteral("refund")}
                                        : QStringList{QStringLiteral("refund"), QStringLiteral("voucher"), QStringLiteral("replacement"), QStringLiteral("none")};
        add(QStringLiteral("Action à mener"), QStringLiteral("check"), [=, this] { return _decide(allowed, wish); }, true);
    }
    // Needs the server's permission, a decided case, a refund as its resolution and a refund that
    // is waiting or has failed. After a failure the label turns into a retry, but the call stays
    // the same.
    if (canRefund && status == QLatin1String("decided") && json::text(c, "resolution").trimmed() == QLatin1String("refund") &&
        (refund == QLatin1String("to_refund") || refund == QLatin1String("failed"))) {
        const QString provider = json::text(json::at(c, "refund_plan"), "provider_label").trimmed();
        const QString label = refund == QLatin1String("failed")
                                  ? QStringLiteral("Réessayer le remboursement")
                                  : QStringLiteral("Rembourser par ") + (provider.isEmpty() ? QStringLiteral("la plateforme") : provider);
        const QString message = QStringLiteral("Rembourser ") + amount + QStringLiteral(" par ") +
                                (provider.isEmpty() ? QStringLiteral("la plateforme d’origine") : provider) +
                                QStringLiteral(" ? La note de crédit est déjà émise.");
        add(label, QStringLiteral("payments"), [=, this](WriteHandle write) {
            Operation op = [service, id](WriteHandle handle) { return service->platformRefund(handle, id); };
            return _confirmed(write, QStringLiteral("Rembourser ?"), message, op, QStringLiteral("Remboursement lancé par la plateforme."));
        }, true);
    }
    // After a failed platform refund this stands beside the retry as the other way out; it sits in
    // the menu and leaves the retry as the main button.
    if (canRefund && refund == QLatin1String("failed"))
        add(QStringLiteral("Passer au virement"), QStringLiteral("account_balance"), [=, this](WriteHandle write) {
            Operation op = [service, id](WriteHandle handle) { return service->refundByBankTransfer(handle, id); };
            return _confirmed(write, QStringLiteral("Passer au virement ?"),
                              QStringLiteral("La plateforme ne sera plus utilisée pour ce dossier ; la cliente recevra la demande de compte bancaire."), op,
                              QStringLiteral("Demande de compte bancaire envoyée."));
        }, false, true);
    if (status == QLatin1String("decided") && refund == QLatin1String("to_pay"))
        add(QStringLiteral("Virement effectué"), QStringLiteral("euro"), [=, this](WriteHandle write) {
            Operation op = [service, id](WriteHandle handle) { return service->refundPaid(handle, id); };
            return _confirmed(write, QStringLiteral("Virement effectué ?"), QStringLiteral("Confirmez que le virement de ") + amount + QStringLiteral(" a été effectué."),
                              op, QStringLiteral("Virement marqué comme effectué."));
        }, true);
    // The label follows what failed, but both versions call settle, which is given nothing but the
    // case id.
    if (status == QLatin1String("decided"))
        add(json::text(c, "replacement_status").trimmed() == QLatin1String("failed") ? QStringLiteral("Relancer le remplacement")
                                                                                   : QStringLiteral("Relancer le règlement"),
            QStringLiteral("refresh"), [=, this](WriteHandle write) {
                Operation op = [service, id](WriteHandle handle) { return service->settle(handle, id); };
                return _operate(write, op, QStringLiteral("Règlement relancé."));
            }, false);
    if (refund == QLatin1String("awaiting_bank_details"))
        add(QStringLiteral("Redemander les coordonnées bancaires"), QStringLiteral("account_balance"),
            [=, this](WriteHandle write) { return _admin(write, c, &WebshopService::askBankDetailsAgain, QStringLiteral("Demande de coordonnées bancaires envoyée.")); }, false);
    if (status == QLatin1String("awaiting_form") || status == QLatin1String("open") || status == QLatin1String("awaiting_customer"))
        add(QStringLiteral("Renvoyer l’e-mail"), QStringLiteral("forward_to_inbox"), [=, this](WriteHandle write) {
            Operation op = [service, id](WriteHandle handle) { return service->resendEmail(handle, id); };
            return _operate(write, op, QStringLiteral("E-mail renvoyé."));
        }, false, true);
    // Without a readable order id the action is left out, so the handler can use the value without
    // testing it again.
    if (const std::optional<qint64> orderId = json::intOf(json::at(c, "order_id")))
        actions << DetailAction{QStringLiteral("Ouvrir la commande"), QStringLiteral("shopping_bag"),
                                [=, this] { return _openOrder(*orderId); }, false, true};
    return actions;
}

namespace {

// An empty operation completes without sending. _askText relies on this to let its dialog close
// when nothing was typed.
QCoro::Task<void> savSend(WriteHandle write, SavCasePage::Operation operation)
{
    if (operation)
        (void)co_await operation(write);
}

} // namespace

// A failure goes on to the press, which tells it and, for an unknown
// outcome, reads the case again.
QCoro::Task<void> SavCasePage::_operate(WriteHandle write, Operation operation, QString success)
{
    // If the write throws, the lines below do not run, so the success message and the reload
    // follow a completed write and nothing else.
    co_await guarded(this, operation(write));
    showSnackBar(this, success);
    renewReloadKey();
}

// Binds the call to copies of the service, the case id and the shop. The operation can therefore
// run later, after a confirmation, without reading the page or the case again.
SavCasePage::Operation SavCasePage::_adminOperation(const Json& savCase, AdminCall call) const
{
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 caseId = _caseId;
    const WebshopService::Shop shop = json::intOf(json::at(savCase, "integration_id"));
    return [service, call, caseId, shop](WriteHandle write) { return call(*service, write, caseId, shop); };
}

QCoro::Task<void> SavCasePage::_admin(WriteHandle write, Json savCase, AdminCall call, QString success)
{
    Operation op = _adminOperation(savCase, std::move(call));
    co_await _operate(write, std::move(op), std::move(success));
}

QCoro::Task<bool> SavCasePage::_confirm(QString title, QString message)
{
    co_return co_await guarded(this, tiskrelConfirm(this, std::move(title), std::move(message)));
}

// The question is asked inside the press that is already running, so the page's other writes are
// held while it is open. Answering no ends the press without a write, a message or a reload.
QCoro::Task<void> SavCasePage::_confirmed(WriteHandle write, QString title, QString message, Operation operation, QString success)
{
    const bool yes = co_await _confirm(std::move(title), std::move(message));
    if (!yes)
        co_return;
    co_await _operate(write, std::move(operation), std::move(success));
}

// Takes no write handle, as the dialog it opens makes the write in its own save step; this method
// learns afterwards whether something was sent. "accept" uses the allowed words and the wish, the
// other decisions use the title and the label, and callers pass empty values for the rest.
QCoro::Task<void> SavCasePage::_review(QString decision, QStringList allowed, QString wish, QString title, QString label, QString success)
{
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _caseId;
    bool sent = false;
    if (decision == QLatin1String("accept")) {
        std::function<Operation(Solution)> make = [service, id](Solution chosen) -> Operation {
            return [service, id, chosen](WriteHandle write) {
                // review takes the answer before the resolution, while decide takes them the other
                // way round. Both can be plain texts, so a swap might well compile unnoticed.
                return service->review(write, id, QStringLiteral("accept"), chosen.answer, chosen.resolution);
            };
        };
        sent = (co_await _askResolution(allowed, wish, std::move(make))).has_value();
    } else {
        std::function<Operation(QString)> make = [service, id, decision](QString message) -> Operation {
            return [service, id, decision, message](WriteHandle write) { return service->review(write, id, decision, message); };
        };
        const std::optional<QString> text = co_await _askText(title, label, std::move(make));
        // A dialog that was cancelled or sent empty counts as not sent, so no success is announced
        // and the case is not loaded again.
        sent = text && !text->isEmpty();
    }
    if (!sent)
        co_return;
    showSnackBar(this, success);
    renewReloadKey();
}

QCoro::Task<void> SavCasePage::_decide(QStringList allowed, QString wish)
{
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _caseId;
    std::function<Operation(Solution)> make = [service, id](Solution chosen) -> Operation {
        return [service, id, chosen](WriteHandle write) { return service->decide(write, id, chosen.resolution, chosen.answer); };
    };
    const std::optional<Solution> solution = co_await _askResolution(allowed, wish, std::move(make));
    // Without a solution nothing was written and the page stays as it is.
    if (!solution)
        co_return;
    showSnackBar(this, QStringLiteral("Solution enregistrée."));
    renewReloadKey();
}

namespace {

constexpr int kAnswerLimit = 2000;

// A line the item selection offers.
struct SavItemCandidate {
    QString id;
    QString name;
    // The quantity as text, for display, while maximum is the whole number the stepper may reach.
    // An available quantity of 2.5 is shown as 2.5 and gives a maximum of 2.
    QString available;
    int maximum;
};

// Shortens the text after each change, which covers typing and pasting alike. The cut emits
// textChanged once more, but the text is then at the limit and the handler returns at once.
void capText(QPlainTextEdit* field, int limit)
{
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, limit] {
        const QString text = field->toPlainText();
        if (text.size() <= limit)
            return;
        QTextCursor cursor = field->textCursor();
        const int position = std::min<int>(cursor.position(), limit);
        // Replaces the whole document, which moves the cursor to the start and clears the undo
        // history. The cursor is therefore put back, at the limit if it stood beyond it.
        field->setPlainText(text.left(limit));
        cursor = field->textCursor();
        cursor.setPosition(position);
        field->setTextCursor(cursor);
    });
}

// The field has no label beside it, so the text serves as placeholder and accessible name. Its
// height runs from minLines to maxLines plus 16 pixels; beyond that it scrolls.
QPlainTextEdit* savTextField(const QString& label, const char* key, int minLines, int maxLines)
{
    auto* field = new QPlainTextEdit;
    field->setObjectName(QString::fromLatin1(key));
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    const int lineHeight = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(lineHeight * minLines + 16);
    field->setMaximumHeight(lineHeight * maxLines + 16);
    return field;
}

// The last text belongs to "none" and also serves any word that is not listed here.
QString solutionSubtitle(const QString& word)
{
    if (word == QLatin1String("refund"))
        return QStringLiteral("Note de crédit puis remboursement par la plateforme d’origine, ou virement.");
    if (word == QLatin1String("voucher"))
        return QStringLiteral("Note de crédit et bon d’achat envoyé par e-mail.");
    if (word == QLatin1String("replacement"))
        return QStringLiteral("Commande de remplacement à préparer, étiquette comprise.");
    return QStringLiteral("Rien à compenser : le dossier garde la trace de l’échange.");
}

} // namespace

// Gives back the chosen solution once its write has been made, or nothing when the dialog is
// closed without one. make turns the choice into the write, which lets _review and _decide share
// the dialog while calling different methods of the service.
QCoro::Task<std::optional<SavCasePage::Solution>> SavCasePage::_askResolution(QStringList allowed, QString wish,
                                                                              std::function<Operation(Solution)> make)
{
    // A wish that is not allowed is dropped: if a withdrawal allows just "refund" and the wish is
    // "voucher", nothing is preselected and the confirm button starts disabled.
    const QString preselected = allowed.contains(wish) ? wish : QString();
    FocusRoute::Builder builder = [allowed, preselected, make](FocusRoute* route) -> QWidget* {
        QPointer<FocusRoute> guard(route);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* group = new QButtonGroup(body);
        auto* confirm = new QPushButton(QStringLiteral("Confirmer la solution"));
        confirm->setObjectName(QStringLiteral("webshop-sav-solution-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        confirm->setEnabled(!preselected.isEmpty());
        for (const QString& word : allowed) {
            QString title = word == QLatin1String("refund") ? QStringLiteral("Remboursement et note de crédit") : resolutionLabel(word);
            if (word == preselected)
                title += QStringLiteral(" (souhait de la cliente)");
            auto* radio = new QRadioButton(title);
            radio->setObjectName(QStringLiteral("webshop-sav-solution-") + word);
            // The word travels on the radio button itself, so the confirm handler needs neither
            // its position nor its title, to which a remark about the wish may have been added.
            radio->setProperty("tkWord", word);
            radio->setChecked(word == preselected);
            group->addButton(radio);
            column->addWidget(radio);
            QLabel* subtitle = plainLabel(solutionSubtitle(word), nullptr, "webshop-sav-solution-subtitle");
            subtitle->setWordWrap(true);
            subtitle->setContentsMargins(26, 0, 0, 6);
            TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
            column->addWidget(subtitle);
        }
        // Enabling is enough: the group is exclusive, so once a radio button is checked the user
        // can switch to another but not back to none.
        QObject::connect(group, &QButtonGroup::buttonToggled, confirm, [confirm] { confirm->setEnabled(true); });
        QPlainTextEdit* answer = savTextField(QStringLiteral("Réponse ou remarque (facultatif)"), "webshop-sav-solution-answer", 2, 4);
        capText(answer, kAnswerLimit);
        column->addWidget(answer);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("webshop-sav-solution-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        // The group and the answer field belong to the body, which is also the context of this
        // connection; the handler is disconnected when they go.
        QObject::connect(confirm, &QPushButton::clicked, body, [body, group, answer, make] {
            QAbstractButton* checked = group->checkedButton();
            if (!checked)
                return;
            const Solution chosen{answer->toPlainText().trimmed(), checked->property("tkWord").toString()};
            // make runs here, at the click, with the choice already copied. Text typed afterwards
            // does not change what is sent.
            WriteStep<QCoro::Task<void>()> write = [operation = make(chosen)](WriteHandle handle) { return savSend(handle, operation); };
            launch(body, dialogSaveThenClose(body, chosen, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a refund or a reply asked of the shop cannot be looked up; the case reads again once the dialog closes")}));
        });
        return new FocusDialog(QStringLiteral("Choisir une solution"), body, {cancel, confirm});
    };
    co_return co_await guarded(this, showFocusDialog<Solution>(this, std::move(builder)));
}

// Gives back the text that was sent, or nothing when the dialog was cancelled or the text was
// blank.
QCoro::Task<std::optional<QString>> SavCasePage::_askText(QString title, QString label, std::function<Operation(QString)> make)
{
    FocusRoute::Builder builder = [title, label, make](FocusRoute* route) -> QWidget* {
        QPointer<FocusRoute> guard(route);
        QPlainTextEdit* field = savTextField(label, "webshop-sav-text-field", 2, 5);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("webshop-sav-text-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* send = new QPushButton(QStringLiteral("Envoyer"));
        send->setObjectName(QStringLiteral("webshop-sav-text-send"));
        TiskrelTheme::setVariant(send, QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(send, &QPushButton::clicked, field, [field, make] {
            const QString text = field->toPlainText().trimmed();
            // Nothing typed: nothing sent.
            WriteStep<QCoro::Task<void>()> write = [operation = text.isEmpty() ? SavCasePage::Operation() : make(text)](WriteHandle handle) {
                return savSend(handle, operation);
            };
            launch(field, dialogSaveThenClose(field, text, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a message sent cannot be looked up; the case reads again once the dialog closes")}));
        });
        return new FocusDialog(title, field, {cancel, send});
    };
    const std::optional<QString> text = co_await guarded(this, showFocusDialog<QString>(this, std::move(builder)));
    // A blank text still closes the dialog with an empty result; here it becomes the same answer
    // as a cancel, so callers have one case to handle.
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return text;
}

// Offers the order lines that can still come back, lets the user count them, then sends the counts
// through _admin. It runs inside the page's press from the start, so other writes are held while
// the dialog is open.
QCoro::Task<void> SavCasePage::_selectItems(WriteHandle write, Json savCase, Json returnView)
{
    QList<SavItemCandidate> candidates;
    const Json& available = json::at(returnView, "returnAvailable");
    for (const Json& line : json::objectsAt(json::at(json::at(returnView, "case"), "order"), "lines")) {
        if (json::isTrue(line, "picking_excluded"))
            continue;
        const QString id = json::textOf(json::at(line, "id"));
        const Json& quantity = json::at(available, id.toStdString().c_str());
        const double amount = json::doubleOf(quantity).value_or(0);
        // Written as a negation so that a value that is not a number is dropped too, which a test
        // for <= 0 would let through.
        if (!(amount > 0))
            continue;
        // Limited to a million before the cast, because converting a double that does not fit into
        // an int is undefined behaviour.
        candidates << SavItemCandidate{id, json::text(line, "name"), json::textOf(quantity), int(std::min(amount, 1e6))};
    }
    if (candidates.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun article ne peut encore être retourné."));
        co_return;
    }
    FocusRoute::Builder builder = [candidates](FocusRoute* route) -> QWidget* {
        QPointer<FocusRoute> guard(route);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* save = new QPushButton(QStringLiteral("Enregistrer"));
        save->setObjectName(QStringLiteral("webshop-sav-items-save"));
        TiskrelTheme::setVariant(save, QStringLiteral("filled"));
        save->setEnabled(false);
        // Shared by the handlers of the steppers and of the save button, which run after this
        // builder has returned; a plain local list would be gone by then.
        auto counts = std::make_shared<QList<QPair<QString, int>>>();
        for (const SavItemCandidate& candidate : candidates) {
            const int index = int(counts->size());
            counts->append({candidate.id, 0});
            auto* row = new QHBoxLayout;
            QLabel* name = plainLabel(candidate.name, nullptr, "webshop-sav-items-name");
            name->setWordWrap(true);
            QLabel* limit = plainLabel(QStringLiteral("Jusqu’à ") + candidate.available, nullptr, "webshop-sav-items-limit");
            TiskrelTheme::setTextRole(limit, QStringLiteral("secondary"));
            row->addWidget(webshop::columnOf({name, limit}, 2), 1);
            // Gets an empty callback, as its value has to pass through the handlers connected
            // below, which keep counts and the save button in step with it.
            auto* stepper = new SavStepper(0, candidate.maximum, {});
            stepper->setObjectName(QStringLiteral("webshop-sav-items-stepper-") + candidate.id);
            QPointer<SavStepper> self(stepper);
            stepper->setProperty("tkIndex", index);
            row->addWidget(stepper);
            column->addLayout(row);
            // The owner keeps the count and redraws.
            auto changed = [counts, index, self, save](int value) {
                (*counts)[index].second = value;
                if (self)
                    self->setValue(value);
                // Saving needs at least one article: with counts of 0, 2 and 0 the button is on,
                // and it goes off again when the 2 is brought back to 0.
                bool any = false;
                for (const auto& entry : *counts)
                    any = any || entry.second > 0;
                save->setEnabled(any);
            };
            // No range check here: SavStepper disables minus at 0 and plus at its maximum, and a
            // disabled button emits no clicks.
            QObject::connect(stepper->minus(), &QPushButton::clicked, stepper, [self, changed] {
                if (self)
                    changed(self->value() - 1);
            });
            QObject::connect(stepper->plus(), &QPushButton::clicked, stepper, [self, changed] {
                if (self)
                    changed(self->value() + 1);
            });
        }
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("webshop-sav-items-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(save, &QPushButton::clicked, save, [guard, counts] {
            // Holds an entry for each line offered, zeros included, under the order line's id.
            Json items = Json::object();
            for (const auto& entry : *counts)
                items[entry.first.toStdString()] = entry.second;
            // The dialog hands back the counts without writing. The request follows once it has
            // closed, so a failure is reported on the page.
            if (guard)
                guard->closeWith(items);
        });
        return new FocusDialog(QStringLiteral("Articles retournés"), body, {cancel, save});
    };
    const std::optional<Json> items = co_await guarded(this, showFocusDialog<Json>(this, std::move(builder)));
    if (!items)
        co_return;
    Json body = Json::object();
    body["items"] = *items;
    // expectReturnItems takes a body that the AdminCall form has no place for. The lambda carries
    // it, so _admin can supply the case id and the shop as it does for the other calls.
    AdminCall expect = [body](const WebshopService& service, const WriteHandle& handle, qint64 caseId, WebshopService::Shop shop) {
        return service.expectReturnItems(handle, caseId, shop, body);
    };
    co_await _admin(write, savCase, std::move(expect), QStringLiteral("Articles attendus enregistrés."));
}

// Prepares the dialog's inputs from the case and leaves the write to it; the page comes back in to
// announce a success and load the case again.
QCoro::Task<void> SavCasePage::_receive(Json savCase, Json returnView, QList<Json> lines)
{
    const QString origin = json::text(savCase, "origin").trimmed();
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _caseId;
    ReturnReceiptDialog::Inputs inputs;
    inputs.items = _receiptItems(savCase, returnView, lines);
    // Has to repeat the condition in _receiptItems. It decides whether the counts are sent as
    // "lines", with order line ids, or as "items"; a mismatch would send ids under the wrong key.
    inputs.byOrderLine = origin == QLatin1String("carrier_return") && lines.isEmpty();
    // A withdrawal offers a refund or a later decision, and the original shipping is included
    // without a choice.
    inputs.refundOnly = origin == QLatin1String("withdrawal");
    inputs.shippingIncluded = inputs.refundOnly;
    inputs.submit = [service, id](WriteHandle write, Json body) { return savReceiveReturn(write, service, id, std::move(body)); };
    // The dialog keeps this callback, which may run after the page has been destroyed; the guarded
    // pointer is null then and nothing is loaded.
    inputs.readAgain = [page = QPointer<SavCasePage>(this)] {
        if (page)
            page->renewReloadKey();
    };
    // False covers a closed dialog as well as an unknown outcome. In the second case the reload is
    // left to readAgain, so this method neither announces a success nor loads again.
    const bool done = co_await guarded(this, ReturnReceiptDialog::open(this, std::move(inputs)));
    if (!done)
        co_return;
    showSnackBar(this, QStringLiteral("Réception enregistrée."));
    renewReloadKey();
}

// The shop is read from the case now, and the loader copies what it needs, so the viewer can run
// it without the page. Case 12 gives the file name retour-12.pdf.
QCoro::Task<void> SavCasePage::_openLabel()
{
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _caseId;
    const WebshopService::Shop shop = json::intOf(json::at(_case, "integration_id"));
    PdfLoader loader = [service, id, shop] { return service->returnLabel(id, shop); };
    co_await guarded(this, openPdfViewer(this, QStringLiteral("retour-%1.pdf").arg(id), std::move(loader), QStringLiteral("Étiquette de retour")));
}

QCoro::Task<void> SavCasePage::_openOrder(qint64 orderId)
{
    co_await guarded(this, openWebshopOrder(this, _service, orderId));
}

// Used for mail and telephone links alike. A cancelled wait ends without a message.
QCoro::Task<void> SavCasePage::_contact(QUrl link)
{
    bool opened = false;
    try {
        opened = co_await guarded(this, UrlLauncher::open(link));
    } catch (const Cancelled&) {
        co_return;
    } catch (const std::exception&) {
        // An exception from the launcher is told to the user in the same way as a link no
        // application took.
        opened = false;
    }
    if (!opened)
        showSnackBar(this, QStringLiteral("Aucune application disponible pour ce contact."));
}

// Builds a complete new set of widgets from one answer. _case and _view are stored first, because
// _fillActions draws from them and c and view refer to them. A later load overwrites both, so the
// handlers connected here copy the values they need.
QWidget* SavCasePage::_content(const Json& loaded)
{
    _case = json::objectAt(loaded, "case");
    _view = json::objectAt(loaded, "view");
    const Json& c = _case;
    const Json& view = _view;
    const QString status = json::text(c, "status").trimmed();
    const QString origin = json::text(c, "origin").trimmed();
    const bool returnOrigin = isReturnOrigin(origin);
    const QList<Json> lines = json::objectsAt(c, "issues");
    const Json order = json::objectAt(c, "order");
    QList<QWidget*> rows;

    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("webshop-sav-busy"));
    // A range from 0 to 0 makes the bar run without a percentage, as the length of a write is
    // unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    // Set from the present state because _drawBusy acts on changes only: content drawn while a
    // press is already running would otherwise lack its bar until the next one.
    bar->setVisible(isBusy());
    rows << bar;

    // Header card.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("webshop-sav-header"));
    TiskrelTheme::setRole(header, QStringLiteral("card"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 14, 16, 14);
    headerColumn->setSpacing(10);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(14);
    auto* badge = new DetailIconBadge(headerIcon(c), headerTone(status), 52);
    badge->setObjectName(QStringLiteral("webshop-sav-badge"));
    titleLine->addWidget(badge, 0, Qt::AlignTop);
    QLabel* title = savTextLabel(headerTitle(c), "webshop-sav-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 700));
    QLabel* statusLabel = savTextLabel(webshop::savStatusLabel(status), "webshop-sav-status");
    statusLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    titleLine->addWidget(webshop::columnOf({title, statusLabel}, 4), 1);
    headerColumn->addLayout(titleLine);
    for (const QString& error : errorLines(c, view)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("error"), 18, [](const TiskrelColors& colors) { return colors.error; }), 0,
                        Qt::AlignTop);
        QLabel* text = savTextLabel(error, "webshop-sav-error", QStringLiteral("error"));
        line->addWidget(text, 1);
        headerColumn->addLayout(line);
    }
    // The actions follow each reload: _fillActions draws them again; the
    // writing ones come held while the page's press runs.
    auto* actionsBox = new QWidget;
    actionsBox->setObjectName(QStringLiteral("webshop-sav-actions"));
    auto* actionsColumn = new QVBoxLayout(actionsBox);
    actionsColumn->setContentsMargins(0, 0, 0, 0);
    actionsColumn->setSpacing(10);
    headerColumn->addWidget(actionsBox);
    // Stored before the call, since _fillActions finds its box through this member.
    _actionsBox = actionsBox;
    _fillActions();
    rows << header;

    // Key figures.
    const auto [amountLabel, amountValue] = amountTile(c);
    QList<QWidget*> tiles{new DetailStatTile(QStringLiteral("event"), QStringLiteral("Ouvert le"), frenchDateOfIso(json::at(c, "created_at")),
                                             DetailTone::primary),
                          new DetailStatTile(QStringLiteral("euro"), amountLabel, amountValue, DetailTone::accent, true)};
    // This tile and the following ones appear only when the case holds a value for them, so the
    // row grows as the case moves on.
    if (!json::at(c, "requested_resolution").is_null())
        tiles << new DetailStatTile(QStringLiteral("person"), QStringLiteral("Souhait de la cliente"),
                                    resolutionLabel(json::text(c, "requested_resolution")), DetailTone::secondary);
    if (!json::at(c, "resolution").is_null())
        tiles << new DetailStatTile(QStringLiteral("task_alt"), QStringLiteral("Solution"), resolutionLabel(json::text(c, "resolution")),
                                    DetailTone::success);
    if (!json::at(c, "refund_due_at").is_null()) {
        // The server's own flag decides, not a comparison of the date with this device's clock.
        const bool overdue = json::isTrue(c, "refund_overdue");
        tiles << new DetailStatTile(QStringLiteral("schedule"), QStringLiteral("Remboursement attendu"),
                                    frenchDateOfIso(json::at(c, "refund_due_at")) + (overdue ? QStringLiteral(" · dépassée") : QString()),
                                    overdue ? DetailTone::danger : DetailTone::secondary);
    }
    // Named like the namespace used for amounts. figures::amount further down still works, because
    // a name in front of :: is looked up without regard to variables.
    auto* figures = new DetailStatRow(tiles, 190);
    figures->setObjectName(QStringLiteral("webshop-sav-figures"));
    rows << figures;

    // The return's follow-up.
    if (returnOrigin) {
        // The date of receipt decides before the status does, so a received return shows its
        // receipt whatever state the case has reached since.
        const bool received = !json::at(c, "return_received_at").is_null();
        QString sentence;
        if (received)
            sentence = QStringLiteral("Réception enregistrée le ") + frenchDateOfIso(json::at(c, "return_received_at")) + QStringLiteral(".");
        else if (status == QLatin1String("awaiting_return"))
            sentence = QStringLiteral("Contrôlez le colis reçu, indiquez les quantités revendables, puis choisissez la solution pour la cliente.");
        else if (status == QLatin1String("awaiting_form"))
            sentence = QStringLiteral("Le formulaire permet à la cliente de déclarer les articles à retourner.");
        else
            sentence = QStringLiteral("La réception et la solution sont enregistrées dans ce dossier.");
        QList<QPair<QString, QString>> grid{{QStringLiteral("Réceptionné par"), json::text(c, "return_received_by")},
                                            {QStringLiteral("Suivi transporteur"), json::text(json::at(c, "return_label"), "tracking_number")},
                                            {QStringLiteral("Étiquette envoyée"), savDateOrEmpty(c, "return_label_email_sent_at")},
                                            {QStringLiteral("Formulaire envoyé"), savDateOrEmpty(c, "form_requested_at")}};
        auto* section = new DetailSection(received ? QStringLiteral("Retour réceptionné") : QStringLiteral("Suivi du retour"),
                                          QStringLiteral("assignment_return"),
                                          webshop::columnOf({savTextLabel(sentence, "webshop-sav-return-sentence"), new DetailInfoGrid(grid, 1)}, 10),
                                          received ? DetailTone::success : DetailTone::primary);
        section->setObjectName(QStringLiteral("webshop-sav-return"));
        rows << section;
    }

    // Items.
    QList<QWidget*> itemRows;
    const bool settled = !json::at(c, "settled_at").is_null();
    if (!lines.isEmpty()) {
        for (const Json& line : lines) {
            // A line can be taken back as reported by mistake when it is still open, comes from
            // the preparation of an order and belongs to a case that is not settled.
            const bool cancellable = json::text(line, "status") == QLatin1String("open") && !settled &&
                                     origin == QLatin1String("preparation");
            const std::shared_ptr<WebshopService> service = _service;
            const qint64 lineId = json::intOf(json::at(line, "id")).value_or(0);
            auto cancel = [this, service, lineId] {
                // cancelIssue works on the id of the line, unlike the calls in _actions, which
                // take the id of the case.
                Operation op = [service, lineId](WriteHandle write) { return service->cancelIssue(write, lineId); };
                // Runs under the same owner and key as the action bar, so cancelling a line and
                // the other writes exclude each other and _drawBusy follows both.
                runPress(nullptr, this, [this, op](WriteHandle write) { return _operate(write, op, QStringLiteral("Problème annulé.")); },
                         {.unknown = AfterUnknown::reloadStarted([this] { renewReloadKey(); }), .key = kSavAction});
            };
            auto* row = new SavIssueRow(line, _service, cancellable, cancel);
            // A new row starts from the present busy state, for the same reason as the progress
            // bar above.
            for (QWidget* undo : row->findChildren<QWidget*>(QStringLiteral("webshop-sav-issue-cancel")))
                undo->setVisible(!isBusy());
            itemRows << row;
        }
    } else if (const QList<ReturnReceiptItem> items = _receiptItems(c, view, lines); !items.isEmpty()) {
        // Reached by a carrier return without lines: for another origin _receiptItems gives an
        // empty list when there are no lines.
        for (const ReturnReceiptItem& item : items) {
            auto* row = new DetailListRow(QStringLiteral("inventory_2"), item.name,
                                          QStringLiteral("Quantité expédiée : ") + QString::number(item.expected), nullptr, DetailTone::primary);
            row->setObjectName(QStringLiteral("webshop-sav-parcel-item"));
            itemRows << row;
        }
    } else {
        QString sentence = QStringLiteral("Aucun problème détaillé dans ce dossier.");
        // A failed load is told before anything else, since the missing articles then say nothing
        // about the case itself.
        if (json::has(view, "load_error"))
            sentence = QStringLiteral("Les articles n’ont pas pu être chargés. Actualisez le dossier pour réessayer.");
        else if (returnOrigin)
            sentence = QStringLiteral("Les articles seront renseignés à la réception du retour.");
        itemRows << savTextLabel(sentence, "webshop-sav-items-sentence", QStringLiteral("secondary"));
    }
    // The count covers the lines shown, cancelled ones included.
    auto* itemsSection = new DetailSection(lines.isEmpty() ? QStringLiteral("Articles du colis")
                                                           : QString::number(lines.size()) + QStringLiteral(" article(s)"),
                                           QStringLiteral("inventory_2"), webshop::columnOf(itemRows, 6), DetailTone::primary);
    itemsSection->setObjectName(QStringLiteral("webshop-sav-items"));
    QList<QWidget*> main{itemsSection};

    const QList<QPair<QString, QString>> exchanges{{QStringLiteral("Demande"), json::text(c, "complaint_note")},
                                                   {QStringLiteral("Réponse de la cliente"), json::text(c, "customer_answer")},
                                                   {QStringLiteral("Examen"), json::text(c, "review_note")},
                                                   {QStringLiteral("Notes"), json::text(c, "notes")}};
    bool anyExchange = false;
    for (const auto& entry : exchanges)
        anyExchange = anyExchange || !entry.second.trimmed().isEmpty();
    // The section is left out when its texts are all blank.
    if (anyExchange) {
        auto* section = new DetailSection(QStringLiteral("Échanges"), QStringLiteral("mail"), new DetailInfoGrid(exchanges, 1), DetailTone::secondary);
        section->setObjectName(QStringLiteral("webshop-sav-exchanges"));
        main << section;
    }

    // The customer.
    QList<QWidget*> customerRows;
    const QString email = json::text(order, "customer_email").trimmed();
    if (!email.isEmpty()) {
        QPushButton* mail = savLinkButton(QStringLiteral("mail"), email, "webshop-sav-mail");
        connect(mail, &QPushButton::clicked, this, [this, email] { launch(this, _contact(mailLink(email))); });
        customerRows << savLeftAligned(mail);
    }
    for (const QString& number : phoneNumbers(order)) {
        QPushButton* phone = savLinkButton(QStringLiteral("phone"), number, "webshop-sav-phone");
        connect(phone, &QPushButton::clicked, this, [this, number] { launch(this, _contact(phoneLink(number))); });
        customerRows << savLeftAligned(phone);
    }
    QString validated;
    if (const Json& address = json::at(c, "delivery_address"); address.is_object()) {
        // Postcode and city are joined and trimmed once more, so that one without the other leaves
        // no stray space. Empty parts are then removed, which keeps blank lines out of the
        // address.
        QStringList parts{json::text(address, "address1").trimmed(), json::text(address, "address2").trimmed(),
                          (json::text(address, "postcode").trimmed() + QLatin1Char(' ') + json::text(address, "city").trimmed()).trimmed()};
        parts.removeAll(QString());
        validated = parts.join(QLatin1Char('\n'));
    }
    customerRows << new DetailInfoGrid({{QStringLiteral("Boutique"), json::text(json::at(order, "integration"), "name")},
                                        {QStringLiteral("Adresse validée"), validated},
                                        {QStringLiteral("Contact"), contactText(json::text(c, "contact_channel"))},
                                        {QStringLiteral("Dernier e-mail"), savDateOrEmpty(c, "customer_contacted_at")},
                                        {QStringLiteral("Échéance"), savDateOrEmpty(c, "response_due_at")},
                                        {QStringLiteral("Relance"), savDateOrEmpty(c, "reminder_sent_at")}},
                                       1);
    const QString customer = json::text(order, "customer_name").trimmed();
    auto* customerSection = new DetailSection(customer.isEmpty() ? QStringLiteral("Cliente") : customer, QStringLiteral("person"),
                                              webshop::columnOf(customerRows, 4), DetailTone::secondary);
    customerSection->setObjectName(QStringLiteral("webshop-sav-customer"));
    QList<QWidget*> side{customerSection};

    // The settlement.
    const Json& voucher = json::at(c, "gift_voucher");
    const QString resolution = json::text(c, "resolution");
    // The section appears as soon as one piece of settlement data exists, even before a decision.
    // For a decided or resolved case it appears without any, and its rows then tell what is still
    // to be done.
    if (!json::at(c, "gestion_credit_note_number").is_null() || !voucher.is_null() || !json::at(c, "replacement_order").is_null() ||
        !json::at(c, "bank_iban_display").is_null() || status == QLatin1String("decided") || status == QLatin1String("resolved")) {
        QList<QPair<QString, QString>> settlement;
        QString creditNote = json::text(c, "gestion_credit_note_number").trimmed();
        // The number of the credit note stands for itself once there is one; until then the row
        // shows how far the note has got.
        settlement.append({QStringLiteral("Note de crédit"), creditNote.isEmpty() ? _creditStatus(json::text(c, "credit_status")) : creditNote});
        settlement.append({QStringLiteral("Bon d’achat"), json::text(voucher, "code")});
        QString replacement = json::text(json::at(c, "replacement_order"), "order_number").trimmed();
        if (replacement.isEmpty())
            replacement = json::text(json::at(c, "replacement_order"), "external_reference");
        settlement.append({QStringLiteral("Commande de remplacement"), replacement});
        settlement.append({QStringLiteral("Titulaire du compte"), json::text(c, "bank_account_holder")});
        settlement.append({QStringLiteral("IBAN"), json::text(c, "bank_iban_display")});
        settlement.append({QStringLiteral("BIC"), json::text(c, "bank_bic")});
        for (const Json& payment : json::objectsAt(c, "payments")) {
            const QString provider = json::text(payment, "provider_label").trimmed();
            QString method = json::text(payment, "payment_method").trimmed();
            if (method.isEmpty())
                method = QStringLiteral("Paiement");
            QString value = method + QStringLiteral(" · ") + figures::amount(json::intOf(json::at(payment, "amount_minor")).value_or(0));
            if (!json::text(payment, "transaction_id").trimmed().isEmpty())
                value += QStringLiteral(" · ") + json::text(payment, "transaction_id");
            settlement.append({provider.isEmpty() ? QStringLiteral("Paiement d’origine") : QStringLiteral("Paiement d’origine · ") + provider, value});
        }
        if (resolution == QLatin1String("refund"))
            settlement.append({QStringLiteral("Remboursement"), _refundStatus(c)});
        settlement.append({QStringLiteral("Plateforme"), json::text(json::at(c, "refund_plan"), "reason")});
        if (resolution == QLatin1String("refund")) {
            // Here the external reference comes before the order number, the reverse of
            // headerTitle.
            QString reference = json::text(order, "external_reference").trimmed();
            if (reference.isEmpty())
                reference = json::text(order, "order_number").trimmed();
            settlement.append({QStringLiteral("Communication"), QStringLiteral("Commande ") + reference});
        }
        if (resolution == QLatin1String("replacement"))
            settlement.append({QStringLiteral("Remplacement"), replacementText(c)});
        if (voucher.is_object())
            settlement.append({QStringLiteral("Montant du bon"), figures::amount(json::intOf(json::at(voucher, "amount_minor")).value_or(0))});
        if (!json::at(voucher, "valid_until").is_null())
            settlement.append({QStringLiteral("Bon valable jusqu’au"), frenchDateOfIso(json::at(voucher, "valid_until"))});
        auto* section = new DetailSection(QStringLiteral("Règlement"), QStringLiteral("account_balance"), new DetailInfoGrid(settlement, 1),
                                          DetailTone::success);
        section->setObjectName(QStringLiteral("webshop-sav-settlement"));
        side << section;
    }

    rows << new DetailColumns(main, side, 980, 360);

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("webshop-sav-content"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(14);
    for (QWidget* row : rows)
        column->addWidget(row);
    // Takes the spare height, so that the cards stay together at the top when they do not fill the
    // page.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("webshop-sav-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    return scroll;
}

// Draws one problem line from its JSON and keeps no state, so a change to the line shows up
// through the page's reload. The cancel action belongs to the caller; the row merely connects its
// button to it.
SavIssueRow::SavIssueRow(const Json& line, std::shared_ptr<WebshopService> service, bool canCancel, std::function<void()> cancel,
                         QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("webshop-sav-issue"));
    const QString type = json::text(line, "type");
    const bool cancelled = json::text(line, "status") == QLatin1String("cancelled");
    QString icon = QStringLiteral("keyboard_return");
    if (type == QLatin1String("broken"))
        icon = QStringLiteral("broken_image");
    else if (type == QLatin1String("missing"))
        icon = QStringLiteral("search_off");
    QString title = json::text(line, "product_name").trimmed();
    // Without a product name the kind of problem becomes the title, so the row is not left blank.
    if (title.isEmpty())
        title = typeLabel(type);
    const Json& quantity = json::at(line, "quantity");
    // A quantity that is missing, unreadable or 0 adds nothing; a quantity of 2 adds " ×2".
    if (!quantity.is_null() && json::doubleOf(quantity).value_or(0) != 0)
        title += QStringLiteral(" ×") + json::textOf(quantity);
    const Json& received = json::at(line, "return_received_quantity");
    // A missing restock count is shown as 0, so that a received line tells both numbers.
    const QString restock = json::at(line, "return_restock_quantity").is_null() ? QStringLiteral("0") : json::textOf(json::at(line, "return_restock_quantity"));
    QStringList parts{typeLabel(type), cancelled ? QStringLiteral("annulé") : QString(),
                      received.is_null() ? QString() : QStringLiteral("reçu ") + json::textOf(received) + QStringLiteral(", remis en stock ") + restock,
                      json::text(line, "note").trimmed()};
    // Dropped before the join, so no separator stands next to an empty part. A broken article with
    // 2 received and 1 restocked reads "Cassé · reçu 2, remis en stock 1".
    parts.removeAll(QString());
    QWidget* trailing = nullptr;
    if (canCancel) {
        auto* undo = new QPushButton(QStringLiteral("Signalé par erreur"));
        undo->setObjectName(QStringLiteral("webshop-sav-issue-cancel"));
        TiskrelTheme::setVariant(undo, QStringLiteral("text"));
        tiskrelSetButtonIcon(undo, QStringLiteral("undo"), 18, [](const TiskrelColors& c) { return c.primary; });
        // A line that may be cancelled but comes without an action shows its button disabled, so a
        // click cannot run an empty function.
        if (cancel)
            connect(undo, &QPushButton::clicked, this, cancel);
        else
            undo->setEnabled(false);
        trailing = undo;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new DetailListRow(icon, title, parts.join(QStringLiteral(" · ")), trailing, cancelled ? DetailTone::secondary : DetailTone::warning);
    row->setObjectName(QStringLiteral("webshop-sav-issue-row"));
    column->addWidget(row);
    if (!received.is_null()) {
        QString stock = QStringLiteral("Remise en stock au règlement");
        // The date of the stock update wins over an error text, so an error left from an earlier
        // attempt is not shown once the update has gone through. With neither, the stock is still
        // to follow at the settlement.
        if (!json::at(line, "return_stock_synced_at").is_null())
            stock = QStringLiteral("Remis en stock");
        else if (!json::text(line, "return_stock_error").trimmed().isEmpty())
            stock = json::text(line, "return_stock_error");
        column->addWidget(new DetailInfoGrid({{QStringLiteral("Reçu / attendu"), json::textOf(received) + QStringLiteral(" / ") + json::textOf(quantity)},
                                              {QStringLiteral("Revendable"), restock},
                                              {QStringLiteral("Stock"), stock}},
                                             1));
    }
    const qint64 photos = json::intOf(json::at(line, "photo_count")).value_or(0);
    const std::optional<qint64> lineId = json::intOf(json::at(line, "id"));
    // A photo is requested by line id and position, so tiles need a readable id as well as a count
    // above 0.
    if (photos > 0 && lineId) {
        auto* strip = new QWidget;
        strip->setObjectName(QStringLiteral("webshop-sav-photos"));
        auto* tiles = new QHBoxLayout(strip);
        tiles->setContentsMargins(46, 0, 0, 4);
        tiles->setSpacing(8);
        // At most a screenful of tiles: a wrong count cannot flood the server.
        for (int index = 0; index < std::min<qint64>(photos, 24); ++index)
            tiles->addWidget(new SavPhotoTile(service, *lineId, index));
        tiles->addStretch(1);
        column->addWidget(strip);
    }
}

SavPhotoTile::SavPhotoTile(std::shared_ptr<WebshopService> service, qint64 lineId, int index, QWidget* parent) : QWidget(parent), _index(index)
{
    setObjectName(QStringLiteral("webshop-sav-photo-%1").arg(index));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    // The index counts from 0, as it is sent to the service; the name read out counts from 1.
    setAccessibleName(QStringLiteral("Photo %1").arg(index + 1));
    launch(this, _fetch(std::move(service), lineId, index));
}

// Waits twice, for the bytes and then for the decoding, and both waits are guarded by the tile.
// The members change after the second one, so paintEvent sees either no picture or the finished
// one.
QCoro::Task<void> SavPhotoTile::_fetch(std::shared_ptr<WebshopService> service, qint64 lineId, int index)
{
    QImage picture;
    try {
        QByteArray bytes = co_await guarded(this, webshopPhotoOf(std::move(service), lineId, index));
        // A customer's photo, decoded away from the screen, upright, and no
        // larger than the viewer shows it. The task in a statement of its
        // own: g++ 12 destroys the temporaries of a co_await inside a try twice.
        QCoro::Task<QImage> decoding = receivedPicture(std::move(bytes), kSavPhotoCaps);
        picture = co_await guarded(this, std::move(decoding));
    } catch (const Cancelled&) {
        // Returns without touching a member, because a cancelled wait may mean that the tile
        // itself is gone.
        co_return;
    } catch (const std::exception&) {
        // The placeholder stays; no text.
        _settled = true;
        co_return;
    }
    // The conversion is done here because a QPixmap belongs to the GUI thread, while a QImage can
    // be made elsewhere.
    _picture = QPixmap::fromImage(std::move(picture));
    _settled = true;
    update();
}

void SavPhotoTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    // The placeholder serves while the photo loads and also after a failure, since _picture is
    // null in both cases.
    if (_picture.isNull()) {
        painter.fillRect(rect(), colors.surfaceContainerHigh);
        const QPixmap icon = materialPixmap(QStringLiteral("image"), 30, colors.onSurfaceVariant, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - 30) / 2.0, (height() - 30) / 2.0), icon);
        return;
    }
    // Cropped to fill the square.
    const QPixmap scaled = _picture.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // scaled is in device pixels and the tile in logical ones. For a tile of 100 on a screen with
    // a pixel ratio of 2, a photo of 600 by 300 is scaled to 400 by 200, which is 200 by 100 in
    // logical pixels.
    const QSize logical = scaled.size() / devicePixelRatioF();
    // Cuts the middle out of the scaled photo. In the same example the surplus is 100 logical
    // pixels, half of it is 50, and the source starts at device pixel 100 and is 200 wide, leaving
    // 100 on either side.
    const QRect source(QPoint((logical.width() - width()) / 2, (logical.height() - height()) / 2) * devicePixelRatioF(),
                       size() * devicePixelRatioF());
    painter.drawPixmap(rect(), scaled, source);
}

void SavPhotoTile::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The release has to be inside the tile, so a press can be taken back by moving away first.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openViewer();
}

// Does nothing while there is no picture, so neither a loading nor a failed tile opens an empty
// viewer. The builder holds its own copy of the pixmap, which shares the pixels, so the viewer
// does not depend on the tile staying alive.
void SavPhotoTile::openViewer()
{
    if (_picture.isNull())
        return;
    const QPixmap picture = _picture;
    FocusRoute::Builder builder = [picture](FocusRoute*) -> QWidget* {
        auto* dialog = new FocusDialog(QStringLiteral("Photo"), new SavPhotoView(picture), {}, 900);
        dialog->setObjectName(QStringLiteral("webshop-sav-photo-dialog"));
        return dialog;
    };
    // Shown for as long as the user looks; nothing comes back.
    (void)FocusRoute::open(this, FocusRoute::Kind::dialog, std::move(builder));
}

// A click reports the wanted number through changed and leaves _value alone; the display moves
// when the owner calls setValue. With an empty callback the clicks report nothing, and the owner
// can connect to the buttons itself, as _selectItems does.
SavStepper::SavStepper(int value, int maximum, std::function<void(int)> changed, QWidget* parent)
    : QWidget(parent), _value(value), _maximum(maximum), _changed(std::move(changed))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _minus = new QPushButton;
    _minus->setObjectName(QStringLiteral("webshop-sav-stepper-minus"));
    _minus->setAccessibleName(QStringLiteral("Retirer un article"));
    TiskrelTheme::setVariant(_minus, QStringLiteral("text"));
    tiskrelSetButtonIcon(_minus, QStringLiteral("remove"), 20, [](const TiskrelColors& c) { return c.primary; });
    _number = new QLabel;
    _number->setObjectName(QStringLiteral("webshop-sav-stepper-value"));
    _number->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 700));
    _number->setAlignment(Qt::AlignCenter);
    _number->setMinimumWidth(28);
    _plus = new QPushButton;
    _plus->setObjectName(QStringLiteral("webshop-sav-stepper-plus"));
    _plus->setAccessibleName(QStringLiteral("Ajouter un article"));
    TiskrelTheme::setVariant(_plus, QStringLiteral("text"));
    tiskrelSetButtonIcon(_plus, QStringLiteral("add"), 20, [](const TiskrelColors& c) { return c.primary; });
    row->addWidget(_minus);
    row->addWidget(_number);
    row->addWidget(_plus);
    connect(_minus, &QPushButton::clicked, this, [this] {
        if (_changed)
            _changed(_value - 1);
    });
    connect(_plus, &QPushButton::clicked, this, [this] {
        if (_changed)
            _changed(_value + 1);
    });
    // Comes last, since it writes to the label and both buttons. It also sets their first enabled
    // state.
    setValue(value);
}

// Neither limits the value nor calls changed, so the owner has to pass 0 to the maximum and may
// call it from within its own handler without a loop. With a maximum of 1, value 0 leaves only
// plus on and value 1 only minus; with a maximum of 0 both are off.
void SavStepper::setValue(int value)
{
    _value = value;
    _number->setText(QString::number(value));
    _minus->setEnabled(value >= 1);
    _plus->setEnabled(value < _maximum);
}
