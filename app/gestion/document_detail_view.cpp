/*
 * Builds the read-only page of one document as a widget tree, from the parameters the caller hands
 * in. setParams stores them and calls _rebuild, which gathers pills, hero, key figures and
 * sections into a new body and swaps it into the scroll area. The value helpers read the stored
 * JSON again at each call, so a build needs no cached values. The section-state map and the
 * refresh bar outlive a body: the first is held by shared pointer, the second sits outside the
 * scroll area. A refresh awaits the caller's task and shows progress; new data enters through
 * setParams.
 */
#include "gestion/document_detail_view.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/gestion_status_chip.h"
#include "gestion/document_detail_layouts.h"
#include "gestion/document_detail_parts.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/services/gestion_status_labels.h"
#include "gestion/linked_emails_hook.h"

#include <QAction>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The 0 to 0 range makes Qt draw a moving busy indicator instead of a percentage. The key becomes
// the object name, by which _runRefresh finds its bar again.
QProgressBar* docViewThinProgress(QWidget* parent, const char* key)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(key));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    return bar;
}

} // namespace

DocumentDetailView::DocumentDetailView(DocumentDetailParams params, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("document-detail-view"));
    auto* layout = docview::column(this, 0);
    auto* refreshBar = docViewThinProgress(this, "document-refresh-bar");
    refreshBar->hide();
    layout->addWidget(refreshBar);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("document-detail-scroll"));
    // The body follows the viewport's width, so with the horizontal bar off the content has to
    // reflow; the width breakpoints depend on this.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(_scroll, 1);

    // The desktop's form of pull to refresh: F5 or the context menu.
    _refreshAction = new QAction(QStringLiteral("Actualiser"), this);
    _refreshAction->setObjectName(QStringLiteral("document-detail-refresh"));
    _refreshAction->setShortcut(QKeySequence::Refresh);
    // F5 works while the focus is on the view or one of its descendants, and stays free for other
    // widgets elsewhere in the window.
    _refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    TiskrelTheme::keepFresh(this, [this] {
        _refreshAction->setIcon(materialIcon(QStringLiteral("refresh"), 18, TiskrelTheme::colors(this).primary));
    });
    connect(_refreshAction, &QAction::triggered, this, &DocumentDetailView::_runRefresh);
    // Adding the action to the widget serves twice: it makes the shortcut active here, and
    // ActionsContextMenu fills the right-click menu from the widget's own actions.
    addAction(_refreshAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Has to come last: the first build puts its body into _scroll, which must exist by then.
    setParams(std::move(params));
}

void DocumentDetailView::setParams(DocumentDetailParams params)
{
    _p = std::move(params);
    // A map given by the caller replaces the current one. Without one, the map already held is
    // kept, so a later setParams does not reopen sections the user has closed.
    if (_p.sectionStates)
        _states = _p.sectionStates;
    else if (!_states)
        _states = std::make_shared<DocumentSectionStates>();
    // The builders look values up by key, so anything but an object (null, a list) becomes an
    // empty object and each lookup takes its missing-value path, such as fallbackType in _type.
    if (!_p.document.is_object())
        _p.document = Json::object();
    if (!_p.relations.is_object())
        _p.relations = Json::object();
    _rebuild();
}

// Runs one refresh at a time: a second F5 during a running one is ignored, and without a callback
// nothing happens.
void DocumentDetailView::_runRefresh()
{
    if (_refreshing || !_p.onRefresh)
        return;
    // Set before the callback is called, so a trigger that arrives from inside it already meets
    // the guard above.
    _refreshing = true;
    // The bar is a direct child of the view, so the search need not go through the whole body.
    if (auto* bar = findChild<QProgressBar*>(QStringLiteral("document-refresh-bar"), Qt::FindDirectChildrenOnly))
        bar->show();
    QCoro::Task<void> task = _p.onRefresh();
    // The lambda captures nothing on purpose. Coroutine parameters are moved into the coroutine's
    // frame, while captures would stay in this temporary closure, which is gone once the statement
    // ends and the task may still be suspended.
    launch(this, [](DocumentDetailView* view, QCoro::Task<void> refresh) -> QCoro::Task<void> {
        // The view can be destroyed while the task is awaited; the QPointer then turns null and
        // the code after the await leaves the members alone.
        QPointer<DocumentDetailView> alive(view);
        // An exception must not skip the lines below: _refreshing would stay true and block later
        // refreshes, with the bar left running.
        try {
            co_await std::move(refresh);
        } catch (...) {
            // The page reports its own load failures.
        }
        if (!alive)
            co_return;
        alive->_refreshing = false;
        if (auto* bar = alive->findChild<QProgressBar*>(QStringLiteral("document-refresh-bar"), Qt::FindDirectChildrenOnly))
            bar->hide();
    }(this, std::move(task)));
}

// Wraps content in a section whose open state survives rebuilds. For a collapsible section the
// stored state wins over initiallyOpen: once closed by the user it is stored as false and the next
// build creates it closed. The title is the key, so two collapsible sections with the same title
// would share one state.
QWidget* DocumentDetailView::_section(const QString& title, const QString& icon, QWidget* content, DetailTone tone, bool collapsible,
                                      bool initiallyOpen, DetailSectionMargins margins)
{
    bool open = initiallyOpen;
    if (collapsible) {
        const auto kept = _states->constFind(title);
        if (kept != _states->constEnd())
            open = *kept;
    }
    auto* section = new DetailSection(title, icon, content, tone, nullptr, collapsible, open, margins);
    if (collapsible) {
        // Held weakly, so a section does not keep the map alive. A toggle that comes after the map
        // has been released does nothing.
        std::weak_ptr<DocumentSectionStates> states = _states;
        connect(section, &DetailSection::toggled, section, [states, title](bool nowOpen) {
            if (const auto kept = states.lock())
                kept->insert(title, nowOpen);
        });
    }
    return section;
}

void DocumentDetailView::_rebuild()
{
    // Read before the swap, because taking the old body out changes the scroll bar's range. The
    // first build has no body and starts at the top.
    const int scrolled = _body ? _scroll->verticalScrollBar()->value() : 0;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("document-detail-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    if (_p.busy)
        column->addWidget(docViewThinProgress(body, "document-busy-bar"));
    if (doc::isTrue(_p.document, "locked"))
        column->addWidget(_lockBanner());

    auto* pills = new QWidget(body);
    pills->setObjectName(QStringLiteral("document-heading-pills"));
    auto* flow = new TiskrelFlowLayout(pills, 8, 8);
    // The pills were created without a parent; adding them to the layout places them in the order
    // _headingMeta returned them.
    for (QWidget* pill : _headingMeta())
        flow->addWidget(pill);
    column->addWidget(pills);

    column->addWidget(_hero());

    if (!_p.actions.isEmpty()) {
        auto* bar = new DetailActionBar(_p.actions);
        bar->setObjectName(QStringLiteral("document-actions"));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(bar);
        column->addLayout(row);
    }

    const QList<QWidget*> tiles = _stats();
    if (!tiles.isEmpty()) {
        auto* stats = new DetailStatRow(tiles, kStatTileWidth);
        stats->setObjectName(QStringLiteral("document-stats"));
        column->addWidget(stats);
    }

    if (_type() == u"order")
        column->addWidget(_orderProgress());

    // Optional sections return a list, so one with nothing to show gives an empty list and adds
    // nothing to the column, with no null test here.
    QList<QWidget*> main;
    main << _signatureSection() << _lines() << _paymentsSection();
    for (QWidget* extra : _p.extraSections)
        if (extra)
            main << extra;
    // These cards now belong to the body being built and go away with it. Clearing the list keeps
    // params() from exposing pointers to them later; the next setParams needs newly made cards.
    _p.extraSections.clear();
    main << _linkedEmails() << _notes() << _historySection();
    QList<QWidget*> side;
    side << _paymentRequestSection() << _amountsSection() << _clientSection() << _linkedSection() << _attachmentsSection();
    // Both columns are filled whatever the width; DetailColumns gets the 980 breakpoint and the
    // 360 side width and does the arranging.
    auto* columns = new DetailColumns(main, side, kColumnsFrom, kSideWidth);
    columns->setObjectName(QStringLiteral("document-columns"));
    column->addWidget(columns);
    column->addStretch(1);

    // Taken out first because setWidget would delete the old body at once. A rebuild may be
    // started by a signal from a button inside that body, so its deletion waits for the event
    // loop.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(body);
    _body = body;
    if (old)
        old->deleteLater();
    if (scrolled > 0) {
        // Gives the new body its height now. The scroll bar clamps a value to its range, so
        // restoring the position before the body has a size could land at the top; with a shorter
        // body the position ends at the bottom.
        body->adjustSize();
        _scroll->verticalScrollBar()->setValue(scrolled);
    }
    // Emitted after the swap, so a slot that calls body() gets the new one.
    emit rebuilt();
}

// Tickets and documents without an id get no e-mail section, as the request is addressed by
// document id.
QList<QWidget*> DocumentDetailView::_linkedEmails()
{
    const QString id = doc::text(_p.document, "id");
    if (_type() == u"ticket" || id.isEmpty())
        return {};
    LinkedEmailsRequest request;
    request.targetType = QStringLiteral("document");
    request.targetId = id;
    request.title = QStringLiteral("E-mails");
    request.flat = false;
    // Copying attachments is offered on drafts only; any other status shows the e-mails without
    // it.
    request.canCopyAttachments = doc::text(_p.document, "status") == u"draft";
    request.onAttachmentCopied = _p.onEmailsChanged;
    if (QWidget* section = makeLinkedEmailsSection(request, nullptr))
        return {section};
    return {};
}

// ---- derived values

QString DocumentDetailView::_type() const
{
    // Only a missing or null type uses the fallback; an empty string counts as a type and is
    // returned as it is.
    const Json& type = json::at(_p.document, "document_type");
    return type.is_null() ? _p.fallbackType : json::textOf(type);
}

Json DocumentDetailView::_metadata() const
{
    return doc::object(_p.document, "metadata");
}

Json DocumentDetailView::_client() const
{
    return doc::object(_p.document, "client_snapshot");
}

QString DocumentDetailView::_currency() const
{
    return doc::text(_p.document, "currency", QStringLiteral("EUR"));
}

QString DocumentDetailView::_money(const Json& cents) const
{
    return figures::amount(cents, _currency());
}

bool DocumentDetailView::_pastByADay(const QString& dateText)
{
    const std::optional<QDateTime> when = readIsoDateTime(dateText);
    // The day's margin keeps a date from being late on the day itself: read as midnight on the
    // 10th, it counts as past only after midnight on the 11th.
    return when && when->isValid() && *when < Clock::now().addSecs(-86400);
}

bool DocumentDetailView::_overdue() const
{
    // A missing balance reads as 0, so a document without one is not overdue, nor is one that is
    // paid or in credit, however old its due date.
    const double balance = doc::number(_p.document, "balance_minor").value_or(0);
    return balance > 0 && _pastByADay(doc::text(_p.document, "due_date"));
}

std::optional<QColor> DocumentDetailView::_hexColor(const QString& text)
{
    // Reads six hex digits with or without the hash: "#1A73E8" gives 0x1A, 0x73 and 0xE8, that is
    // 26, 115 and 232. The short form "#FFF" and the eight-digit form with alpha are refused by
    // the length test.
    QString digits = text;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    if (digits.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// ---- heading pills

QList<QWidget*> DocumentDetailView::_headingMeta()
{
    QList<QWidget*> pills;
    const Json& statusValue = json::at(_p.document, "status");
    const QString status = doc::text(_p.document, "status");
    // A null status shows a dash, and a code without a known label shows the code itself, so the
    // pill is present in every case.
    QString label = statusValue.is_null() ? QStringLiteral("—") : gestionDocumentStatusLabel(status).value_or(status);
    auto* statusPill = new GestionStatusChip(status, label);
    statusPill->setObjectName(QStringLiteral("document-status-pill"));
    pills << statusPill;

    const QString externalLabel = doc::trimmed(_p.document, "external_status_label");
    if (!externalLabel.isEmpty()) {
        QWidget* external = nullptr;
        // A readable colour gives a tinted pill with a dot; a missing or malformed one falls back
        // on a chip with an empty status code, so the label is shown either way.
        if (const std::optional<QColor> color = _hexColor(doc::text(_p.document, "external_status_color"))) {
            const QColor fill = [&] {
                QColor c = *color;
                // Applied to a copy: the fill is at 16 % opacity while the dot below keeps the
                // full colour.
                c.setAlphaF(0.16f);
                return c;
            }();
            auto* pill = new docview::Pill(
                externalLabel, [fill](const TiskrelColors&) { return fill; }, [](const TiskrelColors& c) { return c.onSurface; });
            pill->setDot(*color);
            external = pill;
        } else {
            external = new GestionStatusChip(QString(), externalLabel);
        }
        external->setObjectName(QStringLiteral("document-external-status"));
        pills << external;
    }

    const auto metaPill = [](const QString& text, const QString& icon, const char* key) {
        auto* pill = new docview::Pill(
            text, [](const TiskrelColors& c) { return c.surfaceContainerHigh; }, [](const TiskrelColors& c) { return c.onSurface; });
        if (!icon.isEmpty())
            pill->setIcon(icon);
        pill->setObjectName(QString::fromLatin1(key));
        return pill;
    };
    if (_type() == u"quote") {
        const Json& version = json::at(_p.document, "current_version");
        // A first version gets no pill. The comparison is on the text, so a number and a string
        // are treated alike.
        if (!version.is_null() && json::textOf(version) != u"1")
            pills << metaPill(QStringLiteral("Version ") + json::textOf(version), QString(), "document-version-pill");
    }
    // A source not listed here leaves the label empty and adds no pill, rather than showing a raw
    // code.
    const QString source = doc::text(_p.document, "source");
    QString sourceLabel;
    if (source == u"webshop")
        sourceLabel = doc::trimmed(_metadata(), "shop_name", QStringLiteral("Boutique en ligne"));
    else if (source == u"pos" || source == u"caisse")
        sourceLabel = QStringLiteral("Caisse");
    else if (source == u"bakery")
        sourceLabel = QStringLiteral("Bakery");
    if (!sourceLabel.isEmpty())
        pills << metaPill(sourceLabel, QStringLiteral("link"), "document-source-pill");
    return pills;
}

// ---- hero

QWidget* DocumentDetailView::_hero()
{
    const Json metadata = _metadata();
    const Json& numberValue = json::at(_p.document, "document_number");
    // Only a missing or null number falls back on the order number in the metadata. One that is
    // present but blank stays empty and is treated below as no number.
    const QString number = numberValue.is_null() ? doc::trimmed(metadata, "order_number") : json::textOf(numberValue).trimmed();
    QString kicker;
    QString title;
    // A quote puts its title in large type with the number above it; the other types put the
    // number in large type. With a typeLabel of "Facture" and no number, the title reads "Facture
    // brouillon".
    if (_type() == u"quote") {
        kicker = number.isEmpty() ? _p.typeLabel : number;
        title = doc::trimmed(_p.document, "title", _p.typeLabel);
    } else {
        kicker = _p.typeLabel;
        title = number.isEmpty() ? _p.typeLabel + QStringLiteral(" brouillon") : number;
    }
    // Kept in a local because displayName is bound by reference and may point into it.
    const Json client = _client();
    const Json& displayName = json::at(client, "display_name");
    const QString clientName = displayName.is_null() ? doc::trimmed(metadata, "customer_name") : json::textOf(displayName).trimmed();

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("document-hero"));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* split = new GestionSplitLayout(kHeroSplitFrom, card);
    split->setContentsMargins(20, 18, 20, 18);

    auto* titles = new QWidget(card);
    auto* titleColumn = docview::column(titles, 4);
    auto* kickerLabel = docview::text(kicker, titles, TiskrelTextStyle::labelLarge, 700);
    kickerLabel->setObjectName(QStringLiteral("document-hero-kicker"));
    TiskrelTheme::setTextRole(kickerLabel, QStringLiteral("secondary"));
    auto* titleLabel = docview::text(title, titles, TiskrelTextStyle::headlineSmall, 900);
    titleLabel->setObjectName(QStringLiteral("document-hero-title"));
    titleColumn->addWidget(kickerLabel);
    titleColumn->addWidget(titleLabel);
    if (!clientName.isEmpty()) {
        auto* clientLabel = docview::text(clientName, titles, TiskrelTextStyle::bodyLarge, 600);
        clientLabel->setObjectName(QStringLiteral("document-hero-client"));
        titleColumn->addWidget(clientLabel);
    }

    auto* totals = new QWidget(card);
    totals->setObjectName(QStringLiteral("document-hero-totals"));
    auto* totalsColumn = docview::column(totals, 2);
    auto* caption = docview::text(QStringLiteral("Total TTC"), totals, TiskrelTextStyle::labelMedium, 700, false);
    TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    auto* total = docview::text(_money(json::at(_p.document, "total_minor")), totals, TiskrelTextStyle::headlineLarge, 900, false);
    total->setObjectName(QStringLiteral("document-hero-total"));
    auto* subtotal = docview::text(QStringLiteral("HT ") + _money(json::at(_p.document, "subtotal_minor")), totals,
                                   TiskrelTextStyle::bodySmall, -1, false);
    subtotal->setObjectName(QStringLiteral("document-hero-subtotal"));
    TiskrelTheme::setTextRole(subtotal, QStringLiteral("secondary"));
    for (QLabel* label : {caption, total, subtotal}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totalsColumn->addWidget(label, 0, Qt::AlignRight);
    }
    split->addWidget(titles);
    split->addWidget(totals);
    return card;
}

QWidget* DocumentDetailView::_lockBanner()
{
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("document-lock-banner"));
    TiskrelTheme::setRole(banner, QStringLiteral("noticeInfo"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("lock"), 20, [](const TiskrelColors& c) { return c.primary; }, banner),
                   0, Qt::AlignTop);
    const QString message = doc::trimmed(_p.document, "lock_message",
                                         QStringLiteral("Document verrouillé : envoyé au comptable, il ne peut plus être modifié."));
    auto* text = docview::text(message, banner, TiskrelTextStyle::bodyMedium, 600);
    text->setObjectName(QStringLiteral("document-lock-text"));
    row->addWidget(text, 1);
    return banner;
}

// ---- key figures

QList<QWidget*> DocumentDetailView::_stats()
{
    QList<QWidget*> tiles;
    // Each call appends to tiles, so the order of the calls below is the order on screen.
    const auto tile = [&](const char* key, const QString& icon, const QString& label, const QString& value, DetailTone tone,
                          bool emphasised = false) {
        auto* t = new DetailStatTile(icon, label, value, tone, emphasised);
        t->setObjectName(QString::fromLatin1(key));
        tiles << t;
    };
    const QString type = _type();
    const bool overdue = _overdue();
    tile("document-stat-date", QStringLiteral("calendar_today"), QStringLiteral("Date"),
         frenchDateOfIso(json::at(_p.document, "document_date")), DetailTone::primary);
    // A credit note shows no due date even when the document carries one.
    if (!json::at(_p.document, "due_date").is_null() && type != u"credit_note")
        tile("document-stat-due", QStringLiteral("event_busy"), overdue ? QStringLiteral("Échéance dépassée") : QStringLiteral("Échéance"),
             frenchDateOfIso(json::at(_p.document, "due_date")), overdue ? DetailTone::danger : DetailTone::secondary);
    if (!json::at(_p.document, "valid_until").is_null()) {
        // Same one-day margin as the due date, but a passed validity is a warning, not a danger.
        const bool expired = _pastByADay(doc::text(_p.document, "valid_until"));
        tile("document-stat-validity", QStringLiteral("hourglass_empty"),
             expired ? QStringLiteral("Validité dépassée") : QStringLiteral("Validité"), frenchDateOfIso(json::at(_p.document, "valid_until")),
             expired ? DetailTone::warning : DetailTone::secondary);
    }
    const QString quoteType = doc::trimmed(_p.document, "quote_type_label");
    if (!quoteType.isEmpty())
        tile("document-stat-quote-type", QStringLiteral("sell"), QStringLiteral("Type de devis"),
             doc::text(_p.document, "quote_type_label"), DetailTone::primary);
    if (type == u"invoice") {
        // No balance means no tile, rather than a false "Soldée". With 1500 cents left the tile is
        // emphasised, in danger when the due date has passed and in warning otherwise; at 0 or
        // below it is a success.
        if (const std::optional<double> balance = doc::number(_p.document, "balance_minor")) {
            const bool due = *balance > 0;
            tile("document-stat-balance", due ? QStringLiteral("pending") : QStringLiteral("task_alt"),
                 due ? QStringLiteral("Reste à payer") : QStringLiteral("Soldée"), _money(json::at(_p.document, "balance_minor")),
                 due ? (overdue ? DetailTone::danger : DetailTone::warning) : DetailTone::success, due);
        }
    }
    if (type == u"order") {
        const Json metadata = _metadata();
        const Json& payment = json::at(metadata, "payment_status");
        if (!payment.is_null()) {
            const QString code = json::textOf(payment);
            // Only "paid" is shown as a success; any other code, known or not, keeps the warning
            // tone.
            tile("document-stat-payment", QStringLiteral("credit_card"), QStringLiteral("Paiement"), _operationalLabel(code),
                 code == u"paid" ? DetailTone::success : DetailTone::warning);
        }
    }
    return tiles;
}
