/*
 * Lets the user search for a client and hands the pick to the owner through a callback. Typing
 * restarts a single-shot timer; when it fires, a coroutine asks the service and stores the answer,
 * unless newer typing has outdated it. Every change of value, lock or results ends in _redraw(),
 * which sets what is visible and rebuilds the result rows. A pick or a removal only calls the
 * callback: the chip changes once the owner calls setValue().
 */
#include "gestion/widgets/gestion_client_field.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "gestion/services/chantier_record.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientResultsMaxHeight = 240;

// True for an absent text as well as for one made only of spaces.
bool clientFieldBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// One search result: the name, then the detail line when there is one.
QPushButton* clientResultRow(const Json& client, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("gestion-client-result"));
    row->setCursor(Qt::PointingHandCursor);
    row->setFlat(true);
    // The button has no text of its own; the labels laid out inside it draw the row.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    auto* name = new QLabel(GestionClientField::nameOf(client), row);
    name->setTextFormat(Qt::PlainText);
    // Without this the label would take the mouse press and the button under it would not be
    // clicked.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    column->addWidget(name);
    const QString detail = GestionClientField::_detail(client);
    if (!detail.isEmpty()) {
        auto* second = new QLabel(detail, row);
        second->setTextFormat(Qt::PlainText);
        second->setAttribute(Qt::WA_TransparentForMouseEvents);
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        column->addWidget(second);
    }
    // A push button works out its size hint from its own text and icon, not from a layout placed
    // in it, so the height needed by the labels is set by hand.
    row->setMinimumHeight(column->sizeHint().height());
    return row;
}

} // namespace

GestionClientField::GestionClientField(GestionService service, std::optional<Json> value, OnChanged onChanged, bool locked,
                                       QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _value(std::move(value)), _onChanged(std::move(onChanged)), _locked(locked)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("gestion-client-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un client"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    column->addWidget(_search);

    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    connect(_search, &QLineEdit::textChanged, this, &GestionClientField::_searchClients);
    // The text is read when the timer fires, so one search covers everything typed during the
    // wait.
    connect(_debounce, &QTimer::timeout, this, [this] { launch(this, _runSearch(_search->text())); });

    _resultsBox = new QScrollArea(this);
    _resultsBox->setObjectName(QStringLiteral("gestion-client-results"));
    _resultsBox->setWidgetResizable(true);
    _resultsBox->setMaximumHeight(kClientResultsMaxHeight);
    _resultsBox->setFrameShape(QFrame::StyledPanel);
    // Created without a parent because the scroll area takes ownership in setWidget().
    _resultsList = new QWidget;
    _resultsColumn = new QVBoxLayout(_resultsList);
    _resultsColumn->setContentsMargins(0, 4, 0, 4);
    _resultsColumn->setSpacing(0);
    _resultsBox->setWidget(_resultsList);
    column->addWidget(_resultsBox);

    _chip = new QFrame(this);
    _chip->setObjectName(QStringLiteral("gestion-client"));
    auto* chipRow = new QHBoxLayout(_chip);
    chipRow->setContentsMargins(10, 4, 4, 4);
    chipRow->setSpacing(8);
    auto* person = new QLabel(_chip);
    chipRow->addWidget(person);
    _chipName = new QLabel(_chip);
    _chipName->setObjectName(QStringLiteral("gestion-client-name"));
    _chipName->setTextFormat(Qt::PlainText);
    chipRow->addWidget(_chipName);
    _chipRemove = new QToolButton(_chip);
    _chipRemove->setObjectName(QStringLiteral("gestion-client-remove"));
    _chipRemove->setToolTip(QStringLiteral("Retirer"));
    _chipRemove->setAutoRaise(true);
    _chipRemove->setCursor(Qt::PointingHandCursor);
    chipRow->addWidget(_chipRemove);
    chipRow->addStretch(1);
    TiskrelTheme::keepFresh(_chip, [this, person] {
        const TiskrelColors& c = TiskrelTheme::colors(_chip);
        person->setPixmap(materialPixmap(QStringLiteral("person"), 18, c.onPrimaryContainer));
        _chipRemove->setIcon(materialIcon(QStringLiteral("close"), 16, c.onPrimaryContainer));
        _chip->setStyleSheet(QStringLiteral("#gestion-client { background: %1; border-radius: 16px; } #gestion-client QLabel { color: %2; }")
                                 .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    connect(_chipRemove, &QToolButton::clicked, this, [this] {
        // Clearing a non-empty field emits textChanged, so removing the client also outdates a
        // running search and starts the wait for one with an empty text.
        _search->clear();
        if (_onChanged)
            _onChanged(std::nullopt);
    });
    column->addWidget(_chip, 0, Qt::AlignLeft);

    // Comes last because _redraw() uses the search field, the chip, its button and the results
    // box, which must all exist.
    _redraw();
}

// Does not call _onChanged, so the owner can call it from inside that callback without starting a
// loop.
void GestionClientField::setValue(std::optional<Json> value)
{
    _value = std::move(value);
    _redraw();
}

void GestionClientField::setLocked(bool locked)
{
    _locked = locked;
    _redraw();
}

QString GestionClientField::uuidOf(const Json& client) { return chantier::firstPresent(client, {"uuid", "id"}).value_or(QString()); }

QString GestionClientField::nameOf(const Json& client)
{
    return chantier::firstPresent(client, {"display_name", "name", "company_name"}).value_or(QStringLiteral("Client"));
}

QString GestionClientField::_detail(const Json& client)
{
    QStringList parts;
    const std::optional<QString> email = json::optText(client, "email");
    if (!clientFieldBlank(email))
        parts.append(email->trimmed());
    const std::optional<QString> phone = chantier::firstPresent(client, {"phone_mobile", "phone"});
    if (!clientFieldBlank(phone))
        parts.append(phone->trimmed());
    return parts.join(QStringLiteral(" · "));
}

void GestionClientField::_searchClients(const QString&)
{
    // Each change restarts the wait; a search under way is superseded.
    ++_searchCounter;
    _debounce->start(kGestionClientSearchDebounce.ms());
}

bool GestionClientField::isSearchPending() const { return _debounce->isActive(); }

// The text is taken by value so that the coroutine keeps its own copy while it is suspended and
// the user types on.
QCoro::Task<void> GestionClientField::_runSearch(QString text)
{
    // Marks this search as the latest. If the timer fires with the counter at 3, this search is
    // number 4; one more keystroke makes the counter 5, and the answer to 4 is then dropped even
    // though the next search has not started.
    const int number = ++_searchCounter;
    const GestionService service = _service;
    QList<Json> found;
    try {
        found = co_await guarded(this, service.searchClients(text));
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so a cancelled search ends here and leaves the
        // results as they were.
        throw;
    } catch (const std::exception&) {
        // A failed search counts as one with no match: if it is still the latest, the list empties
        // and its box hides.
        found.clear();
    }
    // An answer to an older text than the latest one is dropped.
    if (number != _searchCounter)
        co_return;
    _setResults(std::move(found));
}

void GestionClientField::_setResults(QList<Json> results)
{
    _results = std::move(results);
    _redraw();
}

void GestionClientField::_redraw()
{
    const bool chosen = _value.has_value();
    _search->setVisible(!chosen);
    _chip->setVisible(chosen);
    // A locked field still shows the chosen client but offers no button to remove it.
    _chipRemove->setVisible(chosen && !_locked);
    if (chosen)
        _chipName->setText(nameOf(*_value));

    // Empties the column, including the stretch added by the previous pass, which is an item
    // without a widget. Rows go through deleteLater() because this can run inside the clicked
    // signal of one of them.
    while (QLayoutItem* item = _resultsColumn->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const Json& client : _results) {
        QPushButton* row = clientResultRow(client, _resultsList);
        // The handler keeps its own copy, since it clears _results before it passes the client on.
        const Json picked = client;
        connect(row, &QPushButton::clicked, this, [this, picked] {
            // The list is emptied and redrawn before the callback, so when the owner answers with
            // setValue() the old matches are already gone.
            _results.clear();
            _redraw();
            if (_onChanged)
                _onChanged(picked);
        });
        _resultsColumn->addWidget(row);
    }
    _resultsColumn->addStretch(1);
    _resultsBox->setVisible(!chosen && !_results.isEmpty());
    // The box fits its rows up to the limit and scrolls beyond it: a content height of 100 gives
    // 104, and one of 300 gives 240.
    if (!_results.isEmpty())
        _resultsBox->setFixedHeight(std::min(kClientResultsMaxHeight, _resultsList->sizeHint().height() + 4));
}
