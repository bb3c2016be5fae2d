/*
 * Builds the sheet that opens an after-sales case by hand. A search first finds one order; the
 * order stage then takes the kind, articles, solution and note. _loadOrder fills the order's
 * state, _drawOrder rebuilds the widgets that depend on the kind, and _refresh writes texts,
 * visibility and enabled states into them, so _refresh has to follow _drawOrder. _submit copies
 * the input into a write step, where manualCaseCreate picks the service call by kind. The setters,
 * _submit and dismiss do nothing while a load or save runs.
 */
#include "webshop/webshop_manual_case_form.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/dialog_save.h"
#include "core/utils/received_formats.h"
#include "webshop/webshop_parts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These four words get special treatment in the form. Other words from the server's "reasons" keep
// their own label and, like "other", go to openManualCase.
const QString kManualOther = QStringLiteral("other");
const QString kManualWithdrawal = QStringLiteral("withdrawal");
const QString kManualCustomerReturn = QStringLiteral("customer_return");
const QString kManualComplaint = QStringLiteral("complaint");

// An empty result means that the word has no label of the form's own; kindsOf relies on this to
// keep the server's label.
QString manualFixedLabel(const QString& word)
{
    if (word == kManualWithdrawal)
        return QStringLiteral("Rétractation légale");
    if (word == kManualCustomerReturn)
        return QStringLiteral("Retour client");
    if (word == kManualComplaint)
        return QStringLiteral("Réclamation avec photos");
    return {};
}

QLabel* manualHeading(const QString& text)
{
    QLabel* heading = plainLabel(text, nullptr, "webshop-manual-heading");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    heading->setContentsMargins(0, 6, 0, 0);
    return heading;
}

QLabel* manualSmall(const QString& text, const char* key = nullptr)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// An object's entries in order: word -> label text.
WebshopManualCaseForm::Words manualWords(const Json& object)
{
    WebshopManualCaseForm::Words words;
    // Input that is no object, null included, gives an empty list, so callers need no check of
    // their own.
    if (object.is_object())
        for (const auto& [word, label] : object.items())
            words.append({json::qstr(word), json::textOf(label)});
    return words;
}

// The whole answer of a customer return holds the case in "data".
QCoro::Task<Json> manualCustomerReturn(WriteHandle write, std::shared_ptr<WebshopService> service, qint64 shop, QString reference, Json items,
                                       QString note)
{
    const Json answer = co_await service->openCustomerReturn(write, shop, std::move(reference), std::move(items), std::move(note));
    const Json& data = json::at(answer, "data");
    // The result is an object in either case: without an object in "data" the caller gets an empty
    // one, not null.
    co_return data.is_object() ? data : Json::object();
}

// The case the sheet opens, by its kind.
QCoro::Task<Json> manualCaseCreate(WriteHandle write, std::shared_ptr<WebshopService> service, qint64 shop, QString reference, QString kind, QString solution,
                                   WebshopService::ItemQuantities items, Json itemsObject, QString note, bool ignoreDeadline)
{
    // The three fixed kinds have calls of their own, and the rest goes to openManualCase. Only
    // that last call receives the solution, and only withdrawal and complaint receive
    // ignoreDeadline. A customer return takes its articles as a JSON object, a complaint takes
    // none, and the other two take the list of pairs.
    if (kind == kManualWithdrawal)
        co_return co_await service->openWithdrawal(write, shop, reference, items, note, ignoreDeadline);
    if (kind == kManualCustomerReturn)
        co_return co_await manualCustomerReturn(write, service, shop, reference, itemsObject, note);
    if (kind == kManualComplaint)
        co_return co_await service->openComplaint(write, shop, reference, note, ignoreDeadline);
    co_return co_await service->openManualCase(write, shop, reference, kind, solution, items, note);
}

QToolButton* manualStepButton(const QString& icon, const QString& tip, const char* key)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(key));
    button->setToolTip(plain_text::toolTip(tip));
    // The button shows an icon without text, so the accessible name is what tells a screen reader
    // its purpose.
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    tiskrelSetButtonIcon(button, icon, 20, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

// Puts the server's kinds first, adds those of the three fixed kinds that are missing, and ends
// with "other" if the server gave it. For example, "other", "damaged" and "withdrawal" become
// "damaged", "withdrawal", "customer_return", "complaint", "other". The result therefore holds at
// least three entries, even when reasons is no object.
WebshopManualCaseForm::Words WebshopManualCaseForm::kindsOf(const Json& reasons)
{
    Words kinds;
    std::optional<QString> other;
    for (const auto& [word, label] : manualWords(reasons)) {
        if (word == kManualOther) {
            // Held back until the loop below has added the fixed kinds, so that it stays last
            // wherever the server put it.
            other = label;
            continue;
        }
        const QString fixed = manualFixedLabel(word);
        // The form's wording wins over the server's label for the three fixed kinds.
        kinds.append({word, fixed.isEmpty() ? label : fixed});
    }
    for (const QString& word : {kManualWithdrawal, kManualCustomerReturn, kManualComplaint}) {
        const bool given = std::any_of(kinds.cbegin(), kinds.cend(), [&word](const auto& kind) { return kind.first == word; });
        if (!given)
            kinds.append({word, manualFixedLabel(word)});
    }
    if (other)
        kinds.append({kManualOther, *other});
    return kinds;
}

// The highest quantity that may be chosen for a line: "max" when it reads as an integer, a 0
// included, else the ordered quantity, else 0. The same value sets the starting quantity, the
// clamp in setQuantity and the limit of the plus button.
qint64 WebshopManualCaseForm::_max(const Json& line)
{
    if (const std::optional<qint64> most = json::intOf(json::at(line, "max")))
        return *most;
    return json::intOf(json::at(line, "quantity_ordered")).value_or(0);
}

// Gives "Commande expédiée le dd/MM/yyyy", or the plain sentence without a date when "shipped_at"
// is missing, does not match the pattern or names an impossible date or time. Without a zone the
// calendar date is kept as written and the time of day plays no part.
QString WebshopManualCaseForm::_shippedLabel(const Json& order)
{
    // The date as written; a time with a zone or an offset counts in UTC.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(json::text(order, "shipped_at").trimmed());
    const QString plain = QStringLiteral("Commande expédiée");
    if (!match.hasMatch())
        return plain;
    // The pattern checks digits, not the calendar: "2024-02-30" matches and is turned away by
    // isValid below.
    QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return plain;
    const QString zone = match.captured(7);
    if (!zone.isEmpty()) {
        // Seconds are optional; when they are absent the empty capture converts to 0.
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
        if (!time.isValid())
            return plain;
        int offset = 0;
        if (zone != QLatin1String("Z")) {
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            // The digits are read by position after the sign, once the colon is gone: "+05:30"
            // becomes "+0530" and gives 5 * 3600 + 30 * 60 = 19800 seconds. For "+02" the minutes
            // part is empty and counts 0.
            offset = (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        }
        // The change to UTC can move the day: "2024-05-01T00:30+02:00" is 22:30 on the day before,
        // so the label shows 30/04/2024.
        date = QDateTime(date, time, QTimeZone(offset)).toUTC().date();
    }
    return QStringLiteral("Commande expédiée le ") + date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Explains the solution words known here; for another word the result is empty, and _drawOrder
// then shows the radio button without a line below it.
QString WebshopManualCaseForm::solutionDescription(const QString& word)
{
    if (word == QLatin1String("examine"))
        return QStringLiteral("Le dossier reste ouvert : vous choisirez l’action ensuite.");
    if (word == QLatin1String("refund"))
        return QStringLiteral("Note de crédit puis remboursement par la plateforme d’origine, ou virement.");
    if (word == QLatin1String("voucher"))
        return QStringLiteral("Note de crédit et bon d’achat envoyé par e-mail.");
    if (word == QLatin1String("replacement"))
        return QStringLiteral("Commande de remplacement à préparer, étiquette comprise.");
    if (word == QLatin1String("none"))
        return QStringLiteral("Rien à compenser : le dossier garde la trace de l’échange.");
    return {};
}

// Creates both stages at once, and _refresh shows the one that fits _order. The closing _refresh
// needs the widgets it touches to exist, so it comes last. Widgets made without a parent get one
// when they are added to a layout or set in the scroll area.
WebshopManualCaseForm::WebshopManualCaseForm(FocusRoute* route, std::shared_ptr<WebshopService> service, QList<Json> shops, QWidget* parent)
    : QFrame(parent), _route(route), _service(std::move(service)), _shops(std::move(shops))
{
    setObjectName(QStringLiteral("webshop-manual-form"));
    TiskrelTheme::setRole(this, QStringLiteral("dialog"));
    setProperty(FocusRoute::kMaxWidthProperty, 640);
    // The sheet may take the window's whole height.
    setProperty(FocusRoute::kMaxHeightShareProperty, 1.0);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* title = new FocusPanelTitle(QStringLiteral("Ajouter un SAV"));
    title->setObjectName(QStringLiteral("webshop-manual-title"));
    title->setContentsMargins(20, 12, 12, 4);
    outer->addWidget(title);
    _titleRow = title;

    _content = new QWidget;
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(12);

    // With one shop or none there is no choice to offer, and _shopBox is not created; _refresh
    // tests for that.
    if (_shops.size() > 1) {
        auto* shopLine = new QWidget;
        auto* line = new QHBoxLayout(shopLine);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        QLabel* label = plainLabel(QStringLiteral("Boutique"), shopLine);
        label->setWordWrap(false);
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
        _shopBox = new QComboBox(shopLine);
        _shopBox->setObjectName(QStringLiteral("webshop-manual-shop"));
        _shopBox->setAccessibleName(QStringLiteral("Boutique"));
        for (const Json& shop : _shops)
            _shopBox->addItem(json::text(shop, "name"));
        // _shop() settles the starting shop, and the loop puts the box on the entry with the same
        // id, so that box and requests agree from the start.
        const std::optional<qint64> first = _shop();
        for (int i = 0; i < _shops.size(); ++i)
            if (json::intOf(json::at(_shops[i], "id")) == first)
                _shopBox->setCurrentIndex(i);
        // QComboBox::activated reports choices made by the user, not setCurrentIndex, so the
        // preselection above does not run setShop.
        connect(_shopBox, &QComboBox::activated, this, [this](int index) { setShop(index); });
        line->addWidget(label);
        line->addWidget(_shopBox, 1);
        column->addWidget(shopLine);
    }

    _searchStage = new QWidget;
    _searchStage->setObjectName(QStringLiteral("webshop-manual-search-stage"));
    auto* searchColumn = new QVBoxLayout(_searchStage);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(10);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("webshop-manual-search"));
    _search->setPlaceholderText(QStringLiteral("Commande, nom ou e-mail du client"));
    _search->setAccessibleName(QStringLiteral("Commande, nom ou e-mail du client"));
    _search->addAction(materialIcon(QStringLiteral("receipt_long"), 18, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::returnPressed, this, [this] { launch(this, _loadOrder()); });
    _find = new QPushButton(QStringLiteral("Chercher la commande"));
    _find->setObjectName(QStringLiteral("webshop-manual-find"));
    TiskrelTheme::setVariant(_find, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_find, QStringLiteral("search"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_find, &QPushButton::clicked, this, [this] { launch(this, _loadOrder()); });
    searchColumn->addWidget(_search);
    searchColumn->addWidget(_find, 0, Qt::AlignLeft);
    column->addWidget(_searchStage);

    _orderStage = new QWidget;
    _orderStage->setObjectName(QStringLiteral("webshop-manual-order-stage"));
    auto* orderColumn = new QVBoxLayout(_orderStage);
    orderColumn->setContentsMargins(0, 0, 0, 0);
    orderColumn->setSpacing(10);
    auto* orderBox = new QFrame;
    orderBox->setObjectName(QStringLiteral("webshop-manual-order"));
    TiskrelTheme::setRole(orderBox, QStringLiteral("tintTile"));
    auto* orderLine = new QHBoxLayout(orderBox);
    orderLine->setContentsMargins(14, 10, 10, 10);
    orderLine->setSpacing(10);
    _orderTitle = plainLabel(QString(), nullptr, "webshop-manual-order-title");
    _orderTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    _orderShipped = manualSmall(QString(), "webshop-manual-order-shipped");
    orderLine->addWidget(webshop::columnOf({_orderTitle, _orderShipped}, 2), 1);
    _change = new QPushButton(QStringLiteral("Changer"));
    _change->setObjectName(QStringLiteral("webshop-manual-change"));
    TiskrelTheme::setVariant(_change, QStringLiteral("text"));
    connect(_change, &QPushButton::clicked, this, [this] { _resetOrder(); });
    orderLine->addWidget(_change, 0, Qt::AlignVCenter);
    orderColumn->addWidget(orderBox);

    auto* dynamic = new QWidget;
    // This layout holds the part that _drawOrder replaces. The note and the create button stay
    // outside it, so text already typed survives a change of kind.
    _dynamic = new QVBoxLayout(dynamic);
    _dynamic->setContentsMargins(0, 0, 0, 0);
    orderColumn->addWidget(dynamic);

    _noteLabel = plainLabel(QString(), nullptr, "webshop-manual-note-label");
    TiskrelTheme::setTextRole(_noteLabel, QStringLiteral("secondary"));
    orderColumn->addWidget(_noteLabel);
    _note = new QPlainTextEdit;
    _note->setObjectName(QStringLiteral("webshop-manual-note"));
    const int lineHeight = _note->fontMetrics().lineSpacing();
    // The note field is between two and four text lines high, with 16 pixels added for its
    // margins.
    _note->setMinimumHeight(lineHeight * 2 + 16);
    _note->setMaximumHeight(lineHeight * 4 + 16);
    orderColumn->addWidget(_note);
    _create = new QPushButton(QStringLiteral("Créer le dossier SAV"));
    _create->setObjectName(QStringLiteral("webshop-manual-create"));
    TiskrelTheme::setVariant(_create, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_create, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_create, &QPushButton::clicked, this, [this] { launch(this, _submit()); });
    orderColumn->addWidget(_create);
    column->addWidget(_orderStage);

    _errorLabel = plainLabel(QString(), nullptr, "webshop-manual-error");
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("webshop-manual-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(_content);
    outer->addWidget(scroll, 1);

    _progress = new QProgressBar;
    _progress->setObjectName(QStringLiteral("webshop-manual-progress"));
    // A range from 0 to 0 makes the bar run without a percentage, as the length of a load or save
    // is unknown.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    outer->addWidget(_progress);
    // The sheet grows and shrinks with its stage.
    _content->installEventFilter(this);
    _refresh();
}

// Adds up the parts because a scroll area's own hint does not follow its content fully. The
// progress bar's fixed height counts whether or not the bar shows, so the start of a load does not
// change the sheet's height by itself.
QSize WebshopManualCaseForm::sizeHint() const
{
    return {640, _titleRow->sizeHint().height() + _content->sizeHint().height() + _progress->height() + 8};
}

bool WebshopManualCaseForm::eventFilter(QObject* watched, QEvent* event)
{
    // A LayoutRequest reaches _content when something inside changes its size needs, for instance
    // when a stage is shown or _drawOrder swaps its box; the route then lays the sheet out again.
    // The event still goes on to the base class.
    if (watched == _content && event->type() == QEvent::LayoutRequest && _route)
        _route->relayout();
    return QFrame::eventFilter(watched, event);
}

QCoro::Task<std::optional<Json>> WebshopManualCaseForm::open(QWidget* context, std::shared_ptr<WebshopService> service, QList<Json> shops)
{
    // The builder captures the service and the shops by value, so it does not depend on this
    // coroutine's parameters.
    FocusRoute::Builder builder = [service, shops](FocusRoute* route) -> QWidget* { return new WebshopManualCaseForm(route, service, shops); };
    QCoro::Task<std::optional<Json>> shown = showFocusDialog<Json>(context, std::move(builder));
    co_return co_await std::move(shown);
}

// Takes the first shop on the first call and keeps it. The separate flag is needed because an
// empty _shopId can also mean that there is no shop, or that the chosen one has no readable id;
// neither should cause another pick.
std::optional<qint64> WebshopManualCaseForm::_shop()
{
    if (!_shopTaken) {
        _shopTaken = true;
        _shopId = _shops.isEmpty() ? std::nullopt : json::intOf(json::at(_shops.first(), "id"));
    }
    return _shopId;
}

// Changing the shop drops the loaded order, since that order was looked up in the former shop. An
// index out of range is ignored.
void WebshopManualCaseForm::setShop(int index)
{
    if (isBusy() || index < 0 || index >= _shops.size())
        return;
    _shopTaken = true;
    _shopId = json::intOf(json::at(_shops[index], "id"));
    _resetOrder();
}

// Redraws the order stage, as the kind decides which sections appear. Quantities, solution, note
// and the deadline choice live outside the redrawn widgets and are kept.
void WebshopManualCaseForm::setKind(const QString& kind)
{
    if (isBusy() || kind == _kind)
        return;
    _kind = kind;
    _drawOrder();
    _refresh();
}

void WebshopManualCaseForm::setSolution(const QString& word)
{
    if (isBusy())
        return;
    // The word is stored without a check against _solutions; _refresh then marks the matching
    // button, or none.
    _solution = word;
    _refresh();
}

void WebshopManualCaseForm::setQuantity(qint64 lineId, qint64 value)
{
    if (isBusy())
        return;
    // The value is clamped to the line's limits: with a maximum of 3, a request for 4 stores 3 and
    // one for -1 stores 0. The upper bound is raised to at least 0 because std::clamp requires it
    // not to be below the lower one. An id that no line has changes nothing.
    for (const Json& line : _lines)
        if (json::intOf(json::at(line, "id")) == lineId)
            _quantities[lineId] = std::clamp<qint64>(value, 0, std::max<qint64>(_max(line), 0));
    _refresh();
}

// Looks up the order for the search text and moves the sheet to its order stage. The answer either
// lists several matches, which leads through _chooseOrder to a second lookup, or describes one
// order. Without a shop or with a blank text nothing is sent. A failure leaves the search stage in
// place with its message below.
QCoro::Task<void> WebshopManualCaseForm::_loadOrder()
{
    const std::optional<qint64> shop = _shop();
    const QString text = _search->text();
    if (!shop || text.trimmed().isEmpty())
        co_return;
    // Set before the first await and followed by _refresh, so the search field and button are
    // disabled while the answer is pending.
    _loading = true;
    _error.reset();
    _refresh();
    Json data;
    try {
        data = co_await guarded(this, _service->manualCaseForm(text, *shop));
    } catch (const Cancelled&) {
        // A cancellation leaves without writing to members or turning into an error text; the
        // handler below does both.
        throw;
    } catch (const std::exception& failure) {
        _error = settingsError(failure);
        _loading = false;
        _refresh();
        co_return;
    }
    const Json& matches = json::at(data, "matches");
    if (matches.is_array()) {
        // _loading remains true while the choice is open, so the form behind it stays disabled.
        const std::optional<QString> chosen = co_await guarded(this, _chooseOrder(json::objects(matches)));
        if (chosen) {
            _search->setText(*chosen);
            // The chosen reference goes through the same lookup again as if typed. If it still
            // gives several matches, the choice is shown once more; if the user chose nothing, the
            // form returns to the search.
            co_await _loadOrder();
        }
        _loading = false;
        _refresh();
        co_return;
    }
    const Json& order = json::at(data, "order");
    // A value in _order is what switches the stage in _refresh. An answer without an order object
    // still sets an empty object, so later reads find an object there.
    _order = order.is_object() ? order : Json::object();
    _lines = json::objectsAt(data, "lines");
    _kinds = kindsOf(json::at(data, "reasons"));
    _solutions = manualWords(json::at(data, "solutions"));
    _quantities.clear();
    // Lines start at their maximum, so the user lowers what is not concerned. A line without a
    // readable id gets no entry and cannot be part of the case.
    for (const Json& line : _lines)
        if (const std::optional<qint64> id = json::intOf(json::at(line, "id")))
            _quantities[*id] = _max(line);
    // The first kind is the server's first word other than "other", or the withdrawal that kindsOf
    // adds itself.
    _kind = _kinds.isEmpty() ? kManualWithdrawal : _kinds.first().first;
    if (json::isTrue(*_order, "sav_enabled"))
        _error.reset();
    else
        _error = QStringLiteral("Le SAV n’est pas activé pour cette boutique.");
    _loading = false;
    _drawOrder();
    _refresh();
}

// Shows the matching orders in a dialog of their own and gives the reference of the row clicked,
// or nothing when the dialog closes without one.
QCoro::Task<std::optional<QString>> WebshopManualCaseForm::_chooseOrder(QList<Json> matches)
{
    FocusRoute::Builder builder = [matches](FocusRoute* route) -> QWidget* {
        // The row's click handler may outlive the route, so it holds a QPointer, which turns null
        // once the route is destroyed.
        QPointer<FocusRoute> guard(route);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        int index = 0;
        for (const Json& match : matches) {
            const QString reference = json::text(match, "reference");
            QStringList parts{json::text(match, "customer_name"), json::text(match, "customer_email")};
            // An order without a date gives no dash of its own.
            if (!json::text(match, "created_at").trimmed().isEmpty())
                parts << frenchDateOfIso(json::at(match, "created_at"));
            // Empty parts go before the join, or a match without an e-mail would show two
            // separators in a row between name and date.
            parts.removeAll(QString());
            auto* row = new FocusRow(QStringLiteral("receipt_long"), reference, parts.join(QStringLiteral(" · ")));
            row->setObjectName(QStringLiteral("webshop-manual-match-%1").arg(index++));
            QObject::connect(row, &QAbstractButton::clicked, row, [guard, reference] {
                if (guard)
                    guard->closeWith(reference);
            });
            column->addWidget(row);
        }
        auto* dialog = new FocusDialog(QStringLiteral("Quelle commande ?"), body);
        dialog->setObjectName(QStringLiteral("webshop-manual-matches"));
        return dialog;
    };
    co_return co_await showFocusDialog<QString>(this, std::move(builder));
}

// Clearing _order brings the search stage back. The redraw that follows removes the old order's
// widgets, and the text in the search field stays for another try.
void WebshopManualCaseForm::_resetOrder()
{
    _order.reset();
    _lines.clear();
    _quantities.clear();
    _drawOrder();
    _refresh();
}

// Checks the input, copies it and hands the write to the dialog's save step. A failed check sets
// _error and returns before anything is sent, with the input left as it was.
QCoro::Task<void> WebshopManualCaseForm::_submit()
{
    const std::optional<qint64> shop = _shop();
    if (isBusy() || !_order || !shop)
        co_return;
    if (_withItems()) {
        // One article above zero is enough; lines left at 0 are skipped further down.
        const bool any = std::any_of(_quantities.cbegin(), _quantities.cend(), [](qint64 quantity) { return quantity > 0; });
        if (!any) {
            _error = QStringLiteral("Indiquez une quantité supérieure à zéro pour au moins un article.");
            _refresh();
            co_return;
        }
    }
    const QString note = _note->toPlainText();
    // "other" says nothing about the problem, so the note is required for it; with the other kinds
    // it may stay empty.
    if (_kind == kManualOther && note.trimmed().isEmpty()) {
        _error = QStringLiteral("Décrivez le problème signalé par le client.");
        _refresh();
        co_return;
    }
    const Json& given = json::at(*_order, "reference");
    // The search text stands in when the order carries no reference.
    const QString reference = given.is_null() ? _search->text() : json::textOf(given);
    WebshopService::ItemQuantities items;
    Json itemsObject = Json::object();
    for (const Json& line : _lines) {
        const std::optional<qint64> id = json::intOf(json::at(line, "id"));
        const qint64 quantity = id ? _quantities.value(*id) : 0;
        if (!id || quantity <= 0)
            continue;
        items.append(QPair<Json, Json>(Json(json::str(QString::number(*id))), Json(quantity)));
        itemsObject[json::str(QString::number(*id))] = quantity;
    }
    // The sheet stays until the server has answered.
    WriteStep<QCoro::Task<Json>()> write = [service = _service, shop = *shop, reference, kind = _kind, solution = _solution, items,
                                            itemsObject, note, ignore = _ignoreDeadline](WriteHandle handle) {
        // The step captures copies and this lambda is no coroutine itself: manualCaseCreate takes
        // its arguments by value, so the running write does not read the form.
        return manualCaseCreate(handle, service, shop, reference, kind, solution, items, itemsObject, note, ignore);
    };
    // The save step draws the form still while it runs; its refusal shows in the form's own place.
    DialogSaveSteps steps{.busy = [this](bool) { _refresh(); },
                          .failure =
                              [this](QString told) {
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _refresh();
                              },
                          .unknown = AfterUnknown::notOfferedAgain("a new case has no key to look it up by; the cases read again once the form closes")};
    co_await dialogWriteThenClose<Json>(this, std::move(write), std::move(steps));
}

// Covers both the order lookup, the open choice of matches included, and a running save.
bool WebshopManualCaseForm::isBusy() const { return _loading || isDialogSaving(this); }

// The sheet stays open during a load or save, so that its result still finds the form.
void WebshopManualCaseForm::dismiss()
{
    if (!isBusy() && _route)
        _route->close();
}

void WebshopManualCaseForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape is accepted even when dismiss declines, so the key does not travel on to a parent
        // that might act on it.
        dismiss();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// The order stage's parts that depend on the kind: the kinds, the articles,
// the hint, the deadline switch and the actions.
void WebshopManualCaseForm::_drawOrder()
{
    // The old box is hidden at once but deleted later: setKind is called from a chip inside it,
    // and deleting the sender during its own signal would crash.
    if (_drawn) {
        _drawn->hide();
        _drawn->deleteLater();
    }
    // These lists and pointers refer to widgets of the old box. They are emptied before the early
    // return, so that _refresh does not reach widgets about to be deleted.
    _lineControls.clear();
    _choices.clear();
    _solutionButtons.clear();
    _solutionGroup = nullptr;
    _deadline = nullptr;
    if (!_order)
        return;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(manualHeading(QStringLiteral("1. Type de demande")));
    auto* chips = new QWidget;
    auto* chipLines = new QVBoxLayout(chips);
    chipLines->setContentsMargins(0, 0, 0, 0);
    chipLines->setSpacing(6);
    QHBoxLayout* chipLine = nullptr;
    int inLine = 0;
    for (const auto& [word, label] : _kinds) {
        // Three chips a line keep the sheet narrow.
        if (!chipLine || inLine == 3) {
            chipLine = new QHBoxLayout;
            chipLine->setSpacing(6);
            chipLines->addLayout(chipLine);
            inLine = 0;
        }
        auto* chip = new TiskrelChoiceChip(label);
        chip->setObjectName(QStringLiteral("webshop-manual-kind-") + word);
        chip->setSelected(word == _kind);
        const QString chosen = word;
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, chosen] { setKind(chosen); });
        chipLine->addWidget(chip);
        _choices.append(chip);
        ++inLine;
    }
    if (chipLine)
        chipLine->addStretch(1);
    column->addWidget(chips);

    if (_withItems()) {
        column->addWidget(manualHeading(QStringLiteral("2. Articles concernés")));
        for (const Json& line : _lines) {
            auto* item = new QFrame;
            item->setObjectName(QStringLiteral("webshop-manual-line"));
            TiskrelTheme::setRole(item, QStringLiteral("card"));
            auto* row = new QHBoxLayout(item);
            row->setContentsMargins(14, 8, 8, 8);
            row->setSpacing(8);
            QLabel* name = plainLabel(json::text(line, "name"), nullptr, "webshop-manual-line-name");
            name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
            QLabel* sku = manualSmall(json::text(line, "sku") + QStringLiteral(" · commandé ×") + json::text(line, "quantity_ordered"),
                                      "webshop-manual-line-sku");
            row->addWidget(webshop::columnOf({name, sku}, 2), 1);
            const std::optional<qint64> id = json::intOf(json::at(line, "id"));
            QToolButton* minus = manualStepButton(QStringLiteral("remove"), QStringLiteral("Un article de moins"), "webshop-manual-minus");
            QLabel* value = plainLabel(QString(), nullptr, "webshop-manual-quantity");
            value->setWordWrap(false);
            value->setAlignment(Qt::AlignCenter);
            value->setMinimumWidth(28);
            value->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 700));
            QToolButton* plus = manualStepButton(QStringLiteral("add"), QStringLiteral("Un article de plus"), "webshop-manual-plus");
            row->addWidget(minus);
            row->addWidget(value);
            row->addWidget(plus);
            // A line without a readable id is still listed, but with both buttons off and a fixed
            // 0. It stays out of _lineControls, so _refresh does not enable it again.
            if (id) {
                item->setObjectName(QStringLiteral("webshop-manual-line-%1").arg(*id));
                const qint64 lineId = *id;
                connect(minus, &QToolButton::clicked, this, [this, lineId] { setQuantity(lineId, quantity(lineId) - 1); });
                connect(plus, &QToolButton::clicked, this, [this, lineId] { setQuantity(lineId, quantity(lineId) + 1); });
                // The number itself is left blank here; _refresh fills it from _quantities and
                // sets the buttons.
                _lineControls.append(LineControls{lineId, _max(line), minus, value, plus});
            } else {
                minus->setEnabled(false);
                plus->setEnabled(false);
                value->setText(QStringLiteral("0"));
            }
            column->addWidget(item);
        }
    }

    if (!_withSolution()) {
        QString hint;
        if (_kind == kManualWithdrawal)
            hint = QStringLiteral("Remboursement à la réception du retour, frais de livraison d’origine compris. Hors délai, indiquez le motif dans la note.");
        else if (_kind == kManualCustomerReturn)
            hint = QStringLiteral("L’action (remboursement, bon d’achat, renvoi ou sans suite) se choisit à la réception du retour.");
        else
            hint = QStringLiteral("Le client reçoit un formulaire pour choisir ses articles, envoyer ses photos et indiquer la solution souhaitée.");
        column->addWidget(manualSmall(hint, "webshop-manual-hint"));
    }
    if (_kind == kManualComplaint || _kind == kManualWithdrawal) {
        _deadline = new QCheckBox(QStringLiteral("Accepter même hors délai"));
        _deadline->setObjectName(QStringLiteral("webshop-manual-deadline"));
        // The box is made anew at each redraw and takes its state from the member, so the choice
        // survives a switch between kinds.
        _deadline->setChecked(_ignoreDeadline);
        connect(_deadline, &QCheckBox::toggled, this, [this](bool on) {
            if (!isBusy())
                _ignoreDeadline = on;
        });
        column->addWidget(_deadline);
    }
    if (_withSolution()) {
        column->addWidget(manualHeading(QStringLiteral("3. Action à mener")));
        // As a child of the box, the group is deleted along with the buttons it manages.
        auto* group = new QButtonGroup(box);
        _solutionGroup = group;
        for (const auto& [word, label] : _solutions) {
            auto* radio = new QRadioButton(label);
            radio->setObjectName(QStringLiteral("webshop-manual-solution-") + word);
            radio->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
            // The state is set before the signal is connected, so drawing does not call
            // setSolution.
            radio->setChecked(word == _solution);
            group->addButton(radio);
            const QString chosen = word;
            connect(radio, &QRadioButton::toggled, this, [this, chosen](bool on) {
                if (on)
                    setSolution(chosen);
            });
            column->addWidget(radio);
            _choices.append(radio);
            _solutionButtons.append({word, radio});
            const QString description = solutionDescription(word);
            if (!description.isEmpty()) {
                QLabel* text = manualSmall(description, "webshop-manual-solution-description");
                text->setContentsMargins(26, 0, 0, 4);
                column->addWidget(text);
            }
        }
    }
    _dynamic->addWidget(box);
    _drawn = box;
}

// Brings the existing widgets in line with the members without creating any, so it can be called
// after each change of state. It also shows or hides the stages, the error line and the progress
// bar.
void WebshopManualCaseForm::_refresh()
{
    const bool ordered = _order.has_value();
    if (_shopBox)
        _shopBox->setEnabled(!isBusy());
    _searchStage->setVisible(!ordered);
    _search->setEnabled(!isBusy());
    _find->setEnabled(!isBusy());
    _orderStage->setVisible(ordered);
    if (ordered) {
        const QString customer = json::text(*_order, "customer_name", QStringLiteral("Client"));
        _orderTitle->setText(json::text(*_order, "reference") + QStringLiteral(" · ") + customer);
        _orderShipped->setText(_shippedLabel(*_order));
    }
    _change->setEnabled(!isBusy());
    for (QWidget* choice : _choices)
        choice->setEnabled(!isBusy());
    if (_deadline)
        _deadline->setEnabled(!isBusy());
    if (_solutionGroup) {
        // None shows chosen when the solution is not offered.
        const QSignalBlocker blocker(_solutionGroup);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // the marks are set and restored afterwards.
        _solutionGroup->setExclusive(false);
        for (const auto& [word, button] : _solutionButtons) {
            // Without the blocker, checking a button would emit toggled, call setSolution and
            // enter _refresh again.
            const QSignalBlocker quiet(button);
            button->setChecked(word == _solution);
        }
        _solutionGroup->setExclusive(true);
    }
    for (const LineControls& controls : _lineControls) {
        const qint64 value = _quantities.value(controls.id);
        controls.value->setText(QString::number(value));
        // The buttons stop at the limits that setQuantity clamps to: at 0 minus is off, and with a
        // maximum of 3 plus is off at 3.
        controls.minus->setEnabled(!isBusy() && value > 0);
        controls.plus->setEnabled(!isBusy() && value < controls.maximum);
    }
    const QString noteLabel = _kind == kManualOther ? QStringLiteral("Ce que le client a signalé (obligatoire)") : QStringLiteral("Ce que le client a signalé");
    _noteLabel->setText(noteLabel);
    // The accessible name follows the visible label, so a screen reader also hears that the note
    // is required for "other".
    _note->setAccessibleName(noteLabel);
    _create->setEnabled(!isBusy());
    const QString error = _error.value_or(QString());
    _errorLabel->setText(error);
    _errorLabel->setVisible(!error.isEmpty());
    _progress->setVisible(isBusy());
}
