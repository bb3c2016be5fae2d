/*
 * Shows bank statements and movements in three tabs and lets the user match or set aside the
 * movements still to be treated. _load asks for the three lists together and keeps them in
 * _toProcess, _statements and _movements; _redraw then builds the chosen tab from these, so a
 * change of tab sends no request. The cards of the first tab tie their buttons to _match,
 * _matchDebit or _ignore. Once their write is done, these end in _treated, which loads everything
 * again rather than editing the lists in place. The records stay raw Json, so each text and figure
 * is checked when it is drawn.
 */
#include "banque/banque_page.h"

#include "core/widgets/busy_action.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/french_dates.h"
#include "core/utils/money.h"
#include "core/widgets/load_pane.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* banqueText(const QString& text, QWidget* parent, int weight = QFont::Normal, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium)
{
    auto* label = new QLabel(text, parent);
    // Names and communications come from the bank's data. Qt would otherwise guess the format and
    // could render a text holding tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// A movement the page can show: an integer id and a numeric amount.
bool banqueShowable(const Json& movement)
{
    // The id must be an integer because the object names, the press key and the writes are all
    // built on it: 12 passes, "12" and 12.0 do not. Without a numeric amount the headline would
    // show a false zero.
    const Json& id = json::at(movement, "id");
    return (id.is_number_integer() || id.is_number_unsigned()) && json::at(movement, "amount").is_number();
}

// Keeps the order of the rows. What is dropped here is missing from the count in the tab's label
// too, as that counts the filtered lists.
QList<Json> banqueShowableOnly(QList<Json> rows)
{
    rows.removeIf([](const Json& movement) { return !banqueShowable(movement); });
    return rows;
}

// For amounts on the screen only, where anything but a number shows as zero. The amount sent with
// a match goes through banqueCents.
double banqueNumber(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

// Received euros in cents, on the digits of the number as sent: 12.345 is 1235.
qint64 banqueCents(const Json& value) { return value.is_number() ? exact::centsOfJson(value).value_or(0) : 0; }

// The text of a member present and not empty, else none.
std::optional<QString> banqueFilled(const Json& object, const char* key)
{
    std::optional<QString> text = json::optText(object, key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// A section heading.
QLabel* banqueSectionTitle(const QString& text, QWidget* parent)
{
    QLabel* title = banqueText(text, parent, QFont::Medium, TiskrelTextStyle::titleMedium);
    title->setContentsMargins(4, 8, 4, 2);
    return title;
}

// A centred message with 40 pixels of room above and below.
QLabel* banqueEmpty(const QString& text, QWidget* parent)
{
    QLabel* label = banqueText(text, parent);
    label->setObjectName(QStringLiteral("banque-empty"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 40, 0, 40);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

QFrame* banqueCardFrame(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("banque-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule
        // would draw the border round each text in the card. HexArgb keeps the outline's
        // transparency, which name() alone leaves out.
        card->setStyleSheet(QStringLiteral("QFrame#banque-card { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                .arg(c.surface.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    return card;
}

} // namespace

// An initialTab out of range is brought to the nearest tab: -1 opens the first, 7 the last.
// _redraw relies on this, since it picks the list to build from _tab.
BanquePage::BanquePage(int initialTab, BanqueService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Banque"), nullptr, parent), _service(std::move(service)), _tab(std::clamp(initialTab, 0, 2))
{
    setObjectName(QStringLiteral("banque-page"));
    setSubtitle(QStringLiteral("Extraits importés, mouvements et propositions de lettrage de Gestion."));
    setEyebrow(QStringLiteral("Trésorerie"));
    setIcon(QStringLiteral("account_balance"));

    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(12);

    auto* segments = new QWidget(body);
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const char* icons[] = {"rule", "description", "swap_vert"};
    for (int index = 0; index < 3; ++index) {
        auto* segment = new QPushButton(segments);
        segment->setObjectName(QStringLiteral("banque-tab-%1").arg(index));
        segment->setCheckable(true);
        // The checked state follows _tab alone. A click on the selected segment toggles it off,
        // and the _redraw that the click leads to checks it again.
        segment->setAutoExclusive(false);
        TiskrelTheme::setVariant(segment, QStringLiteral("tab"));
        // Kept on the button so that _paintSegmentIcons can find the icon's name again at each
        // redraw.
        segment->setProperty("iconName", QString::fromLatin1(icons[index]));
        segment->setChecked(index == _tab);
        connect(segment, &QPushButton::clicked, this, [this, index] { _selectTab(index); });
        row->addWidget(segment);
        _segments.append(segment);
    }
    row->addStretch(1);
    _column->addWidget(segments);

    // The pull of a touch list: F5 on the desktop.
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence::Refresh);
    // F5 acts only while the focus is in this page or one of its children, so it does not reload
    // the page from elsewhere in the window.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] { _reload(); });
    addAction(refresh);

    _pane = new LoadPane(loadPaneProgress("banque-loading", 160), [this] { _reload(); }, body);
    _pane->setErrorKey(QString(), QStringLiteral("banque-retry"), QStringLiteral("banque-failure"));
    _pane->setFailureText([](std::exception_ptr failure) { return QStringLiteral("Banque indisponible : ") + errorText(failure); });
    _column->addWidget(_pane, 1);

    setBody(body);
    _reload();
    // The segments were made without a text; this redraw labels them without waiting for the
    // answers.
    _redraw();
}

// Rounded on the decimal the amount shows, so 2.675 is 2,68 € and an amount
// below the half cent shows no sign.
QString BanquePage::_euro(double amount) { return figures::money(exact::units(amount, 2)); }

QList<Json> BanquePage::_rows(const Json& value) { return BanqueService::_rows(value); }

// Both sides come out of the one _toProcess answer: "data" holds the incoming movements, "debits"
// the outgoing ones. They are filtered anew at each call, so replacing _toProcess is enough to
// change both.
QList<Json> BanquePage::_credits() const { return banqueShowableOnly(_rows(json::at(_toProcess, "data"))); }

QList<Json> BanquePage::_debits() const { return banqueShowableOnly(_rows(json::at(_toProcess, "debits"))); }

bool BanquePage::isLoading() const { return _pane->isLoading(); }

const std::optional<QString>& BanquePage::failure() const { return _pane->error(); }

void BanquePage::_reload() { launch(this, _load()); }

namespace {

// The three lists of the page, asked together.
struct BanqueLists {
    Json toProcess;
    QList<Json> statements;
    QList<Json> movements;
};

// All three leave before any answer is awaited; all three are awaited, and
// the first failure in that order is the one told.
QCoro::Task<BanqueLists> banqueLists(BanqueService service)
{
    // A QCoro task starts running as soon as it is called, so these three lines send the requests
    // side by side. Awaiting each one on its own line would make them wait for one another.
    QCoro::Task<Json> toProcess = service.toProcess();
    QCoro::Task<QList<Json>> statements = service.statements();
    QCoro::Task<QList<Json>> movements = service.transactions();
    // Held back until the third await is over. Throwing at the first failure would leave the tasks
    // behind it unawaited.
    std::exception_ptr failure;
    BanqueLists lists;
    try {
        lists.toProcess = co_await std::move(toProcess);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        lists.statements = co_await std::move(statements);
    } catch (...) {
        // An earlier failure is not overwritten: when the statements and the movements both fail,
        // the statements' error is the one thrown.
        if (!failure)
            failure = std::current_exception();
    }
    try {
        lists.movements = co_await std::move(movements);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return lists;
}

} // namespace

QCoro::Task<void> BanquePage::_load()
{
    // The service is passed by value, so the requests work on a copy of their own.
    const std::optional<BanqueLists> lists = co_await _pane->load(banqueLists(_service));
    // Without a result the three members keep what the last good load gave them, and the pane is
    // left to show its own state.
    if (!lists)
        co_return;
    // An answer of another kind becomes an empty object, so _credits and _debits find nothing in
    // it and the first tab says there is nothing to treat.
    _toProcess = lists->toProcess.is_object() ? lists->toProcess : Json::object();
    _statements = lists->statements;
    // Filtered once when stored, while the credits and debits are filtered each time they are
    // read.
    _movements = banqueShowableOnly(lists->movements);
    _redraw();
}

void BanquePage::_paintSegmentIcons()
{
    // The selected segment's icon on the primary fill, the others muted.
    for (QPushButton* segment : _segments)
        tiskrelSetButtonIcon(segment, segment->property("iconName").toString(), 16, [segment](const TiskrelColors& c) {
            return segment->isChecked() ? c.onPrimary : c.onSurfaceVariant;
        });
}

void BanquePage::_selectTab(int tab)
{
    _tab = tab;
    _redraw();
}

// Runs after each load and each change of tab. The labels and checks are set even while the pane
// is loading or has failed; the list is built only when there is something to show.
void BanquePage::_redraw()
{
    // Both sides count: 3 credits and 2 debits give "À traiter (5)".
    const int count = int(_credits().size() + _debits().size());
    const QString labels[] = {QStringLiteral("À traiter (%1)").arg(count), QStringLiteral("Extraits"), QStringLiteral("Mouvements")};
    for (int index = 0; index < _segments.size(); ++index) {
        _segments[index]->setText(labels[index]);
        _segments[index]->setChecked(index == _tab);
    }
    // Must come after the checks set above, since each icon takes its colour from isChecked().
    _paintSegmentIcons();
    // While loading or failed, the pane shows its progress or its error view.
    if (_pane->isLoading() || _pane->error())
        return;
    // Keep the reader's place across a redraw of the same tab.
    int offset = 0;
    // Read before showContent puts the new list in place. On the first draw there is no scroll
    // area yet, and the list starts at the top.
    if (auto* scroll = qobject_cast<QScrollArea*>(_pane->content()))
        offset = scroll->verticalScrollBar()->value();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("banque-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only the chosen tab's list is built, and the scroll area takes ownership of it.
    scroll->setWidget(_tab == 0 ? _processList() : _tab == 1 ? _statementList() : _movementList());
    _pane->showContent(scroll);
    // A list just made has not been laid out, so the scroll bar would have no range and setValue
    // would be cut back to 0. Sizing the list first gives it one. An offset beyond the end of a
    // list that has become shorter stops at its end.
    scroll->widget()->adjustSize();
    scroll->verticalScrollBar()->setValue(offset);
}

QWidget* BanquePage::_processList()
{
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QList<Json> credits = _credits();
    const QList<Json> debits = _debits();
    // The message needs both sides empty. With only one side empty, that side's heading is simply
    // left out.
    if (credits.isEmpty() && debits.isEmpty())
        layout->addWidget(banqueEmpty(QStringLiteral("Rien à traiter : tous les mouvements sont lettrés."), list));
    if (!credits.isEmpty()) {
        layout->addWidget(banqueSectionTitle(QStringLiteral("Encaissements"), list));
        for (const Json& credit : credits)
            layout->addWidget(_creditCard(credit));
    }
    if (!debits.isEmpty()) {
        layout->addWidget(banqueSectionTitle(QStringLiteral("Décaissements"), list));
        for (const Json& debit : debits)
            layout->addWidget(_debitCard(debit));
    }
    // Takes up the spare height, so that a few cards stay together at the top instead of spreading
    // over the page.
    layout->addStretch(1);
    return list;
}

// The first line of a card, shared by the movements to treat and the list of all movements: who
// and when on the left, the amount on the right.
QWidget* BanquePage::_headline(const Json& movement)
{
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QString who = json::text(movement, "counterparty_name");
    if (who.isEmpty())
        who = QStringLiteral("Sans contrepartie");
    // The day as users read it; a value that is no date as it came.
    if (const std::optional<QString> day = json::optText(movement, "value_date"))
        who += QStringLiteral(" · ") + frenchDateTimeOfIso(*day, *day);
    // The name takes all the spare width and wraps within it, so a long one does not push the
    // amount out of the card.
    row->addWidget(banqueText(who, line, QFont::DemiBold), 1);
    const double amount = banqueNumber(json::at(movement, "amount"));
    QLabel* figure = banqueText(_euro(amount), line, QFont::Bold);
    figure->setObjectName(QStringLiteral("banque-amount"));
    // banqueText wraps by default; an amount must stay on one line.
    figure->setWordWrap(false);
    if (amount < 0)
        TiskrelTheme::setTextRole(figure, QStringLiteral("error"));
    row->addWidget(figure);
    return line;
}

// Builds the card of a movement to treat. proposalButton may be null, and then only "Ignorer" is
// offered; otherwise it comes without a parent and the card takes it over.
QWidget* BanquePage::_card(const Json& movement, const QString& proposalText, QPushButton* proposalButton)
{
    const qint64 id = json::intOf(json::at(movement, "id")).value_or(0);
    QFrame* card = banqueCardFrame(nullptr);
    card->setProperty("movementId", id);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(6);
    layout->addWidget(_headline(movement));
    // An empty communication counts as none, so it leaves no blank line in the card.
    if (const std::optional<QString> communication = banqueFilled(movement, "communication")) {
        QLabel* small = banqueText(*communication, card, QFont::Normal, TiskrelTextStyle::bodySmall);
        TiskrelTheme::setTextRole(small, QStringLiteral("secondary"));
        layout->addWidget(small);
    }
    layout->addWidget(banqueText(proposalText, card));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // A movement's actions are one press of the kit: one at a time for it,
    // and after an unknown outcome the lists are read again before any of
    // them is offered (a movement matched all the same leaves the list).
    const PressOptions options{.unknown = AfterUnknown::reload([this] { return _load(); }), .key = movementAction(id)};
    if (proposalButton) {
        proposalButton->setParent(card);
        // A copy, because the press comes long after the reference has ended: the rows are locals
        // of _processList.
        const Json kept = movement;
        // The button's object name tells a credit from a debit. Changing the "banque-lettrer-"
        // prefix in _creditCard without changing it here would send credits to _matchDebit.
        const bool credit = proposalButton->objectName().startsWith(QStringLiteral("banque-lettrer-"));
        onPressRun(
            proposalButton, this,
            [this, kept, credit](WriteHandle write) { return credit ? _match(write, kept) : _matchDebit(write, kept); }, options);
        buttons->addWidget(proposalButton);
    }
    auto* ignore = new QPushButton(QStringLiteral("Ignorer"), card);
    ignore->setObjectName(QStringLiteral("banque-ignorer-%1").arg(id));
    TiskrelTheme::setVariant(ignore, QStringLiteral("text"));
    // Unlike the proposal's button, this one leads to a write with no question asked first. It
    // shares the same options, so both buttons of a card act under one key.
    onPressRun(ignore, this, [this, id](WriteHandle write) { return _ignore(write, id); }, options);
    buttons->addWidget(ignore);
    layout->addLayout(buttons);
    return card;
}

QWidget* BanquePage::_creditCard(const Json& movement)
{
    const Json& proposal = json::at(movement, "proposal");
    const qint64 id = json::intOf(json::at(movement, "id")).value_or(0);
    // Without a proposal there is nothing to match against: the card explains this and keeps only
    // its "Ignorer" button.
    if (!proposal.is_object())
        return _card(movement, QStringLiteral("Aucune proposition automatique : à traiter dans Gestion."), nullptr);
    QString text = QStringLiteral("Proposition : ") + json::text(proposal, "invoice_number") + QStringLiteral(" · ")
                   + _euro(banqueNumber(json::at(proposal, "amount")));
    // Only the exact word "certain" goes without the remark; an absent or unknown confidence is
    // marked too. This changes the text alone, since _match asks for a confirmation in either
    // case.
    if (json::text(proposal, "confidence") != QStringLiteral("certain"))
        text += QStringLiteral(" · à confirmer");
    auto* button = new QPushButton(QStringLiteral("Lettrer"));
    button->setObjectName(QStringLiteral("banque-lettrer-%1").arg(id));
    TiskrelTheme::setVariant(button, QStringLiteral("filled"));
    return _card(movement, text, button);
}

QWidget* BanquePage::_debitCard(const Json& movement)
{
    const Json& proposal = json::at(movement, "proposal");
    const qint64 id = json::intOf(json::at(movement, "id")).value_or(0);
    if (!proposal.is_object())
        return _card(movement, QStringLiteral("Aucun paiement correspondant dans les lots."), nullptr);
    QString text = QStringLiteral("Proposition : ") + json::text(proposal, "beneficiary_name", QStringLiteral("paiement"));
    // A payment may have no invoice number, and the text then ends at the beneficiary, or at
    // "paiement" when there is no name either.
    if (const std::optional<QString> number = json::optText(proposal, "invoice_number"))
        text += QStringLiteral(" · ") + *number;
    auto* button = new QPushButton(QStringLiteral("Rattacher"));
    // The prefix must differ from that of _creditCard, as _card reads the kind of movement from
    // it.
    button->setObjectName(QStringLiteral("banque-rattacher-%1").arg(id));
    TiskrelTheme::setVariant(button, QStringLiteral("filled"));
    return _card(movement, text, button);
}

// Lists the movements whatever their status, for reading only: these cards carry no buttons.
QWidget* BanquePage::_movementList()
{
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (_movements.isEmpty())
        layout->addWidget(banqueEmpty(QStringLiteral("Aucun mouvement."), list));
    for (const Json& movement : _movements) {
        QFrame* card = banqueCardFrame(list);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("swap_vert"), 22, [](const TiskrelColors& c) { return c.primary; }, card),
                       0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(_headline(movement));
        QStringList parts;
        if (const std::optional<QString> communication = banqueFilled(movement, "communication"))
            parts.append(*communication);
        // The three known statuses get a French word. Any other value is shown by its own text, so
        // a status this page does not know stays visible.
        const QString status = json::text(movement, "status");
        if (status == QStringLiteral("matched"))
            parts.append(QStringLiteral("Lettré"));
        else if (status == QStringLiteral("ignored"))
            parts.append(QStringLiteral("Ignoré"));
        else if (status == QStringLiteral("unmatched"))
            parts.append(QStringLiteral("À traiter"));
        else
            parts.append(json::textOf(json::at(movement, "status")));
        QLabel* subtitle = banqueText(parts.join(QStringLiteral(" · ")), card, QFont::Normal, TiskrelTextStyle::bodySmall);
        subtitle->setObjectName(QStringLiteral("banque-movement-subtitle"));
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        layout->addWidget(card);
    }
    layout->addStretch(1);
    return list;
}

QWidget* BanquePage::_statementList()
{
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (_statements.isEmpty())
        layout->addWidget(banqueEmpty(QStringLiteral("Aucun extrait importé. L’import se fait dans Gestion."), list));
    for (const Json& statement : _statements) {
        QFrame* card = banqueCardFrame(list);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QString title = json::text(statement, "account_label");
        // The title falls back in steps: the account's label, else its IBAN, else "Compte".
        if (!json::optText(statement, "account_label"))
            title = json::text(statement, "account_iban", QStringLiteral("Compte"));
        texts->addWidget(banqueText(title, card, QFont::DemiBold));
        const QString day = json::text(statement, "date");
        const QString subtitle = frenchDateTimeOfIso(day, day) + QStringLiteral(" · n° ") + json::text(statement, "number", QStringLiteral("—"))
                                 + QStringLiteral(" · ") + _euro(banqueNumber(json::at(statement, "opening_balance"))) + QStringLiteral(" → ")
                                 + _euro(banqueNumber(json::at(statement, "closing_balance"))) + QStringLiteral(" · ")
                                 + json::text(statement, "source");
        // Upper case is applied to the finished line, so the date and the source are changed along
        // with the rest.
        QLabel* line = banqueText(subtitle.toUpper(), card, QFont::Normal, TiskrelTextStyle::bodySmall);
        line->setObjectName(QStringLiteral("banque-statement-subtitle"));
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        const Json& gap = json::at(statement, "continuity_gap");
        // Only a real true raises the warning; 1 or "true" does not. The kind is tested first
        // because get<bool>() throws on a value that is no boolean.
        if (gap.is_boolean() && gap.get<bool>()) {
            auto* warning = new TiskrelIconLabel(QStringLiteral("warning"), 22, [](const TiskrelColors& c) { return c.error; }, card);
            warning->setObjectName(QStringLiteral("banque-continuity-gap"));
            warning->setToolTip(QStringLiteral("Solde de départ incohérent avec l’extrait précédent"));
            row->addWidget(warning);
        }
        layout->addWidget(card);
    }
    layout->addStretch(1);
    return list;
}

// Asks, writes, then reloads. The movement comes by value because the coroutine outlives the press
// that started it, and the card it came from may be rebuilt meanwhile. Leaving early, without a
// proposal or without a yes, sends nothing and shows no message.
QCoro::Task<void> BanquePage::_match(WriteHandle write, Json movement)
{
    const Json proposal = json::at(movement, "proposal");
    if (!proposal.is_object())
        co_return;
    const qint64 id = json::intOf(json::at(movement, "id")).value_or(0);
    const double amount = banqueNumber(json::at(proposal, "amount"));
    const QString question = QStringLiteral("Lettrer ") + _euro(amount) + QStringLiteral(" sur la facture ")
                             + json::text(proposal, "invoice_number") + QStringLiteral(" ?");
    const bool confirmed = co_await guarded(this, _confirm(question));
    if (!confirmed)
        co_return;
    // The question showed the amount through a double; what is sent is whole cents taken from the
    // digits of the number. Both round alike: 12.345 is shown as 12,35 € and sent as 1235.
    const qint64 cents = banqueCents(json::at(proposal, "amount"));
    // The invoice's id is handed over as text, whereas _matchDebit passes its batch_line_id on as
    // the Json value it received.
    co_await guarded(this, _service.match(write, id, cents, json::textOf(json::at(proposal, "invoice_id"))));
    co_await _treated();
}

// The same course as _match, but no amount is sent: the movement's id and the payment's line in
// its batch are enough to tie the two.
QCoro::Task<void> BanquePage::_matchDebit(WriteHandle write, Json movement)
{
    const Json proposal = json::at(movement, "proposal");
    if (!proposal.is_object())
        co_return;
    const qint64 id = json::intOf(json::at(movement, "id")).value_or(0);
    QString question = QStringLiteral("Rattacher ce débit au paiement ") + json::text(proposal, "beneficiary_name");
    if (const std::optional<QString> number = json::optText(proposal, "invoice_number"))
        question += QStringLiteral(" (facture ") + *number + QStringLiteral(")");
    question += QStringLiteral(" ?");
    const bool confirmed = co_await guarded(this, _confirm(question));
    if (!confirmed)
        co_return;
    co_await guarded(this, _service.matchDebit(write, id, json::at(proposal, "batch_line_id")));
    co_await _treated();
}

QCoro::Task<bool> BanquePage::_confirm(QString question)
{
    // The question is captured by value, so the builder does not depend on when it is run.
    FocusRoute::Builder builder = [question](FocusRoute* route) -> QWidget* {
        auto* message = new QLabel(question);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("banque-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->closeWith(false); });
        auto* confirm = new QPushButton(QStringLiteral("Confirmer"));
        confirm->setObjectName(QStringLiteral("banque-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        QObject::connect(confirm, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        return new FocusDialog(QStringLiteral("Confirmer"), message, {cancel, confirm});
    };
    const std::optional<bool> answer = co_await showFocusDialog<bool>(this, std::move(builder));
    // A dialog that closes without either button gives no answer, which counts as a no: a write
    // needs an explicit "Confirmer".
    co_return answer.value_or(false);
}

// The key that both buttons of a card share: movement 12 gives "banque-12". Presses on different
// movements have different keys.
QString BanquePage::movementAction(qint64 id) { return QStringLiteral("banque-%1").arg(id); }

QCoro::Task<void> BanquePage::_ignore(WriteHandle write, qint64 id)
{
    // If the write throws, _treated is not reached, so neither the reload nor the message claims a
    // success.
    co_await guarded(this, _service.ignore(write, id));
    co_await _treated();
}

// A failure of the write goes on to the press, which tells it and, for an
// unknown outcome, reads the lists again.
QCoro::Task<void> BanquePage::_treated()
{
    // The lists are read first, so the message appears over a page that is already up to date. It
    // also appears when the reload brings no lists, since the write itself has succeeded by then.
    co_await _load();
    showSnackBar(this, QStringLiteral("Mouvement traité."));
}
