/*
 * Builds and runs the screen where a commercial document is created or edited: four cards in a
 * scroll area above a save bar. Typed values go straight into _form, which holds the data, the
 * totals and the request body, and the redraw methods copy _form back to the widgets. _cards
 * mirrors _form.lines index by index, so a change to the list of lines must touch both and then
 * end in _refreshLines. Tax rules and quote types arrive later through coroutines that redraw what
 * depends on them. Leaving is decided in _mayLeave; _save closes the page with the stored
 * document.
 */
#include "gestion/document_editor_page.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "gestion/document_detail_parts.h"
#include "core/utils/received_formats.h"
#include "gestion/widgets/commercial_product_picker.h"
#include "gestion/widgets/commercial_reorderable_lines.h"
#include "gestion/widgets/document_line_card.h"
#include "gestion/widgets/document_totals_block.h"
#include "gestion/widgets/gestion_client_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The press of "Enregistrer".
constexpr char kDocumentSave[] = "document-save";

// Fixed colours instead of theme ones, because the form cards stay light under a dark theme.
// kEditorInk is the same colour as the #29375D written in the style sheets below; change them
// together.
const QColor kEditorInk(0x29, 0x37, 0x5D);
const QColor kEditorMuted(0x69, 0x71, 0x8B);

// A card's heading: the two-digit step in a 36-pixel badge, the title in bold and a grey subtitle.
QWidget* editorHeading(const QString& step, const QString& title, const QString& subtitle)
{
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(12);
    // Plain text is forced, as a QLabel otherwise guesses whether its string is rich text.
    auto* badge = new QLabel(step);
    badge->setTextFormat(Qt::PlainText);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, 800));
    badge->setStyleSheet(QStringLiteral("QLabel { background: #E4E9F7; color: #29375D; border-radius: 10px; }"));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = docview::text(title, heading, TiskrelTextStyle::titleMedium, 700, false);
    docview::tintFixed(name, kEditorInk);
    auto* hint = docview::text(subtitle, heading, TiskrelTextStyle::bodySmall, -1, false);
    docview::tintFixed(hint, kEditorMuted);
    texts->addWidget(name);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    return heading;
}

// A block that opens and closes on its header; closed at first.
QWidget* editorFold(const QString& title, const QString& subtitle, QWidget* body, const char* key)
{
    auto* block = new QWidget;
    // The key names the block, and the header gets the same key with a suffix: "document-sections"
    // gives "document-sections-toggle".
    block->setObjectName(QString::fromLatin1(key));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QToolButton;
    header->setObjectName(QString::fromLatin1(key) + QStringLiteral("-toggle"));
    header->setText(subtitle.isEmpty() ? title : title + QStringLiteral(" · ") + subtitle);
    header->setCheckable(true);
    header->setAutoRaise(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, 600));
    // The form card keeps its light fill under a dark theme.
    header->setStyleSheet(QStringLiteral("QToolButton { color: #29375D; border: none; background: transparent; padding: 4px 0; }"));
    const auto arrow = [header](bool open) {
        tiskrelSetButtonIcon(header, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
                             [](const TiskrelColors&) { return kEditorMuted; });
    };
    // The first icon is set by hand, because toggled is emitted only when the checked state
    // changes and the header starts unchecked.
    arrow(false);
    column->addWidget(header, 0, Qt::AlignLeft);
    // The explicit hide is needed: a child that was never hidden itself would appear together with
    // its parent, and the block would start open while its header says closed.
    body->setParent(block);
    body->hide();
    column->addWidget(body);
    QObject::connect(header, &QToolButton::toggled, body, [body, arrow](bool open) {
        body->setVisible(open);
        arrow(open);
    });
    return block;
}

// A text field that can grow between two heights counted in lines. Tab leaves the field instead of
// typing a tab, so the form can be walked through with the keyboard.
QPlainTextEdit* editorTextArea(const QString& text, int minLines, int maxLines, const QString& key)
{
    auto* area = new QPlainTextEdit(text);
    area->setObjectName(key);
    area->setTabChangesFocus(true);
    // The line height is read once, here, so a later font change does not resize the field. The 18
    // pixels are added to both bounds: with a line of 16 pixels, 2 to 6 lines give 50 to 114
    // pixels.
    const int line = area->fontMetrics().lineSpacing();
    area->setMinimumHeight(minLines * line + 18);
    area->setMaximumHeight(maxLines * line + 18);
    return area;
}

// The label may be empty: the date buttons are made without one and get their text from
// _refreshDates. The icon follows the theme's primary colour, unlike the fixed greys of the fold
// arrows and section buttons.
QPushButton* editorButton(const QString& label, const QString& icon, const QString& key, const char* variant)
{
    auto* button = new QPushButton(label);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, QString::fromLatin1(variant));
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& colors) { return colors.primary; });
    return button;
}

} // namespace

// The title reads document before _form moves it away. That order is certain because a base class
// is initialised before the members; reading document in the constructor's body would find a
// moved-from value. Without a given service the page uses a default one.
DocumentEditorPage::DocumentEditorPage(GestionNewDocument kind, std::optional<Json> document, std::optional<GestionService> service,
                                       QWidget* parent)
    : TiskrelScreenScaffold(document ? QStringLiteral("Modifier ") + gestionNewDocument::noun(kind).toLower()
                                     : gestionNewDocument::title(kind),
                            nullptr, parent),
      _form(kind, std::move(document), Clock::now()), _service(service.value_or(GestionService()))
{
    setObjectName(QStringLiteral("document-editor-page"));
    setEyebrow(QStringLiteral("Facturation"));
    setIcon(gestionNewDocument::icon(kind));

    // The cards are built before the save bar, so none of these four builders may call
    // _refreshLines or _refreshFigures directly: both write to _totals and _saveBar.
    auto* cards = new QWidget;
    auto* cardColumn = new QVBoxLayout(cards);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(16);
    cardColumn->addWidget(_clientCard());
    cardColumn->addWidget(_linesCard());
    cardColumn->addWidget(_summaryCard());
    cardColumn->addWidget(_textsCard());

    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(16, 16, 16, 24);
    innerColumn->addWidget(new TiskrelWorkspace(cards, 1120));
    // The stretch takes the spare height, so short content stays at the top instead of being
    // spread over the window.
    innerColumn->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("document-editor-scroll"));
    // Lets the content follow the width of the viewport; otherwise it would keep its own size when
    // the window changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    setBody(scroll);

    // The hint already shows the form's total here, and both refresh methods rewrite it later. The
    // press is registered under kDocumentSave, the key isSaving() asks about; if the two differed,
    // _mayLeave would no longer see a running save.
    _saveBar = new TiskrelSaveBar(QStringLiteral("Enregistrer"), nullptr, false, _form.saveBarText(), QStringLiteral("check"),
                                  QStringLiteral("document-save"));
    // A new document has no key to find it by: after a create whose answer
    // never came the save is not offered again here (the list behind reads
    // again once the editor is left). An edit carries its version: sent
    // again after one recorded, it is refused as stale.
    onPressRun(_saveBar->button(), this, [this](WriteHandle write) { return _save(write); },
               {.unknown = _form.editing() ? AfterUnknown::nothingToRead("an edit carries its version: a second one is refused as stale")
                                           : AfterUnknown::notOfferedAgain("a new document has no key to look it up by; the list reads again once the editor is left"),
                .key = QLatin1String(kDocumentSave)});
    setBottomBar(_saveBar);

    // First moment at which the line list, the totals and the save bar all exist. The cards made
    // in _linesCard are filled and placed in the list by this call.
    _refreshLines();
    // Loads start last, because their results are written into widgets built above. Until the
    // rules arrive the lines are already usable, and _loadTaxRules redraws them afterwards.
    launch(this, _loadTaxRules());
    // Only a quote has the type selector, so the other kinds make no request for its entries.
    if (kind == GestionNewDocument::quote)
        launch(this, _loadQuoteTypes());
}

DocumentEditorPage::~DocumentEditorPage() = default;

// ---- the four cards

QWidget* DocumentEditorPage::_clientCard()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(editorHeading(QStringLiteral("01"), QStringLiteral("Client et dates"), QStringLiteral("À qui s’adresse ce document ?")));

    // The callback goes through the member _clientField, since the field's own pointer is not yet
    // assigned while its constructor runs. The choice is stored in the form first and then shown
    // from there, so the two cannot differ. An empty choice is stored as no client, and
    // taxRulesFor then works with an empty Json.
    _clientField = new GestionClientField(_service, _form.clientSnapshot, [this](std::optional<Json> client) {
        _form.clientSnapshot = std::move(client);
        _clientField->setValue(_form.clientSnapshot);
        // The client's billing codes decide the rules each line offers.
        _refreshLines();
    });
    column->addWidget(new TiskrelFormRow(QStringLiteral("Client"), _clientField, QStringLiteral("person")));

    auto* dates = new QWidget;
    auto* flow = new TiskrelFlowLayout(dates, 10, 10);
    _dateButton = editorButton(QString(), QStringLiteral("calendar_today"), QStringLiteral("document-date"), "outlined");
    connect(_dateButton, &QPushButton::clicked, this, [this] { launch(this, _pickDate(false)); });
    flow->addWidget(_dateButton);
    const GestionNewDocument kind = _form.kind;
    // Orders and delivery notes get no second date. _dueButton is then left unset, which is why
    // _refreshDates tests it before writing.
    if (kind != GestionNewDocument::order && kind != GestionNewDocument::deliveryNote) {
        _dueButton = editorButton(QString(), QStringLiteral("calendar_today"), QStringLiteral("document-due-date"), "outlined");
        connect(_dueButton, &QPushButton::clicked, this, [this] { launch(this, _pickDate(true)); });
        flow->addWidget(_dueButton);
    }
    column->addWidget(new TiskrelFormRow(QStringLiteral("Dates"), dates, QStringLiteral("event")));
    _refreshDates();

    if (kind == GestionNewDocument::quote) {
        _quoteType = new QComboBox;
        _quoteType->setObjectName(QStringLiteral("document-quote-type"));
        _quoteType->setPlaceholderText(QStringLiteral("Aucun type"));
        // activated fires only when the user picks an entry, not when code changes the index.
        // Filling the list later therefore cannot overwrite the type already held by the form.
        connect(_quoteType, &QComboBox::activated, this, [this](int index) {
            _form.quoteTypeId = _quoteType->itemData(index).toString();
        });
        column->addWidget(new TiskrelFormRow(QStringLiteral("Type de devis"), _quoteType, QStringLiteral("sell")));
        _refreshQuoteTypes();
    }
    return new TiskrelFormCard(content);
}

QWidget* DocumentEditorPage::_linesCard()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(editorHeading(QStringLiteral("02"), QStringLiteral("Lignes du document"),
                                    QStringLiteral("Produits, prestations et mise en page.")));

    auto* sections = new QWidget;
    auto* sectionsColumn = new QVBoxLayout(sections);
    sectionsColumn->setContentsMargins(0, 0, 0, 0);
    sectionsColumn->setSpacing(10);
    // The rows have a container of their own, apart from the add button, so _refreshSections can
    // empty _sectionColumn completely without removing that button.
    _sectionRows = new QWidget(sections);
    _sectionColumn = new QVBoxLayout(_sectionRows);
    _sectionColumn->setContentsMargins(0, 0, 0, 0);
    _sectionColumn->setSpacing(8);
    sectionsColumn->addWidget(_sectionRows);
    auto* addSection = editorButton(QStringLiteral("Ajouter une section"), QStringLiteral("add"), QStringLiteral("document-add-section"), "text");
    // Both redraws are needed: the first adds the row, the second gives each line card the new
    // list of sections to choose from.
    connect(addSection, &QPushButton::clicked, this, [this] {
        _form.addSection();
        _refreshSections();
        _refreshLines();
    });
    sectionsColumn->addWidget(addSection, 0, Qt::AlignLeft);
    column->addWidget(editorFold(QStringLiteral("Organiser en sections"), QStringLiteral("Facultatif"), sections, "document-sections"));
    _refreshSections();

    _lineList = new CommercialReorderableLines;
    _lineList->onReorder = [this](int from, int to) { _reorder(from, to); };
    for (int i = 0; i < _form.lines.size(); ++i)
        _cards.append(_makeCard());
    column->addWidget(_lineList);

    auto* adds = new QWidget;
    auto* flow = new TiskrelFlowLayout(adds, 10, 10);
    auto* free = editorButton(QStringLiteral("Ligne libre"), QStringLiteral("add"), QStringLiteral("document-add-line"), "tonal");
    connect(free, &QPushButton::clicked, this, [this] { _addLine(); });
    flow->addWidget(free);
    auto* product = editorButton(QStringLiteral("Produit du catalogue"), QStringLiteral("category"), QStringLiteral("document-add-product"),
                                 "outlined");
    connect(product, &QPushButton::clicked, this, [this] { launch(this, _addProduct()); });
    flow->addWidget(product);
    // The first string of each pair is the type given to the form and also the end of the button's
    // name: "subtotal" gives "document-add-subtotal". The icons array below runs parallel to this
    // one, and the loop's bound of 3 must follow any added entry.
    const std::pair<const char*, const char*> layouts[] = {{"title", "Titre"}, {"subtotal", "Sous-total"}, {"page_break", "Saut de page"}};
    const char* icons[] = {"title", "functions", "insert_page_break"};
    for (int i = 0; i < 3; ++i) {
        const QString type = QString::fromLatin1(layouts[i].first);
        auto* button = editorButton(QString::fromUtf8(layouts[i].second), QString::fromLatin1(icons[i]),
                                    QStringLiteral("document-add-") + type, "outlined");
        // type is captured by value, because the loop variable is gone by the time the button is
        // pressed.
        connect(button, &QPushButton::clicked, this, [this, type] { _addLayout(type); });
        flow->addWidget(button);
    }
    column->addWidget(adds);
    return new TiskrelFormCard(content);
}

QWidget* DocumentEditorPage::_summaryCard()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(editorHeading(QStringLiteral("03"), QStringLiteral("Récapitulatif"),
                                    QStringLiteral("Montants calculés automatiquement, hors options.")));

    auto* discounts = new QWidget;
    auto* grid = new TiskrelFieldGrid({}, 220, discounts);
    auto* discountsColumn = new QVBoxLayout(discounts);
    discountsColumn->setContentsMargins(0, 0, 0, 0);
    discountsColumn->addWidget(grid);
    // One builder serves both discounts: the pointer to member says which text of the form the
    // field writes. The text is kept exactly as typed, and the form turns it into an amount when
    // it computes totals.
    const auto discountField = [this, grid](const QString& text, const QString& label, const QString& key, QString DocumentEditorForm::*member) {
        auto* field = new QLineEdit(text);
        field->setObjectName(key);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // A discount belongs to no single line, so _refreshFigures is called without a card and
        // goes over them all. textEdited reports typing only, not text set by code.
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString& typed) {
            _form.*member = typed;
            _refreshFigures();
        });
        grid->addField(tiskrelInputDecoration(field, {.label = label}));
    };
    discountField(_form.globalRate, QStringLiteral("Remise globale (%)"), QStringLiteral("document-global-rate"), &DocumentEditorForm::globalRate);
    discountField(_form.globalFixed, QStringLiteral("Remise globale HT (€)"), QStringLiteral("document-global-fixed"),
                  &DocumentEditorForm::globalFixed);
    column->addWidget(editorFold(QStringLiteral("Remises globales"), QString(), discounts, "document-discounts"));

    _totals = new DocumentTotalsBlock;
    column->addWidget(_totals);
    return new TiskrelFormCard(content);
}

QWidget* DocumentEditorPage::_textsCard()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(editorHeading(QStringLiteral("04"), QStringLiteral("Textes et mentions"),
                                    QStringLiteral("Personnalisez le document envoyé au client.")));

    auto* note = editorTextArea(_form.customerNote, 2, 6, QStringLiteral("document-customer-note"));
    note->setPlaceholderText(QStringLiteral("Affichée sur le document"));
    // Connected after the field has received its text, so the initial content does not count as a
    // change. The form is thus current after each keystroke, with nothing to collect at saving.
    connect(note, &QPlainTextEdit::textChanged, this, [this, note] { _form.customerNote = note->toPlainText(); });
    column->addWidget(new TiskrelFormRow(QStringLiteral("Note au client"), note, QStringLiteral("notes")));

    auto* texts = new QWidget;
    auto* textsColumn = new QVBoxLayout(texts);
    textsColumn->setContentsMargins(0, 0, 0, 0);
    textsColumn->setSpacing(12);
    // Labels in the order of textKeys(): the same index i picks the key, the stored text and the
    // label. A key added or moved there needs the same change here, or texts would appear under
    // the wrong label or at(i) would run past the end.
    const QStringList labels = {QStringLiteral("Titre du document"), QStringLiteral("Introduction"), QStringLiteral("Note interne"),
                                QStringLiteral("Conclusion"), QStringLiteral("Mentions légales")};
    for (int i = 0; i < DocumentEditorForm::textKeys().size(); ++i) {
        auto* area = editorTextArea(_form.texts.at(i), 1, 4, QStringLiteral("document-text-") + DocumentEditorForm::textKeys().at(i));
        connect(area, &QPlainTextEdit::textChanged, this, [this, area, i] { _form.texts[i] = area->toPlainText(); });
        textsColumn->addWidget(tiskrelInputDecoration(area, {.label = labels.at(i)}));
    }
    column->addWidget(editorFold(QStringLiteral("Titre et textes du document"), QString(), texts, "document-texts"));
    return new TiskrelFormCard(content);
}

// ---- redraws

DocumentLineCard* DocumentEditorPage::_makeCard()
{
    auto* card = new DocumentLineCard(&_form.lines[_cards.size()]);
    card->onChanged = [this, card] { _refreshFigures(card); };
    card->onRemove = [this, card] {
        // The position is looked up at the press, not captured at creation, since earlier removals
        // and moves shift it. A card no longer in _cards gives -1 and is ignored.
        const int index = int(_cards.indexOf(card));
        if (index >= 0)
            _removeLine(index);
    };
    return card;
}

void DocumentEditorPage::_refreshFigures(DocumentLineCard* changed)
{
    // The light redraw, used while typing: it updates amounts, totals and the save bar's hint but
    // leaves the order of lines, the offered rules and the sections alone. The map goes from a
    // line's index to its subtotal.
    const QHash<int, qint64> subtotals = docedit::subtotals(_form.lines);
    if (changed) {
        // One line's figures moved: its own amount and the subtotals, no other card.
        changed->refreshAmount(subtotals.value(int(_cards.indexOf(changed))));
        for (auto it = subtotals.constBegin(); it != subtotals.constEnd(); ++it)
            if (it.key() < _cards.size())
                _cards.at(it.key())->refreshAmount(it.value());
    } else {
        for (int i = 0; i < _cards.size(); ++i) {
            const auto found = subtotals.constFind(i);
            _cards.at(i)->refreshAmount(found == subtotals.constEnd() ? std::nullopt : std::optional<qint64>(*found));
        }
    }
    _totals->setTotals(_form.totals());
    _saveBar->hint()->setText(_form.saveBarText());
}

void DocumentEditorPage::_refreshLines()
{
    // The full redraw, needed after lines are added, removed or moved and when the client, the
    // sections or the tax rules change. It expects _cards and _form.lines to have the same length
    // and order.
    const QHash<int, qint64> subtotals = docedit::subtotals(_form.lines);
    // The last remaining line cannot be removed. _removeLine applies the same limit, so the two
    // must change together.
    const bool removable = _form.lines.size() >= 2;
    QList<QWidget*> widgets;
    for (int i = 0; i < _cards.size(); ++i) {
        DocumentLineCard* card = _cards.at(i);
        // The list may have moved its lines in memory.
        card->setDraft(&_form.lines[i]);
        // Looking the entry up, instead of taking a default, keeps a subtotal of 0 apart from a
        // line that has no subtotal and passes nullopt.
        const auto found = subtotals.constFind(i);
        card->refresh(_form.taxRulesFor(_form.lines.at(i)), _form.sections,
                      found == subtotals.constEnd() ? std::nullopt : std::optional<qint64>(*found), removable);
        widgets.append(card);
    }
    // Gives the list the same card widgets in their present order, so a reordered or added line
    // appears in its place without new cards being made.
    _lineList->setLines(widgets);
    _totals->setTotals(_form.totals());
    _saveBar->hint()->setText(_form.saveBarText());
}

void DocumentEditorPage::_refreshSections()
{
    // takeAt returns null once the layout is empty, which ends the loop. A row is deleted later,
    // not at once, because this can run from a click on a button inside that very row. The layout
    // item does not own the widget and is deleted separately.
    while (QLayoutItem* item = _sectionColumn->takeAt(0)) {
        if (QWidget* row = item->widget())
            row->deleteLater();
        delete item;
    }
    for (int i = 0; i < _form.sections.size(); ++i) {
        auto* row = new QWidget(_sectionRows);
        row->setObjectName(QStringLiteral("document-section-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* title = new QLineEdit(json::text(_form.sections.at(i), "title"), row);
        title->setObjectName(QStringLiteral("document-section-title"));
        // Position shown from 1: the row at index 2 is offered as "Section 3" while its title is
        // empty.
        title->setPlaceholderText(QStringLiteral("Section ") + QString::number(i + 1));
        title->setToolTip(plain_text::toolTip(title->placeholderText()));
        // Only the lines are redrawn here. Calling _refreshSections would destroy the field being
        // typed in and lose the cursor. The index was captured when the row was built, hence the
        // test before writing: a row awaiting deletion may hold one that is no longer valid.
        connect(title, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (i < _form.sections.size())
                _form.sections[i]["title"] = json::str(text);
            _refreshLines();
        });
        line->addWidget(tiskrelInputDecoration(title, {.label = QStringLiteral("Section ") + QString::number(i + 1)}), 1);
        auto* up = new QToolButton(row);
        up->setObjectName(QStringLiteral("document-section-up"));
        up->setToolTip(QStringLiteral("Monter la section"));
        up->setAutoRaise(true);
        // The first section has nowhere to go up. There is no button for moving down; raising the
        // section below has the same effect.
        up->setEnabled(i > 0);
        tiskrelSetButtonIcon(up, QStringLiteral("arrow_upward"), 20, [](const TiskrelColors&) { return kEditorMuted; });
        connect(up, &QToolButton::clicked, this, [this, i] { _moveSection(i, -1); });
        line->addWidget(up);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("document-section-remove"));
        remove->setToolTip(QStringLiteral("Supprimer la section (conserver les lignes)"));
        remove->setAutoRaise(true);
        tiskrelSetButtonIcon(remove, QStringLiteral("delete_outline"), 20, [](const TiskrelColors&) { return kEditorMuted; });
        connect(remove, &QToolButton::clicked, this, [this, i] { _removeSection(i); });
        line->addWidget(remove);
        _sectionColumn->addWidget(row);
    }
}

void DocumentEditorPage::_refreshDates()
{
    // Without a date the button shows the label alone; with one it shows the label, a colon and
    // the day. The time of day kept in the form is not displayed.
    const auto dateText = [](const QString& label, const std::optional<QDateTime>& date) {
        return date ? label + QStringLiteral(" : ") + frenchDateOfIso(isoDay(*date)) : label;
    };
    _dateButton->setText(dateText(QStringLiteral("Date"), _form.documentDate));
    if (_dueButton)
        _dueButton->setText(dateText(_form.validUntil() ? QStringLiteral("Valable jusqu’au") : QStringLiteral("Échéance"), _form.dueDate));
}

void DocumentEditorPage::_refreshQuoteTypes()
{
    // The selector exists only for quotes.
    if (!_quoteType)
        return;
    // Clearing and filling the list can change the current index, and none of that should be
    // reported as a choice.
    const QSignalBlocker block(_quoteType);
    _quoteType->clear();
    for (const Json& type : _form.quoteTypes)
        _quoteType->addItem(json::text(type, "name"), json::text(type, "id"));
    // Set after filling, since only then can the stored id be found. With no id, or an id absent
    // from the list, the index is -1 and the placeholder shows; the form's id itself is left
    // untouched.
    _quoteType->setCurrentIndex(_form.quoteTypeId ? _quoteType->findData(*_form.quoteTypeId) : -1);
}

// ---- loads

QCoro::Task<void> DocumentEditorPage::_loadTaxRules()
{
    // The coroutine keeps its own copy of the service, so the pending request does not depend on
    // the page's member. Cancelled is passed on below and so kept apart from a failed load, which
    // is simply accepted.
    const GestionService service = _service;
    QList<Json> rules;
    try {
        rules = co_await guarded(this, service.taxRules());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return; // no rules: every rate counts as 0
    }
    // The rules go into the form before the redraw, because setTaxRules may give lines their
    // default rule and _refreshLines reads both the lines and the rules.
    _form.setTaxRules(std::move(rules));
    _refreshLines();
}

QCoro::Task<void> DocumentEditorPage::_loadQuoteTypes()
{
    const GestionService service = _service;
    QList<Json> types;
    try {
        types = co_await guarded(this, service.quoteTypes());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return;
    }
    // Until this point the selector is empty, even for an edited quote that has a type. The redraw
    // selects that type now that its entry exists.
    _form.quoteTypes = std::move(types);
    _refreshQuoteTypes();
}

// ---- lines and sections

void DocumentEditorPage::_addLine(const QString& description, std::optional<double> price, std::optional<QString> productUuid)
{
    // The form's line comes first, as _makeCard points at it. The redraw must follow: growing the
    // list may have moved the other lines, leaving older cards with outdated pointers until
    // setDraft runs.
    _form.addLine(description, price, std::move(productUuid));
    _cards.append(_makeCard());
    _refreshLines();
}

QCoro::Task<void> DocumentEditorPage::_addProduct()
{
    // Created at the first use and kept, so later picks on this page work with the same object.
    if (!_products)
        _products.emplace();
    const std::optional<ProductItem> product = co_await guarded(this, pickCommercialProduct(this, *_products));
    if (!product)
        co_return;
    // A product without a sale price still becomes a line, with its price left empty. Closing the
    // picker without a choice has already returned above and adds nothing.
    const std::optional<ProductPrice> sale = product->salePrice();
    _addLine(product->name, sale ? sale->amount : std::nullopt, product->uuid);
}

void DocumentEditorPage::_addLayout(const QString& type)
{
    // Same order as in _addLine. A title, subtotal or page break is a line like the others and has
    // its own card, which keeps the indexes of both lists equal.
    _form.addLayout(type);
    _cards.append(_makeCard());
    _refreshLines();
}

void DocumentEditorPage::_removeLine(int index)
{
    if (index < 0 || index >= _cards.size() || _cards.size() < 2)
        return;
    // The same index is removed from both lists before anything is redrawn. Between these two
    // statements they differ by one, so no refresh may run there.
    _form.removeLine(index);
    _cards.removeAt(index); // the list deletes its frame
    _refreshLines();
}

void DocumentEditorPage::_reorder(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= _cards.size())
        return;
    _form.reorder(oldIndex, newIndex);
    // newIndex still counts the moved line in its old place, so a move downwards loses one. With 4
    // lines, moving 0 to 3 lands at 2, while moving 3 to 1 lands at 1. An index of 4, after the
    // last line, gives 3. The form gets the uncorrected index and must reach the same order as the
    // cards.
    const int target = std::clamp(oldIndex < newIndex ? newIndex - 1 : newIndex, 0, int(_cards.size()) - 1);
    _cards.move(oldIndex, target);
    _refreshLines();
}

void DocumentEditorPage::_removeSection(int index)
{
    // The rows are rebuilt because each handler captured its index and those after the removed
    // section have shifted. The line cards follow, as they show the list of sections.
    _form.removeSection(index);
    _refreshSections();
    _refreshLines();
}

void DocumentEditorPage::_moveSection(int index, int step)
{
    // After a move the rows must be rebuilt too: their titles change places, and the "up" button
    // has to be disabled on the new first row.
    _form.moveSection(index, step);
    _refreshSections();
    _refreshLines();
}

// ---- dates

QCoro::Task<void> DocumentEditorPage::_pickDate(bool second)
{
    // The picker opens on the due date when one is set; otherwise it opens on the document date,
    // also when a first due date is being chosen.
    const QDateTime initial = second && _form.dueDate ? *_form.dueDate : _form.documentDate;
    const std::optional<QDate> picked =
        co_await guarded(this, pickDate(this, initial.date(), QDate(2000, 1, 1), QDate(2100, 1, 1)));
    if (!picked)
        co_return;
    // Only the day is replaced. A date at 14:30 on the 10th becomes 14:30 on the 12th when the
    // 12th is picked. A first due date has no time of its own and takes that of the document date.
    if (second)
        _form.dueDate = QDateTime(*picked, _form.dueDate.value_or(_form.documentDate).time());
    else
        _form.documentDate = QDateTime(*picked, _form.documentDate.time());
    _refreshDates();
}

// ---- leaving

void DocumentEditorPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this)) {
        // The stack holds the guard and could call it after the page is gone. The QPointer is then
        // null and the guard lets the move pass.
        QPointer<DocumentEditorPage> self(this);
        stack->setPopGuard(this, [self] { return !self || self->_mayLeave(); });
    }
}

bool DocumentEditorPage::_mayLeave()
{
    // While its save runs the page stays, quietly: what is sent must come back to it.
    if (isSaving())
        return false;
    // The guard must answer at once, but the question takes time. So the move is refused now, and
    // _askLeave resumes it once the user agrees. _asking prevents a second dialog when another
    // attempt comes while the first is open.
    if (_leaving || !_dirty())
        return true;
    if (!_asking)
        launch(this, _askLeave());
    return false;
}

QCoro::Task<bool> DocumentEditorPage::_confirmLeave()
{
    const QString title = QStringLiteral("Abandonner ce ") + gestionNewDocument::noun(_form.kind).toLower() + QStringLiteral(" ?");
    co_return co_await tiskrelConfirm(this, title, QStringLiteral("Les informations encodées seront perdues."), QStringLiteral("Abandonner"),
                                      QStringLiteral("Continuer la saisie"));
}

QCoro::Task<void> DocumentEditorPage::_askLeave()
{
    // Set before the wait, since further attempts to leave can arrive while the dialog is shown.
    _asking = true;
    const bool leave = co_await guarded(this, _confirmLeave());
    _asking = false;
    // The user stays: the stack is told to drop the pending move, and a later attempt will ask
    // again.
    if (!leave) {
        TiskrelPageStack::dropLeave(this);
        co_return;
    }
    // Must be set before the move resumes. The form still has its unsaved input, so without this
    // flag _mayLeave would refuse again and reopen the question.
    _leaving = true;
    // The move that asked (another module, a tab, signing out...) goes on; without one, the page closes.
    if (!TiskrelPageStack::resumeLeave(this))
        closePageWithResult(this);
}

// ---- saving

bool DocumentEditorPage::isSaving() const { return isPressRunning(this, QLatin1String(kDocumentSave)); }

QCoro::Task<void> DocumentEditorPage::_save(WriteHandle write)
{
    // Checked before the body is built, because body() is meant only for a form without refusal.
    // Nothing is sent in this case; the user sees the reason and stays on the form.
    if (const std::optional<QString> refusal = _form.refusal()) {
        showSnackBar(this, *refusal);
        co_return;
    }
    // Everything the request needs is read before the first wait, so input typed while it runs
    // does not change what is sent.
    const Json body = _form.body();
    const GestionService service = _service;
    const QString path = gestionNewDocument::path(_form.kind);
    const QString id = _form.documentId();
    const bool editing = _form.editing();
    // A failure is the kit's to tell: the form stays as typed, and a refused
    // save sends the same version again.
    Json saved;
    if (editing)
        saved = co_await guarded(this, service.updateDocument(write, path, id, body));
    else
        saved = co_await guarded(this, service.createDocument(write, path, body));
    // Reached only when the request has returned. An exception leaves the coroutine earlier, so
    // the page stays open. The answer is passed as the page's result, for whoever opened the
    // editor.
    closePageWithResult(this, QVariant::fromValue(saved));
}
