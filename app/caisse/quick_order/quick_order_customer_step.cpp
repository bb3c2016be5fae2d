/*
 * Builds the step that gives an order its customer and hands one record to the owner's callback.
 * Typing arms a timer, its timeout launches a search, and the search writes the busy flag, the
 * results and the error text. The results area is thrown away and drawn again from that state
 * instead of being patched. The keep button, the result rows and the creation form all end in
 * _choose, which posts the callback to the event loop rather than calling it directly.
 */
#include "caisse/quick_order/quick_order_customer_step.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/features/sales/presentation/clients/client_form_rules.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shows the contact line only when the record has one. The icon and the texts let mouse events
// through, so a press on them reaches the widget underneath, while trailing stays clickable.
QWidget* customerRow(const QString& icon, const Json& record, QWidget* parent, QWidget* trailing = nullptr)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    auto* picture = new QLabel(row);
    picture->setPixmap(materialPixmap(icon, 22, TiskrelTheme::colors(parent).onSurfaceVariant, parent->devicePixelRatioF()));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(picture);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* name = plainLabel(clientName(record), row);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    const QString contact = clientContact(record);
    if (!contact.isEmpty()) {
        QLabel* detail = plainLabel(contact, row);
        TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
        detail->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(detail);
    }
    // The texts take the spare width, which pushes trailing to the right edge.
    line->addLayout(texts, 1);
    if (trailing)
        line->addWidget(trailing);
    return row;
}

} // namespace

_CustomerStep::_CustomerStep(CaisseApi& api, std::optional<Json> customer, std::function<void(Json)> onChosen,
                             std::optional<QString> storeUuid, bool reseller, QWidget* parent)
    : QWidget(parent), _api(api), _customer(std::move(customer)), _onChosen(std::move(onChosen)), _storeUuid(std::move(storeUuid)),
      _reseller(reseller)
{
    setObjectName(QStringLiteral("quick-order-customer-step"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(0);

    if (_customer) {
        auto* card = new QFrame(inner);
        card->setObjectName(QStringLiteral("quick-order-current-customer"));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        card->setAttribute(Qt::WA_StyledBackground);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(4, 4, 8, 4);
        // Created without a parent: adding it to the row's layout in customerRow gives it one, and
        // with it an owner.
        auto* keep = new QPushButton(QStringLiteral("Garder"));
        keep->setObjectName(QStringLiteral("quick-order-keep-customer"));
        TiskrelTheme::setVariant(keep, QStringLiteral("filled"));
        const Json kept = *_customer;
        connect(keep, &QPushButton::clicked, this, [this, kept] { _choose(kept); });
        cardLayout->addWidget(customerRow(QStringLiteral("person"), kept, card, keep));
        column->addWidget(card);
        column->addSpacing(12);
    }
    if (_reseller) {
        QLabel* notice = plainLabel(QStringLiteral("Choisissez le client final parmi les clients de ce revendeur. La commande sera établie au nom du revendeur."),
                                    inner, "quick-order-reseller-notice");
        TiskrelTheme::setTextRole(notice, QStringLiteral("secondary"));
        notice->setStyleSheet(QStringLiteral("line-height: 150%;"));
        column->addWidget(notice);
        column->addSpacing(16);
    }

    auto* fieldRow = new QWidget(inner);
    auto* fieldLine = new QHBoxLayout(fieldRow);
    fieldLine->setContentsMargins(0, 0, 0, 0);
    fieldLine->setSpacing(8);
    _field = new QLineEdit(fieldRow);
    _field->setObjectName(QStringLiteral("quick-order-client-search"));
    _field->setPlaceholderText(QStringLiteral("Nom, téléphone ou e-mail du client…"));
    _field->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    fieldLine->addWidget(_field, 1);
    _ring = new QProgressBar(fieldRow);
    _ring->setObjectName(QStringLiteral("quick-order-client-search-busy"));
    // A range from 0 to 0 turns the bar into an endless busy indicator, as the length of a search
    // is not known.
    _ring->setRange(0, 0);
    _ring->setTextVisible(false);
    _ring->setFixedSize(16, 16);
    _ring->hide();
    fieldLine->addWidget(_ring);
    column->addWidget(fieldRow);
    column->addSpacing(8);

    auto* results = new QWidget(inner);
    _resultsColumn = new QVBoxLayout(results);
    _resultsColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(results);
    column->addSpacing(12);

    auto* create = new QPushButton(QStringLiteral("Nouveau client"), inner);
    create->setObjectName(QStringLiteral("quick-order-new-client"));
    TiskrelTheme::setVariant(create, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(create, QStringLiteral("person_add"), 20, [](const TiskrelColors& c) { return c.primary; });
    onPressRun(create, this, [this] { return _create(); }, {.unknown = AfterUnknown::opensItsOwnSave()});
    column->addWidget(create, 0, Qt::AlignLeft);
    column->addStretch(1);
    // The scroll area takes ownership of the inner widget here, once its layout is set and filled.
    scroll->setWidget(inner);

    // Single shot, and started again at each accepted change of text, so a search leaves only
    // after a pause in typing. The timeout reads _pending at that moment and so gets the latest
    // text.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { launch(this, _search(_pending)); });
    connect(_field, &QLineEdit::textChanged, this, &_CustomerStep::_onChanged);
    // The ring and the results column must exist by now: this first pass hides the ring and puts
    // an empty area in place.
    _redrawResults();
}

// The field gets the focus on the first show only, and only without a customer; when the step is
// shown again the focus stays where it is.
void _CustomerStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_focused)
        return;
    _focused = true;
    if (!_customer)
        _field->setFocus(Qt::OtherFocusReason);
}

void _CustomerStep::_onChanged(const QString& text)
{
    // Stopped before the length is looked at: if "Du" has armed the timer and the text shrinks to
    // "D", no search for "Du" may start.
    _timer.stop();
    const QString query = text.trimmed();
    if (query.size() >= 2) {
        _pending = query;
        _timer.start(kClientSearchDebounce.ms());
        return;
    }
    // Under two characters, spaces at the ends not counted, the old results go at once, and the
    // area falls back to empty rather than to "no customer found".
    _results.reset();
    _redrawResults();
}

// The query is taken by value because the coroutine is suspended while the answer travels, and
// _pending may hold another text by then.
QCoro::Task<void> _CustomerStep::_search(QString query)
{
    _busy = true;
    _errorText.reset();
    _redrawResults();
    try {
        QCoro::Task<Json> asking = TerminalCatalogService(_api).searchClients(query, _storeUuid);
        const Json data = co_await guarded(this, std::move(asking));
        // An answer counts only while the field still shows its query: one for "dup" that arrives
        // when the field reads "dupont" is dropped and the results stay as they are. An answer
        // that is not an array gives an empty list, and entries that are not objects are passed
        // over.
        if (_field->text().trimmed() == query) {
            QList<Json> found;
            if (data.is_array())
                for (const Json& entry : data)
                    if (entry.is_object())
                        found.append(entry);
            _results = found;
        }
    } catch (const Cancelled&) {
        // Passed on before the general handler can see it, so a cancelled search writes no error
        // and does not reach the redraw below.
        throw;
    } catch (const ApiFailure& refused) {
        _errorText = refused.message();
    } catch (const std::exception& other) {
        _errorText = stripExceptionPrefix(errorText(other));
    }
    // Reached after an answer and after a caught failure alike, so an error does not leave the
    // ring turning.
    _busy = false;
    _redrawResults();
}

QCoro::Task<void> _CustomerStep::_create()
{
    QCoro::Task<std::optional<Json>> opening = openClientFormSheet(this, _api, std::nullopt, _storeUuid);
    const std::optional<Json> created = co_await guarded(this, std::move(opening));
    // A form closed without a record leaves the step as it was. A new customer is chosen straight
    // away, without having to be searched for.
    if (created)
        _choose(*created);
}

void _CustomerStep::_choose(const Json& record)
{
    // A search still waiting for its pause must not start once the choice is made.
    _timer.stop();
    // The screen replaces this step: not while one of its buttons is being pressed.
    QPointer<_CustomerStep> alive(this);
    // The reference may point into the handler of a button that is gone when the queued call runs,
    // so the call carries its own copy.
    const Json chosen = record;
    QMetaObject::invokeMethod(
        this,
        [alive, chosen] {
            // Checked when the queued call runs, not when it is posted, as the step may be
            // destroyed in between.
            if (alive && alive->_onChosen)
                alive->_onChosen(chosen);
        },
        Qt::QueuedConnection);
}

// An error wins over results, and an empty list over rows; with neither error nor results the area
// stays blank. The previous results remain visible while a new search is running.
void _CustomerStep::_redrawResults()
{
    _ring->setVisible(_busy);
    // Null on the first call, which delete accepts. Afterwards the old area takes its rows and
    // their connections with it, and Qt removes it from the column.
    delete _resultsArea;
    auto* area = new QWidget();
    _resultsArea = area;
    _resultsColumn->addWidget(area);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    if (_errorText) {
        QLabel* error = plainLabel(*_errorText, area, "quick-order-client-error");
        error->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(this).error.name()));
        column->addWidget(error);
    } else if (_results && _results->isEmpty()) {
        column->addWidget(plainLabel(QStringLiteral("Aucun client trouvé. Créez-le ci-dessous."), area, "quick-order-client-none"));
    } else if (_results) {
        auto* card = new QFrame(area);
        card->setObjectName(QStringLiteral("quick-order-client-results"));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        card->setAttribute(Qt::WA_StyledBackground);
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(4, 4, 4, 4);
        rows->setSpacing(0);
        int index = 0;
        for (const Json& record : *_results) {
            auto* button = new QPushButton(card);
            button->setObjectName(QStringLiteral("quick-order-client-%1").arg(index++));
            TiskrelTheme::setVariant(button, QStringLiteral("text"));
            auto* inside = new QVBoxLayout(button);
            inside->setContentsMargins(0, 0, 0, 0);
            QWidget* row = customerRow(QStringLiteral("person_outline"), record, button);
            // The row covers the button, so it must ignore the mouse for the press to land on the
            // button.
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
            inside->addWidget(row);
            // A push button sizes itself by its own text and icon, not by a layout placed inside
            // it; without this minimum the two lines of text would be squeezed.
            button->setMinimumHeight(row->sizeHint().height());
            // Each handler holds its own copy of the record, as _results can be replaced.
            connect(button, &QPushButton::clicked, this, [this, record] { _choose(record); });
            rows->addWidget(button);
        }
        column->addWidget(card);
    }
    // A child added to a parent already on screen is not visible at once by itself.
    area->show();
}
