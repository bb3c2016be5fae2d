// The client and source steps of the voucher dialog.
#include "clients/widgets/voucher_create_dialog.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/notices.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Makes a wrapping label for the steps. Plain text format keeps client and source names from being
// read as rich text, and the label lets mouse events through so that a click on it reaches the
// card beneath. The font size is left alone at scale 1.0, and a key becomes the object name.
QLabel* voucherStepText(const QString& text, QWidget* parent, int weight = QFont::Normal, qreal scale = 1.0, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    if (scale != 1.0)
        gestionScaleFont(font, scale);
    label->setFont(font);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}

// Empties a layout before it is filled again, going down into nested layouts so that their widgets
// go too. The layout itself stays and can be reused at once.
void voucherStepClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A redraw is often started by a click on one of these very widgets, so they are
            // deleted later, once control is back in the event loop. Hiding them first keeps the
            // old content from showing beside the new until then.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            voucherStepClear(inner);
        }
        // takeAt hands over the item. For a widget this frees only its layout wrapper; for a
        // nested layout the item is the layout itself, emptied just above.
        delete item;
    }
}

// The round badge with a client's initial.
QLabel* voucherStepAvatar(const QString& initial, QWidget* parent)
{
    auto* avatar = new QLabel(initial, parent);
    avatar->setTextFormat(Qt::PlainText);
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    const TiskrelColors& c = TiskrelTheme::colors(parent);
    // The radius is half of the fixed side of 36, which makes the square a circle.
    avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px; font-weight: 700;")
                              .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    return avatar;
}

// Turns a JSON null into an empty text, so that callers need only one isEmpty test for a field
// without a value.
QString voucherStepValueText(const Json& value) { return value.is_null() ? QString() : json::textOf(value); }

// A row or card that acts as a button: a click or Space/Enter runs onTap.
// Its layout decides its height, which a push button's style would not let it.
class VoucherTapCard : public QFrame {
public:
    // The action is kept by value, so what its lambda captured lives as long as the card.
    VoucherTapCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleDescription(QStringLiteral("bouton"));
    }

protected:
    // Acts on release, not on press: pressing the card and letting go outside its rectangle
    // cancels the tap, as with an ordinary button.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _tap();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // These keys are consumed here, so Return on a card does not travel on to the parent
        // widgets. Other keys take the normal path through QFrame.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            _tap();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void _tap()
    {
        // The tap may rebuild the list this card stands in.
        const std::function<void()> tap = _onTap;
        // Calling an empty std::function would throw, so a card without an action does nothing.
        if (tap)
            tap();
    }

    std::function<void()> _onTap;
};

} // namespace

// Client and source texts.

QString VoucherCreateDialog::_clientName(const Json& client)
{
    // The order is the priority: the first key that gives a text wins, and a client with none of
    // the three is shown as "Client".
    for (const char* key : {"display_name", "name", "company_name"})
        if (const std::optional<QString> text = json::optText(client, key))
            return *text;
    return QStringLiteral("Client");
}

QString VoucherCreateDialog::_clientDetail(const Json& client)
{
    // Joins e-mail and phone with a dot between them, leaving out blank parts; with neither the
    // result is empty and callers add no second line.
    QStringList parts;
    const QString email = voucherStepValueText(json::at(client, "email")).trimmed();
    if (!email.isEmpty())
        parts.append(email);
    const Json& mobile = json::at(client, "phone_mobile");
    // The mobile number has priority; "phone" is read only when "phone_mobile" is null.
    const QString phone = voucherStepValueText(mobile.is_null() ? json::at(client, "phone") : mobile).trimmed();
    if (!phone.isEmpty())
        parts.append(phone);
    return parts.join(QStringLiteral(" · "));
}

QString VoucherCreateDialog::_initial(const QString& name)
{
    // Trimming comes first so that a leading space is not taken for the initial: " dupont" gives
    // "D", and a blank name gives "?".
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

// Gives the id sent to the server for this client: "uuid" when it is not null, otherwise "id". No
// client or a blank id gives no value, and _loadSources then sends no request.
std::optional<QString> VoucherCreateDialog::_clientId(const std::optional<Json>& client)
{
    if (!client)
        return std::nullopt;
    const Json& uuid = json::at(*client, "uuid");
    const QString id = voucherStepValueText(uuid.is_null() ? json::at(*client, "id") : uuid).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QString VoucherCreateDialog::_sourceName(const Json& source)
{
    // The source's own name is preferred, then the shop's; without either, the provider decides
    // between the two fixed names.
    for (const char* key : {"name", "shop_name"})
        if (const std::optional<QString> text = json::optText(source, key))
            return *text;
    return json::text(source, "provider") == u"tiskrel" ? QStringLiteral("Tiskrel") : QStringLiteral("Boutique PrestaShop");
}

// Client step.

QWidget* VoucherCreateDialog::_clientStep()
{
    // Builds the fixed part of the page. The search field stands outside _clientDynamic, the part
    // _redrawClientStep empties and fills, so a redraw while the user types leaves the field, its
    // text and its cursor alone.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("voucher-client-step"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(_stepIntro(QStringLiteral("Pour quel client ?"), QStringLiteral("L’avoir reste nominatif et visible depuis sa fiche client."), page));

    _searchBlock = new QWidget(page);
    auto* searchColumn = new QVBoxLayout(_searchBlock);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(6);
    QLabel* label = voucherStepText(QStringLiteral("Rechercher un client"), _searchBlock, QFont::DemiBold, 0.9);
    searchColumn->addWidget(label);
    _search = new QLineEdit(_searchBlock);
    _search->setObjectName(QStringLiteral("voucher-client-search"));
    _search->setPlaceholderText(QStringLiteral("Nom, société ou e-mail"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The action starts with an empty icon and receives it here, because the icon is drawn in a
    // colour of the theme.
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    // A layout set on the line edit itself places the spinner inside the field; the stretch pushes
    // it to the right end.
    auto* inside = new QHBoxLayout(_search);
    inside->setContentsMargins(0, 0, 12, 0);
    inside->addStretch(1);
    _searchSpinner = new QProgressBar(_search);
    _searchSpinner->setObjectName(QStringLiteral("voucher-client-searching"));
    // An equal minimum and maximum of 0 makes Qt show a busy indicator rather than a percentage.
    _searchSpinner->setRange(0, 0);
    _searchSpinner->setTextVisible(false);
    _searchSpinner->setFixedSize(28, 4);
    _searchSpinner->hide();
    inside->addWidget(_searchSpinner, 0, Qt::AlignVCenter);
    // Typing goes through the delay, while Return searches at once. textChanged also fires when
    // code changes the text, which is why _changeClient blocks the signal while it clears the
    // field.
    connect(_search, &QLineEdit::textChanged, this, &VoucherCreateDialog::_onClientQueryChanged);
    connect(_search, &QLineEdit::returnPressed, this, &VoucherCreateDialog::_searchNow);
    searchColumn->addWidget(_search);
    column->addWidget(_searchBlock);

    auto* dynamic = new QWidget(page);
    _clientDynamic = new QVBoxLayout(dynamic);
    _clientDynamic->setContentsMargins(0, 0, 0, 0);
    _clientDynamic->setSpacing(10);
    column->addWidget(dynamic);
    column->addStretch(1);
    return page;
}

// Rebuilds the changing part of the page from the state alone, so it can be called after any
// change. A chosen client gives one card in place of the search; otherwise a status line and the
// results are shown, each only when there is something to show.
void VoucherCreateDialog::_redrawClientStep()
{
    voucherStepClear(_clientDynamic);
    QWidget* host = _clientDynamic->parentWidget();
    // The field is hidden, not removed, so the query is still there as long as _changeClient has
    // not cleared it.
    _searchBlock->setVisible(!_selectedClient);
    _searchSpinner->setVisible(_searching);
    if (_selectedClient) {
        // The chosen client, after "Retour" from the source step.
        auto* card = new QFrame(host);
        card->setObjectName(QStringLiteral("voucher-client-selected"));
        TiskrelTheme::setRole(card, QStringLiteral("panel"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        const QString name = _clientName(*_selectedClient);
        row->addWidget(voucherStepAvatar(_initial(name), card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(voucherStepText(name, card, QFont::Bold));
        const QString detail = _clientDetail(*_selectedClient);
        if (!detail.isEmpty()) {
            QLabel* line = voucherStepText(detail, card, QFont::Normal, 0.9);
            TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
            texts->addWidget(line);
        }
        row->addLayout(texts, 1);
        auto* change = new QPushButton(QStringLiteral("Changer"), card);
        change->setObjectName(QStringLiteral("voucher-client-change"));
        TiskrelTheme::setVariant(change, QStringLiteral("text"));
        connect(change, &QPushButton::clicked, this, &VoucherCreateDialog::_changeClient);
        row->addWidget(change);
        _clientDynamic->addWidget(card);
        return;
    }

    // The status line: the first case that applies.
    QString status;
    // Tells the error look from the neutral one below: an icon and the error colour for a failed
    // search, the secondary colour for the rest.
    bool error = false;
    if (_searchError) {
        status = *_searchError;
        error = true;
    } else if (_searching) {
        status = QStringLiteral("Recherche…");
    } else if (_searched && _results.isEmpty()) {
        // _searched separates a search that found nothing from a field where no search has ended
        // yet, which gets the hint about 2 characters instead.
        status = QStringLiteral("Aucun client trouvé. Vérifie le nom ou l’e-mail.");
    } else if (_results.isEmpty()) {
        status = QStringLiteral("Tape au moins 2 caractères pour rechercher un client.");
    }
    // Status and results can appear together: while a new search is running, the rows of the
    // previous one stay under "Recherche…". With results and nothing running there is no status
    // line.
    if (!status.isEmpty()) {
        auto* line = new QWidget(host);
        line->setObjectName(QStringLiteral("voucher-client-status"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        if (error)
            row->addWidget(new TiskrelIconLabel(QStringLiteral("error_outline"), 18, [](const TiskrelColors& c) { return c.error; }, line), 0,
                           Qt::AlignTop);
        QLabel* text = voucherStepText(status, line, QFont::Normal, 0.95, "voucher-client-status-text");
        TiskrelTheme::setTextRole(text, error ? QStringLiteral("error") : QStringLiteral("secondary"));
        row->addWidget(text, 1);
        _clientDynamic->addWidget(line);
    }
    if (_results.isEmpty())
        return;

    // Created without a parent; the scroll area takes ownership in setWidget below.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const TiskrelColors& c = TiskrelTheme::colors(this);
    for (int i = 0; i < _results.size(); ++i) {
        // A copy, which the row's lambda copies again: _selectClient clears _results while it
        // handles the tap, so a reference into the list would not last.
        const Json client = _results[i];
        if (i > 0) {
            auto* separator = new QFrame(list);
            separator->setFixedHeight(1);
            separator->setStyleSheet(QStringLiteral("background: %1;").arg(c.outlineVariant.name()));
            rows->addWidget(separator);
        }
        // The object name needs a distinct ending for each row: the id, else the uuid, else the
        // position. A third row with neither becomes "voucher-client-2".
        QString key = voucherStepValueText(json::at(client, "id"));
        if (key.isEmpty())
            key = voucherStepValueText(json::at(client, "uuid"));
        if (key.isEmpty())
            key = QString::number(i);
        auto* row = new VoucherTapCard([this, client] { _selectClient(client); }, list);
        row->setObjectName(QStringLiteral("voucher-client-") + key);
        row->setAccessibleName(_clientName(client));
        row->setStyleSheet(QStringLiteral("QFrame { border: none; background: transparent; } QFrame:hover { background: %1; }")
                               .arg(c.surfaceContainerLow.name()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);
        const QString name = _clientName(client);
        line->addWidget(voucherStepAvatar(_initial(name), row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = voucherStepText(name, row, QFont::Bold);
        // Names stay on one line here, unlike in the card of the chosen client.
        title->setWordWrap(false);
        texts->addWidget(title);
        const QString detail = _clientDetail(client);
        if (!detail.isEmpty()) {
            QLabel* sub = voucherStepText(detail, row, QFont::Normal, 0.9);
            TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
            texts->addWidget(sub);
        }
        line->addLayout(texts, 1);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("arrow_forward"), 18, [](const TiskrelColors& colors) { return colors.onSurfaceVariant; }, row));
        rows->addWidget(row);
    }
    auto* frame = new QScrollArea(host);
    frame->setObjectName(QStringLiteral("voucher-client-results"));
    frame->setWidgetResizable(true);
    frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->setWidget(list);
    // Selecting by object name gives the border to the scroll area alone; a bare rule would be
    // inherited by the rows inside it.
    frame->setStyleSheet(QStringLiteral("#voucher-client-results { border: 1px solid %1; border-radius: 12px; }").arg(c.outlineVariant.name()));
    // The list is as high as its rows until it reaches the limit, then it scrolls: rows of 120
    // give 124, rows of 700 give kResultsMaxHeight, 300.
    frame->setFixedHeight(std::min(kResultsMaxHeight, list->sizeHint().height() + 4));
    _clientDynamic->addWidget(frame);
}

// Runs on each edit of the field. Stopping and restarting the timer means only a pause in typing
// lets it run out. The length is counted after trimming: "Du" is enough, "D " counts as 1 and
// empties the results.
void VoucherCreateDialog::_onClientQueryChanged(const QString& text)
{
    _searchTimer->stop();
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2) {
        // Set before anything is sent, so the spinner and "Recherche…" already show during the
        // delay.
        _searching = true;
        _searchError.reset();
        _searchTimer->start(kVoucherSearchDelay.ms());
    } else {
        // A search may still be under way for the longer text; a new generation makes its answer
        // be dropped, so it cannot fill the list that is cleared here.
        ++_searchGeneration;
        _searching = false;
        _searched = false;
        _searchError.reset();
        _results.clear();
    }
    _redraw();
}

void VoucherCreateDialog::_searchNow()
{
    const QString trimmed = _search->text().trimmed();
    if (trimmed.size() < 2)
        return;
    // The waiting timer is stopped so that the same text is not searched a second time after
    // Return.
    _searchTimer->stop();
    launch(this, _searchClients(trimmed));
}

// Runs one search and shows its outcome only if it is still the current one. The text is taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<void> VoucherCreateDialog::_searchClients(QString text)
{
    // Each search takes the next number and compares it after the wait. If search 4 is slow and
    // search 5 has begun, the answer to 4 finds 5 in _searchGeneration and is ignored, whichever
    // arrives first.
    const int generation = ++_searchGeneration;
    _searching = true;
    _searchError.reset();
    _redraw();
    // A copy held in the coroutine's frame, so the call does not depend on the dialog's member
    // during the wait.
    const GestionService service = _service;
    QList<Json> found;
    try {
        found = co_await guarded(this, service.searchClients(text));
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancellation is passed on and never shown
        // as a failed search, nor touches the dialog's state.
        throw;
    } catch (const std::exception& failure) {
        // An outdated failure is dropped like an outdated answer; otherwise it would clear the
        // results of a newer search.
        if (generation != _searchGeneration)
            co_return;
        _results.clear();
        _searching = false;
        _searched = true;
        _searchError = settingsError(failure);
        _redraw();
        co_return;
    }
    // The state now belongs to the newer search, or was reset by a choice or a short query, so
    // nothing may be written.
    if (generation != _searchGeneration)
        co_return;
    _results = found;
    _searching = false;
    _searched = true;
    _redraw();
}

// Fixes the client and moves on to the source step. The client comes by value because _results,
// where it was shown, is cleared below.
void VoucherCreateDialog::_selectClient(Json client)
{
    _searchTimer->stop();
    // With the timer stopped, this also disowns a search already sent, so no late answer can bring
    // results back behind the chosen client.
    ++_searchGeneration;
    // Focus is given up before the redraw hides the search field and discards the row that was
    // tapped.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    _selectedClient = client;
    _results.clear();
    _searching = false;
    _searchError.reset();
    // The step changes before the load starts, so the loading line and any error appear on the
    // source page.
    _step = 1;
    _redraw();
    _loadSources();
}

// Goes back to an empty search, from the card of the chosen client as well as from "Modifier" on
// the source step. Sources depend on the client, so they are dropped with it.
void VoucherCreateDialog::_changeClient()
{
    _searchTimer->stop();
    ++_searchGeneration;
    // A load of sources for the former client may still be running; its answer must not come back
    // after the reset.
    ++_sourcesGeneration;
    _selectedClient.reset();
    {
        // Without the blocker, clearing would run _onClientQueryChanged and redraw halfway through
        // the reset. The braces end the blocking at once, so the user's next typing is heard.
        const QSignalBlocker block(_search);
        _search->clear();
    }
    _results.clear();
    _searching = false;
    _searched = false;
    _searchError.reset();
    _sources.clear();
    _selectedSource.reset();
    _sourcesError.reset();
    _sourcesLoading = false;
    _step = 0;
    _redraw();
}

// Source step.

void VoucherCreateDialog::_loadSources()
{
    // Serves the first load, "Actualiser" and the retry after an error alike, each time reading
    // the id from the client chosen at that moment.
    const std::optional<QString> clientId = _clientId(_selectedClient);
    if (!clientId) {
        _redraw();
        return;
    }
    launch(this, _loadSourcesTask(*clientId));
}

// Loads the sources of one client and selects one in advance. As with the search, a generation
// number discards answers overtaken by a newer load or by a change of client.
QCoro::Task<void> VoucherCreateDialog::_loadSourcesTask(QString clientId)
{
    const int generation = ++_sourcesGeneration;
    _sourcesLoading = true;
    _sourcesError.reset();
    // List and choice are emptied before the wait, so a source of an earlier load cannot stay
    // selected while the new ones are on their way.
    _sources.clear();
    _selectedSource.reset();
    _redraw();
    const GestionService service = _service;
    QList<Json> sources;
    try {
        sources = co_await guarded(this, service.voucherSources(clientId, _giftCard));
    } catch (const Cancelled&) {
        // Passed on as in _searchClients, ahead of the handler that would turn it into an error
        // text.
        throw;
    } catch (const std::exception& failure) {
        if (generation != _sourcesGeneration)
            co_return;
        _sourcesLoading = false;
        _sourcesError = settingsError(failure);
        _redraw();
        co_return;
    }
    if (generation != _sourcesGeneration)
        co_return;
    _sources = sources;
    // The first source with provider "tiskrel" is preselected wherever it stands: in a list of
    // shop, tiskrel, shop it is the second. Without one the first source is taken, and an empty
    // list leaves no choice.
    for (const Json& source : _sources) {
        if (voucherStepValueText(json::at(source, "provider")) == u"tiskrel") {
            _selectedSource = source;
            break;
        }
    }
    if (!_selectedSource && !_sources.isEmpty())
        _selectedSource = _sources.first();
    _sourcesLoading = false;
    _redraw();
}

void VoucherCreateDialog::_selectSource(Json source)
{
    // The redraw rebuilds the cards, and that is how the mark moves from the old choice to the new
    // one. The tapped card is deleted later, after its handler has returned.
    _selectedSource = source;
    _redraw();
}

QWidget* VoucherCreateDialog::_sourceStep()
{
    // Builds the fixed part: the strip with the client's name and, for a gift card, the note about
    // the invoice. The sources go into _sourceDynamic, filled by _redrawSourceStep.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("voucher-source-step"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(_stepIntro(QStringLiteral("D’où vient l’avoir ?"),
                                 QStringLiteral("Tiskrel fonctionne sans intégration. Une boutique web garde son propre solde."), page));
    auto* strip = new QFrame(page);
    strip->setObjectName(QStringLiteral("voucher-source-client"));
    TiskrelTheme::setRole(strip, QStringLiteral("tintTile"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("person"), 18, [](const TiskrelColors& c) { return c.primary; }, strip));
    // Created empty; _redrawSourceStep writes the name, since the client can change while the page
    // stays.
    _stripName = voucherStepText(QString(), strip, QFont::DemiBold, 1.0, "voucher-source-client-name");
    row->addWidget(_stripName, 1);
    auto* modify = new QPushButton(QStringLiteral("Modifier"), strip);
    modify->setObjectName(QStringLiteral("voucher-source-change-client"));
    TiskrelTheme::setVariant(modify, QStringLiteral("text"));
    connect(modify, &QPushButton::clicked, this, &VoucherCreateDialog::_changeClient);
    row->addWidget(modify);
    column->addWidget(strip);

    auto* dynamic = new QWidget(page);
    _sourceDynamic = new QVBoxLayout(dynamic);
    _sourceDynamic->setContentsMargins(0, 0, 0, 0);
    _sourceDynamic->setSpacing(10);
    column->addWidget(dynamic);
    // Decided once, when the page is built: the kind of voucher is fixed for the dialog.
    if (_giftCard) {
        auto* note = new TiskrelNotice(QStringLiteral("Une facture brouillon sera créée automatiquement au nom du client."), false,
                                       QStringLiteral("receipt_long"), page);
        note->setObjectName(QStringLiteral("voucher-invoice-note"));
        column->addWidget(note);
    }
    column->addStretch(1);
    return page;
}

// Shows exactly one of four states, tested in this order: loading, error, no source, list of
// cards. The order matters, because the list is also empty during a load and after a failure and
// would otherwise be announced as "Aucune source disponible".
void VoucherCreateDialog::_redrawSourceStep()
{
    voucherStepClear(_sourceDynamic);
    QWidget* host = _sourceDynamic->parentWidget();
    _stripName->setText(_selectedClient ? _clientName(*_selectedClient) : QString());
    if (_sourcesLoading) {
        auto* line = new QWidget(host);
        line->setObjectName(QStringLiteral("voucher-sources-loading"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(10);
        auto* bar = new QProgressBar(line);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(40, 4);
        row->addWidget(bar);
        row->addWidget(voucherStepText(QStringLiteral("Chargement des sources…"), line), 1);
        _sourceDynamic->addWidget(line);
        return;
    }
    // Captures the host by value and adds the notice straight to the layout; the key lets each
    // case be found by its object name.
    const auto notice = [this, host](const QString& text, const char* key) {
        auto* shown = new TiskrelNotice(text, true, {}, host);
        shown->setObjectName(QString::fromLatin1(key));
        _sourceDynamic->addWidget(shown);
    };
    if (_sourcesError) {
        // The notice tells the failure; the view below only offers to load again.
        notice(*_sourcesError, "voucher-sources-error");
        _sourceDynamic->addWidget((new ErrorView(ErrorView::Form::block, QString(), [this] { _loadSources(); }, {}, {}, host))
                                      ->withKeys(QStringLiteral("voucher-sources-failure"), QStringLiteral("voucher-sources-retry")));
        return;
    }
    if (_sources.isEmpty()) {
        notice(QStringLiteral("Aucune source disponible pour ce client. Vérifie la configuration des boutiques."), "voucher-sources-empty");
        auto* refresh = new QPushButton(QStringLiteral("Actualiser"), host);
        refresh->setObjectName(QStringLiteral("voucher-sources-retry"));
        tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(refresh, &QPushButton::clicked, this, &VoucherCreateDialog::_loadSources);
        _sourceDynamic->addWidget(refresh, 0, Qt::AlignLeft);
        return;
    }
    for (const Json& source : _sources)
        _sourceDynamic->addWidget(_sourceCard(source, host));
}

// Builds one card of the list, drawn as a radio button. The look of the selection is settled here,
// so a new choice needs new cards.
QWidget* VoucherCreateDialog::_sourceCard(const Json& source, QWidget* parent)
{
    const QString value = voucherStepValueText(json::at(source, "value"));
    // Sources are compared by their "value" text, not as whole objects, so that field must differ
    // between the sources for a single card to be marked.
    const bool selected = _selectedSource && voucherStepValueText(json::at(*_selectedSource, "value")) == value;
    const bool tiskrel = voucherStepValueText(json::at(source, "provider")) == u"tiskrel";
    // The lambda holds its own copy of the source, as _loadSourcesTask may clear the list the
    // reference points into.
    auto* card = new VoucherTapCard([this, source] { _selectSource(source); }, parent);
    card->setObjectName(QStringLiteral("voucher-source-") + value);
    card->setProperty("voucherCard", true);
    const QString name = _sourceName(source);
    // The selection is otherwise told only by icon and colours, so it is added to the accessible
    // name.
    card->setAccessibleName(name + (selected ? QStringLiteral(", sélectionnée") : QString()));
    const TiskrelColors& c = TiskrelTheme::colors(this);
    // QLabel derives from QFrame, so a plain QFrame rule would draw the border around each text as
    // well; the property limits it to the card. The first arg fills the width, the second call the
    // two colours: a selected card has 2px in the primary colour, the others 1px in the outline
    // colour.
    card->setStyleSheet(QStringLiteral("QFrame[voucherCard=\"true\"] { border-radius: 14px; border: %1px solid %2; background: %3; } QLabel { border: none; background: transparent; }")
                            .arg(selected ? 2 : 1)
                            .arg(selected ? c.primary.name() : c.outlineVariant.name(),
                                 selected ? c.primaryContainer.name() : c.surface.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* radio = new TiskrelIconLabel(selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), 22,
                                       [selected](const TiskrelColors& colors) { return selected ? colors.primary : colors.onSurfaceVariant; }, card);
    // Lets a click on the icon fall through to the card, as the labels from voucherStepText do.
    radio->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    QLabel* nameLabel = voucherStepText(name, card, QFont::Bold);
    nameLabel->setWordWrap(false);
    title->addWidget(nameLabel);
    QLabel* badge = voucherStepText(tiskrel ? QStringLiteral("Sans intégration") : QStringLiteral("Boutique web"), card, QFont::DemiBold, 0.8);
    badge->setWordWrap(false);
    // The badge's own style sheet takes precedence over the card's QLabel rule, which would leave
    // it without a background.
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 8px;")
                             .arg(c.surfaceContainerHigh.name(), c.onSurfaceVariant.name()));
    title->addWidget(badge);
    title->addStretch(1);
    texts->addLayout(title);
    // The provider is tested first, so a Tiskrel source has the same text for both kinds of
    // voucher; only for a shop does the gift card change the explanation.
    const QString explanation = tiskrel    ? QStringLiteral("Émis dans Tiskrel, utilisable immédiatement en caisse.")
                                : _giftCard ? QStringLiteral("Solde et débit gérés par la boutique PrestaShop.")
                                            : QStringLiteral("Le client doit être rattaché à cette boutique PrestaShop.");
    QLabel* line = voucherStepText(explanation, card, QFont::Normal, 0.9);
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    return card;
}
