/*
 * Searches a company directory and closes its route with the picked match. _search checks the
 * input and starts _searchTask as a keyed press; the task only stores results or a message, and
 * the busy callback given with the press redraws. _redraw rebuilds the result rows from _results
 * each time, and a click on one goes to _choose. The running state is not a member: isSearching
 * asks for the press by its key. showPeppolSearchDialog puts the body in a frame and awaits the
 * outcome.
 */
#include "clients/widgets/peppol_search_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The country field keeps at most two characters, typed capitals.
class PeppolCountryValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rewriting input in place is how a QValidator corrects text: "be" becomes "BE". A third
    // character is Invalid, so the line edit refuses it. Shorter texts, even an empty one, are
    // Acceptable, which leaves the check for exactly two to _search.
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return input.size() <= 2 ? Acceptable : Invalid;
    }
};

// Builds a result as a push button with a layout inside, which brings keyboard focus and the
// clicked signal without further code. The button has no text of its own, hence the accessible
// name set below.
QWidget* peppolMatchRow(const PeppolDirectoryMatch& match, std::function<void()> onTap)
{
    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("peppol-search-result"));
    row->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(row, QStringLiteral("text"));
    // A match without a name is titled by its participant id.
    const QString title = match.name.isEmpty() ? match.participantId : match.name;
    row->setAccessibleName(title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    auto* icon = new TiskrelIconLabel(QStringLiteral("hub"), 22, [](const TiskrelColors& c) { return c.primary; });
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = plainLabel(title, nullptr, "peppol-search-result-title");
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    QStringList parts;
    // Blank parts are left out, so no separator stands alone: an id, an empty country and "Gent"
    // give the id, one dot and "Gent".
    for (const QString& part : {match.participantId, match.country, match.location})
        if (!part.trimmed().isEmpty())
            parts << part;
    QLabel* details = plainLabel(parts.join(QStringLiteral(" · ")), nullptr, "peppol-search-result-details");
    details->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
    texts->addWidget(name);
    texts->addWidget(details);
    line->addLayout(texts, 1);
    auto* chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    line->addWidget(chevron);
    // The children let mouse events through to the button beneath, so a click on a label or icon
    // counts as a click on the row.
    for (QWidget* child : {static_cast<QWidget*>(icon), static_cast<QWidget*>(name), static_cast<QWidget*>(details),
                           static_cast<QWidget*>(chevron)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setMinimumHeight(row->sizeHint().height());
    QObject::connect(row, &QPushButton::clicked, row, [onTap] { onTap(); });
    return row;
}

} // namespace

PeppolSearchDialog::PeppolSearchDialog(FocusRoute* route, ClientsService service, const QString& companyName,
                                       const QString& country, QWidget* parent)
    : QWidget(parent), _route(route), _service(std::move(service))
{
    setObjectName(QStringLiteral("peppol-search-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    QLabel* intro = plainLabel(QStringLiteral("Recherche l’entreprise, puis vérifie son identité avant de choisir un identifiant."));
    intro->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    column->addWidget(intro);

    _name = new QLineEdit(companyName);
    _name->setObjectName(QStringLiteral("peppol-search-name"));
    // Enter in the name field starts the same search as the button; _search itself turns away a
    // second one while the first runs.
    connect(_name, &QLineEdit::returnPressed, this, [this] {
        _search();
    });
    _country = new QLineEdit(country);
    _country->setObjectName(QStringLiteral("peppol-search-country"));
    _country->setInputMethodHints(Qt::ImhUppercaseOnly);
    _country->setValidator(new PeppolCountryValidator(_country));
    _searchButton = new QPushButton(QStringLiteral("Rechercher"));
    _searchButton->setObjectName(QStringLiteral("peppol-search-run"));
    TiskrelTheme::setVariant(_searchButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_searchButton, QStringLiteral("search"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_searchButton, &QPushButton::clicked, this, [this] { _search(); });
    auto* ring = new QProgressBar;
    ring->setObjectName(QStringLiteral("peppol-search-progress"));
    // An equal minimum and maximum of 0 put a QProgressBar in its busy mode, without a percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(17, 17);
    _ring = ring;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(tiskrelInputDecoration(_name, {.label = QStringLiteral("Nom de l’entreprise")}), 2);
    row->addWidget(tiskrelInputDecoration(_country, {.label = QStringLiteral("Pays"), .hintText = QStringLiteral("XX")}), 1);
    row->addWidget(_searchButton, 0, Qt::AlignBottom);
    row->addWidget(_ring, 0, Qt::AlignBottom | Qt::AlignHCenter);
    column->addLayout(row);

    _messageLabel = plainLabel(QString(), nullptr, "peppol-search-message");
    _messageLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(_messageLabel, QStringLiteral("error"));
    column->addWidget(_messageLabel);

    _rows = new QVBoxLayout;
    _rows->setSpacing(4);
    column->addLayout(_rows);
    column->addStretch(1);

    // A child until the dialog frame takes it into its row of actions.
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("peppol-search-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    // Comes last, once the widgets have their parents: showing one that has none would open it as
    // a window of its own.
    _redraw();
}

QList<QWidget*> PeppolSearchDialog::actions() const { return {_cancel}; }

void PeppolSearchDialog::_search()
{
    // The hidden search button cannot be pressed during a search, but Enter in the name field
    // still arrives here.
    if (isSearching())
        return;
    const QString name = _name->text().trimmed();
    const QString country = _country->text().trimmed().toUpper();
    // Checked after trimming: "B " passes the validator with 2 characters but is 1 here and is
    // refused.
    if (name.size() <= 2 || country.size() != 2) {
        _message = QStringLiteral("Indique un nom d’au moins 3 caractères et un pays à 2 lettres.");
        // Refused input empties the list, so no results stay under a name and country they do not
        // belong to.
        _results.clear();
        _redraw();
        return;
    }
    // The directory is asked with a POST: a press of "Rechercher", busy
    // until the answer; one asked again is the same search.
    _message.reset();
    // The name and country are captured as copies, so edits made to the fields during the search
    // do not reach the request.
    runPress(_searchButton, this, [this, country, name](WriteHandle write) { return _searchTask(write, country, name); },
             {.unknown = AfterUnknown::nothingToRead("a directory search records nothing"),
              .key = QStringLiteral("peppol-search"),
              .busy = [this](bool) { _redraw(); }});
}

// The key must be the same text as the one given to runPress in _search; with another one a
// running search would go unnoticed, and neither the guard there nor the ring would work.
bool PeppolSearchDialog::isSearching() const { return isPressRunning(this, QStringLiteral("peppol-search")); }

QCoro::Task<void> PeppolSearchDialog::_searchTask(WriteHandle write, QString country, QString name)
{
    const ClientsService service = _service;
    try {
        QList<PeppolDirectoryMatch> found = co_await guarded(this, service.peppolSearch(write, country, QStringLiteral("name"), name));
        // Replaced only after the await has succeeded, which is why a failure leaves the earlier
        // rows in place.
        _results = std::move(found);
        // Set by an answer, even an empty one, but not by a failed search.
        _searched = true;
        // An empty answer is no failure, yet it uses the same message label.
        if (_results.isEmpty())
            _message = QStringLiteral("Aucun résultat. Essaie un autre nom ou vérifie le pays ; la saisie manuelle reste possible.");
    } catch (const Cancelled&) {
        // Rethrown before anything is written to the dialog's members.
        throw;
    } catch (const std::exception& failure) {
        _message = stripExceptionPrefix(errorText(failure));
    }
}

void PeppolSearchDialog::_choose(const PeppolDirectoryMatch& match)
{
    // Without a route a pick has no effect.
    if (_route)
        _route->closeWith(match);
}

void PeppolSearchDialog::_redraw()
{
    const bool searching = isSearching();
    _searchButton->setVisible(!searching);
    _ring->setVisible(searching);
    // Closing by this button has to wait until the search has ended.
    _cancel->setEnabled(!searching);
    _messageLabel->setText(_message.value_or(QString()));
    _messageLabel->setVisible(_message.has_value());
    // takeAt hands over the layout item alone. The widget remains a child of the dialog and needs
    // its own deletion, or old rows would stay visible behind the new ones.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The match is copied into the callback, since _results can be replaced while the row still
    // exists.
    for (const PeppolDirectoryMatch& match : _results)
        _rows->addWidget(peppolMatchRow(match, [this, match] { _choose(match); }));
    // Once the new rows are laid out, the dialog takes their height.
    QTimer::singleShot(0, this, [this] {
        if (_route)
            _route->relayout();
    });
}

QCoro::Task<std::optional<PeppolDirectoryMatch>> showPeppolSearchDialog(QWidget* context, QString companyName,
                                                                        ClientsService service)
{
    // The builder keeps copies of the name and the service, so it does not depend on this
    // coroutine's parameters when it is called.
    FocusRoute::Builder builder = [companyName, service](FocusRoute* route) -> QWidget* {
        // The body comes before the frame, because the frame needs the body's actions.
        auto* body = new PeppolSearchDialog(route, service, companyName, QStringLiteral("BE"));
        auto* frame = new FocusDialog(QStringLiteral("Annuaire Peppol"), body, body->actions());
        // The padding on both sides is added so that the body itself can reach kWidth.
        frame->setMaxWidth(PeppolSearchDialog::kWidth + 2 * FocusDialog::kPadding);
        frame->setObjectName(QStringLiteral("peppol-search-frame"));
        return frame;
    };
    co_return co_await showFocusDialog<PeppolDirectoryMatch>(context, std::move(builder));
}
