/*
 * Shows the search page and runs its searches. Typing restarts a single-shot timer; its timeout,
 * Return, the clear action and the retry of the error view all lead to _search(), which reads the
 * field itself, loads three areas at once and stores their items and errors. _redraw() then
 * rebuilds the results widget from that stored state, so the state has to be set before it is
 * called. A counter raised by each search lets an older one find out, after its waits, that its
 * answers are outdated. Clicks on rows and "Voir tous" build a target page and push it on the
 * enclosing page stack.
 */
#include "search/global_search_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/error_view.h"
#include "core/widgets/workspace.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text format keeps a name or reference with markup characters from being rendered as rich
// text. A negative weight keeps the weight of the style.
QLabel* textLabel(const QString& text, TiskrelTextStyle style, int weight = -1)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(weight < 0 ? TiskrelTheme::font(style) : TiskrelTheme::font(style, weight));
    return label;
}

QString joinNotBlank(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    return kept.join(QStringLiteral(" · "));
}

// An avatar disc with an icon.
class SearchAvatar : public QWidget {
public:
    explicit SearchAvatar(const QString& icon) : _icon(icon)
    {
        setFixedSize(40, 40);
        // Mouse events reach the row as if the disc were not there, so the row behaves as one
        // button. The labels and the chevron do the same.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primaryContainer);
        painter.drawEllipse(rect());
        // The offset centres the icon in the disc: (40 - 20) / 2 = 10.
        painter.drawPixmap(QRect(10, 10, 20, 20), materialPixmap(_icon, 20, colors.onPrimaryContainer, devicePixelRatioF()));
    }

private:
    QString _icon;
};

// One result: avatar, title, second line, chevron; the whole row is tappable.
class SearchResultRow : public QAbstractButton {
public:
    SearchResultRow(const QString& key, const QString& icon, const QString& title, const QString& subtitle, int subtitleLines)
    {
        setObjectName(key);
        // paintEvent() does not draw this text, the title label shows it; it stays the button's
        // text for accessibility.
        setText(title);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new SearchAvatar(icon), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* titleLabel = textLabel(title, TiskrelTextStyle::titleSmall, QFont::ExtraBold);
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(titleLabel);
        QLabel* second = textLabel(subtitle, TiskrelTextStyle::bodySmall);
        second->setObjectName(QStringLiteral("global-search-subtitle"));
        TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
        second->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Wrapped text beyond the allowed lines is cut off. With a line spacing of 16, one line
        // gives a limit of 18 pixels and two lines give 34.
        second->setMaximumHeight(second->fontMetrics().lineSpacing() * subtitleLines + 2);
        texts->addWidget(second);
        row->addLayout(texts, 1);
        auto* chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 22,
                                             [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }

    // The size follows the layout of avatar, labels and chevron, not the button text.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest nothing is painted and the card behind shows through; the fill marks the hovered
        // row.
        if (!underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TiskrelTheme::colors(this).surfaceContainer);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    // The fill depends on underMouse(), so entering and leaving each have to ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// A result card: header with "Voir tous", then the rows or the area's failure.
QWidget* searchSection(const QString& key, const QString& title, const QString& icon, const QList<QWidget*>& rows,
                       const std::optional<QString>& error, const std::function<void()>& seeAll)
{
    // An area without rows or error gets no card; _redraw() skips the null.
    if (rows.isEmpty() && !error)
        return nullptr;
    auto* card = new QFrame();
    card->setObjectName(key);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new TiskrelIconLabel(icon, 22, [](const TiskrelColors& c) { return c.primary; }));
    QLabel* heading = textLabel(title, TiskrelTextStyle::titleMedium, QFont::Black);
    QFont font = heading->font();
    font.setPointSize(18);
    heading->setFont(font);
    header->addWidget(heading, 1);
    // A card that has just an error to show goes without the button.
    if (!rows.isEmpty()) {
        auto* all = new QPushButton(QStringLiteral("Voir tous"));
        all->setObjectName(key + QStringLiteral("-all"));
        TiskrelTheme::setVariant(all, QStringLiteral("text"));
        // The button is the context object, so the connection ends when the card is deleted.
        QObject::connect(all, &QPushButton::clicked, all, seeAll);
        header->addWidget(all);
    }
    column->addLayout(header);
    auto* divider = new QFrame();
    divider->setFixedHeight(1);
    // The colour is read inside the function, so each run of it takes the theme's current value.
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    column->addWidget(divider);

    // An error takes the place of the rows. Its stored text is not displayed; it just selects this
    // line, which names the area, as in "Produits momentanément indisponible."
    if (error) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("info"), 20, [](const TiskrelColors& c) { return c.error; }));
        QLabel* text = textLabel(title + QStringLiteral(" momentanément indisponible."), TiskrelTextStyle::bodyMedium);
        text->setObjectName(key + QStringLiteral("-error"));
        line->addWidget(text, 1);
        column->addLayout(line);
    } else {
        for (QWidget* row : rows)
            column->addWidget(row);
    }
    return card;
}

// Centred icon, title and message.
QWidget* searchEmpty(const QString& icon, const QString& title, const QString& message)
{
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("global-search-empty"));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    // One part of the spare height goes above and two below: of 300 spare pixels, 100 lie over the
    // icon and 200 under the message.
    column->addStretch(1);
    column->addWidget(new TiskrelIconLabel(icon, 56, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignHCenter);
    QLabel* heading = textLabel(title, TiskrelTextStyle::titleLarge, QFont::ExtraBold);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    QLabel* text = textLabel(message, TiskrelTextStyle::bodyMedium);
    text->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
    column->addWidget(text);
    column->addStretch(2);
    return box;
}

// The page of a result or of an area's list, from the area that registered
// it; the placeholder page while that area has none.
QWidget* globalSearchTarget(const QString& page, const PageArgs& args, const QString& title)
{
    // The page is created without a parent; _push() then gives it to the stack or deletes it.
    return PageRegistry::pageOrPlaceholder(page, args, PageContext{title, nullptr});
}

} // namespace

GlobalSearchPage::GlobalSearchPage(QString text, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Recherche"), nullptr, parent)
{
    setObjectName(QStringLiteral("global-search-page"));
    setSubtitle(QStringLiteral("Données de la société active."));
    setEyebrow(QStringLiteral("Navigation"));
    setIcon(QStringLiteral("search"));

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(22, 8, 22, 22);
    column->setSpacing(0);

    _field = new QLineEdit();
    _field->setObjectName(QStringLiteral("global-search-field"));
    _field->setPlaceholderText(QStringLiteral("Client, chantier, devis, produit…"));
    // Set before textChanged is connected, so the initial text does not start the delay; the
    // constructor searches for it directly at its end.
    _field->setText(text);
    QAction* lens = _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    QAction* clear = _field->addAction(QIcon(), QLineEdit::TrailingPosition);
    // Both actions start with an empty icon and get their tinted one here.
    TiskrelTheme::keepFresh(_field, [field = _field, lens, clear] {
        const QColor tint = TiskrelTheme::colors(field).onSurfaceVariant;
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, tint));
        clear->setIcon(materialIcon(QStringLiteral("close"), 20, tint));
    });
    clear->setObjectName(QStringLiteral("global-search-clear"));
    clear->setToolTip(QStringLiteral("Effacer"));
    clear->setVisible(!text.isEmpty());
    // The order matters: clear() emits textChanged, which starts the delay again through
    // _onChanged(), so the timer is stopped afterwards. The search for the empty text then empties
    // the lists and outdates a load still under way.
    connect(clear, &QAction::triggered, this, [this] {
        _field->clear();
        _delay.stop();
        launch(this, _search());
    });
    connect(_field, &QLineEdit::textChanged, this, [this, clear](const QString& value) {
        clear->setVisible(!value.isEmpty());
        _onChanged(value);
    });
    // Return searches at once; without the stop, the pending delay would run the same search a
    // second time.
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        _delay.stop();
        launch(this, _search());
    });
    column->addWidget(new TiskrelFilterPanel({}, _field, 12));

    column->addSpacing(14);
    _progress = new QProgressBar();
    _progress->setObjectName(QStringLiteral("global-search-progress"));
    // An empty range makes the bar a busy indicator without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);
    // As high as the bar and visible exactly when the bar is hidden, so the results do not jump by
    // 3 pixels when a search starts or ends.
    _progressGap = new QWidget();
    _progressGap->setFixedHeight(3);
    column->addWidget(_progressGap);
    column->addSpacing(10);

    auto* host = new QWidget();
    _resultsHost = new QVBoxLayout(host);
    _resultsHost->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host, 1);
    setBody(body);

    // One pause leads to one search, not to a repeating one.
    _delay.setSingleShot(true);
    connect(&_delay, &QTimer::timeout, this, [this] { launch(this, _search()); });

    // Focus waits for the event loop, since the page is not yet in its window while it is being
    // constructed.
    QTimer::singleShot(0, _field, qOverload<>(&QWidget::setFocus));
    // Both calls need the widgets above: _redraw() reads the field and fills _resultsHost.
    _redraw();
    launch(this, _search());
}

GlobalSearchPage::~GlobalSearchPage() { _delay.stop(); }

void GlobalSearchPage::_onChanged(const QString&)
{
    // Starting a running timer restarts it: with a delay of 350 ms, changes at 0 and 200 ms lead
    // to one search at 550 ms. The changed text is not passed on, because _search() reads the
    // field when it runs.
    _delay.start(kGlobalSearchDelay.ms());
}

QCoro::Task<void> GlobalSearchPage::_search()
{
    const QString query = _field->text().trimmed();
    // Counted before the length test, so that a text too short to search also outdates earlier
    // loads. If search 1 is waiting when search 2 starts, it later compares 1 with 2 and leaves
    // without touching the page.
    const int number = ++_requestCounter;
    if (query.size() < 2) {
        // An earlier search may have set this and will return at its counter check without
        // resetting it, so it is reset here.
        _loading = false;
        _clients.clear();
        _quotes.clear();
        _products.clear();
        _redraw();
        co_return;
    }
    // The items stay while loading, so the previous results remain on screen under the progress
    // bar; just the errors are cleared.
    _loading = true;
    _clientsError.reset();
    _quotesError.reset();
    _productsError.reset();
    _redraw();

    // Side by side: the three loads start before the first wait.
    auto clientsLoad = _service.clients(query);
    auto quotesLoad = _service.quotes(query);
    auto productsLoad = _service.products(query);
    // The loads are awaited in turn but already run together, so the wait lasts about as long as
    // the slowest. A failing service arrives as the error of its result and does not keep the
    // other areas from being shown.
    SearchLoadResult<ClientItem> clients = co_await guarded(this, std::move(clientsLoad));
    SearchLoadResult<Json> quotes = co_await guarded(this, std::move(quotesLoad));
    SearchLoadResult<ProductItem> products = co_await guarded(this, std::move(productsLoad));
    // Tested after the last wait and before any member is written. _loading stays as it is,
    // because it now belongs to the newer search.
    if (number != _requestCounter)
        co_return; // a newer search owns the page
    // Items and errors are replaced together, so a failed area does not keep rows found for an
    // earlier text.
    _clients = std::move(clients.items);
    _clientsError = clients.error;
    _quotes = std::move(quotes.items);
    _quotesError = quotes.error;
    _products = std::move(products.items);
    _productsError = products.error;
    _loading = false;
    _redraw();
}

// The address comes first because the row shows a single line and cuts off the rest; e-mail and
// phone follow. A client with none of these gets a fixed text, so the second line is not empty.
QString GlobalSearchPage::_clientSubtitle(const ClientItem& client)
{
    QStringList parts;
    if (const auto address = client.defaultAddress())
        parts << address->streetLine() << address->locality();
    parts << client.email << client.phone();
    const QString text = joinNotBlank(parts);
    return text.isEmpty() ? QStringLiteral("Fiche client") : text;
}

QString GlobalSearchPage::_quoteSubtitle(const Json& quote)
{
    // The name is read from the object inside the quote, without loading the client. "Martin" with
    // status "sent" gives "Martin · sent"; the status is shown as received.
    const Json snapshot = json::objectAt(quote, "client_snapshot");
    return joinNotBlank({json::text(snapshot, "display_name"), json::text(quote, "status")});
}

QString GlobalSearchPage::_productSubtitle(const ProductItem& product)
{
    // The first reference present wins, in this order: without an internal reference, SKU "A-12"
    // is shown even when there is an EAN.
    for (const auto& reference : {product.internalReference, product.sku, product.ean, product.supplierReference})
        if (reference)
            return *reference;
    return QStringLiteral("—");
}

void GlobalSearchPage::_push(QWidget* page)
{
    // Outside a page stack nothing would own the parentless page, so it is deleted.
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this))
        stack->push(page);
    else
        page->deleteLater();
}

QWidget* GlobalSearchPage::_clientsSection()
{
    QList<QWidget*> rows;
    for (const ClientItem& client : _clients) {
        auto* row = new SearchResultRow(QStringLiteral("global-search-client-%1").arg(client.id),
                                        client.isCompany() ? QStringLiteral("business") : QStringLiteral("person"),
                                        client.displayName, _clientSubtitle(client), 1);
        // Copied for the click handler: client refers into _clients, which the next search
        // replaces while this row may still exist.
        const qint64 id = client.id;
        const QString name = client.displayName;
        connect(row, &QAbstractButton::clicked, this,
                [this, id, name] { _push(globalSearchTarget(QStringLiteral("ClientDetailPage"), {{PageArg::id, id}}, name)); });
        rows << row;
    }
    return searchSection(QStringLiteral("global-search-clients"), QStringLiteral("Clients"), QStringLiteral("people"), rows,
                         _clientsError, [this] {
                             // The field is read at the click, so the list page opens with the
                             // text as it stands then, even if the rows belong to an earlier one.
                             _push(globalSearchTarget(QStringLiteral("ClientsPage"), {{PageArg::query, _field->text().trimmed()}},
                                                     QStringLiteral("Clients")));
                         });
}

QWidget* GlobalSearchPage::_devisSection()
{
    QList<QWidget*> rows;
    // Rows are named by position, the first being 0, whereas client and product rows are named by
    // id.
    int index = 0;
    for (const Json& quote : _quotes) {
        // The fallback also becomes the title of the opened page. An entry that the service
        // replaced by {} shows up this way.
        const QString number = json::optText(quote, "document_number").value_or(QStringLiteral("Sans numéro"));
        auto* row = new SearchResultRow(QStringLiteral("global-search-quote-%1").arg(index++), QStringLiteral("request_quote"),
                                        number, _quoteSubtitle(quote), 2);
        // The id is passed on as text, unlike the integer ids of clients and products.
        const QString id = json::text(quote, "id");
        connect(row, &QAbstractButton::clicked, this,
                [this, id, number] { _push(globalSearchTarget(QStringLiteral("DevisDetailPage"), {{PageArg::id, id}}, number)); });
        rows << row;
    }
    return searchSection(QStringLiteral("global-search-quotes"), QStringLiteral("Devis et chantiers"),
                         QStringLiteral("description"), rows, _quotesError, [this] {
                             _push(globalSearchTarget(QStringLiteral("DevisPage"), {{PageArg::query, _field->text().trimmed()}},
                                                     QStringLiteral("Devis")));
                         });
}

// Works like _clientsSection(): the handlers hold copies of id and name, and the second line is
// the reference chosen by _productSubtitle().
QWidget* GlobalSearchPage::_productsSection()
{
    QList<QWidget*> rows;
    for (const ProductItem& product : _products) {
        auto* row = new SearchResultRow(QStringLiteral("global-search-product-%1").arg(product.id),
                                        QStringLiteral("inventory_2"), product.name, _productSubtitle(product), 1);
        const qint64 id = product.id;
        const QString name = product.name;
        connect(row, &QAbstractButton::clicked, this,
                [this, id, name] { _push(globalSearchTarget(QStringLiteral("ProductDetailPage"), {{PageArg::id, id}}, name)); });
        rows << row;
    }
    return searchSection(QStringLiteral("global-search-products"), QStringLiteral("Produits"), QStringLiteral("inventory_2"),
                         rows, _productsError, [this] {
                             _push(globalSearchTarget(QStringLiteral("ProductsPage"), {{PageArg::query, _field->text().trimmed()}},
                                                     QStringLiteral("Produits")));
                         });
}

void GlobalSearchPage::_redraw()
{
    _progress->setVisible(_loading);
    _progressGap->setVisible(!_loading);
    // Null on the first call. The old widget leaves the layout at once but is deleted later, since
    // the redraw may have been started by the retry button inside it.
    if (_results) {
        _resultsHost->removeWidget(_results);
        _results->deleteLater();
    }

    // Tested first, so that items or errors left from a longer text are not shown for one that is
    // too short.
    if (_field->text().trimmed().size() < 2) {
        _results = searchEmpty(QStringLiteral("manage_search"), QStringLiteral("Que cherches-tu ?"),
                               QStringLiteral("Saisis au moins 2 caractères."));
    } else if (_clientsError && _quotesError && _productsError) {
        // Reached when all three areas failed. If one or two fail and another has rows, the
        // results are shown and each failed area has its own error card. Retrying searches for the
        // text then in the field.
        _results = (new ErrorView(ErrorView::Form::page, QStringLiteral("Les services ne répondent pas pour le moment."),
                                  [this] { launch(this, _search()); }, QStringLiteral("Recherche indisponible"), QStringLiteral("cloud_off")))
                       ->withKeys(QStringLiteral("global-search-empty"));
    } else if (!_clients.isEmpty() || !_quotes.isEmpty() || !_products.isEmpty()) {
        auto* scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("global-search-results"));
        // The list takes the width of the viewport, which lets its labels wrap.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget();
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        // A braced list is evaluated from left to right, which fixes the order of the cards.
        for (QWidget* section : {_clientsSection(), _devisSection(), _productsSection()})
            if (section)
                column->addWidget(section);
        // Keeps a few cards at the top instead of spreading them over the height.
        column->addStretch(1);
        scroll->setWidget(list);
        _results = scroll;
    } else {
        _results = searchEmpty(QStringLiteral("search_off"), QStringLiteral("Aucun résultat"),
                               QStringLiteral("Essaie avec un autre mot ou une référence."));
    }
    // Each branch above has set a new widget; the layout gives it to the host as its parent.
    _resultsHost->addWidget(_results);
}
