// The screen kit's gallery: every kit widget on one scrolling page.
//   tiskrel_gallery [--dark]            opens the gallery
//   tiskrel_gallery --screenshot DIR    writes DIR/gallery-{light,dark}-{1200,420}.png
#include "caisse/features/printing/ticket_paper.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_palette.h"
#include "core/ui/host_slots.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_intro.h"
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/section_tabs.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/detail_progress.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/notices.h"
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/stock_status_chip.h"
#include "core/widgets/workspace.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns a label with no parent; the layout it is added to adopts it. The margins lie inside the
// label and add to the 8 px spacing of the gallery column, so a heading after another widget has 8
// + 18 = 26 px above its text and 8 + 8 = 16 px below. The font is read from the theme at the
// call, so the theme has to be applied before the page is built.
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall));
    label->setContentsMargins(0, 18, 0, 8);
    return label;
}

// Makes a bare field for the form demos, empty unless a text is given. The local layout called
// line in receiptsDemo hides this helper inside that function.
QLineEdit* line(const QString& text = {})
{
    auto* e = new QLineEdit(text);
    return e;
}

// A shell space in miniature: a top bar fed by the space's slots above a page stack.
QWidget* spaceDemo()
{
    auto* frame = new QFrame;
    TiskrelTheme::setRole(frame, QStringLiteral("card"));
    auto* column = new QVBoxLayout(frame);
    auto* spaceSlots = new TiskrelHostSlots(frame);
    auto* bar = new QFrame;
    TiskrelTheme::setRole(bar, QStringLiteral("appBar"));
    auto* barRow = new QHBoxLayout(bar);
    auto* barIcon = new TiskrelIconLabel(QStringLiteral("apps"), 24, [](const TiskrelColors& c) { return c.primary; });
    auto* barTitle = new TiskrelElidedLabel(QStringLiteral("—"));
    // An ignored horizontal size hint stops a long title from widening the bar. With the stretch
    // of 1 given below, the title takes the room the icon and the tab labels leave, and the label
    // cuts what doesn't fit.
    barTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    barTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall));
    auto* barTabs = new TiskrelElidedLabel;
    TiskrelTheme::setTextRole(barTabs, QStringLiteral("secondary"));
    barRow->addWidget(barIcon);
    barRow->addWidget(barTitle, 1);
    barRow->addWidget(barTabs);
    column->addWidget(bar);
    // Both connections are made before the stack receives the slots and its first page, so no
    // change published from then on is missed. The lambdas copy the pointers, and the bar as
    // context object ends the connections when it is destroyed.
    QObject::connect(spaceSlots, &TiskrelHostSlots::headerChanged, bar, [=] {
        const auto& value = spaceSlots->header.value();
        // Without a published header the bar falls back to a dash and the "apps" icon. A header
        // that has a title but no icon name keeps its title and still gets "apps", because an
        // empty name is tested separately.
        barTitle->setText(value ? value->data.title : QStringLiteral("—"));
        barIcon->setIconName(value && !value->data.icon.isEmpty() ? value->data.icon : QStringLiteral("apps"));
    });
    QObject::connect(spaceSlots, &TiskrelHostSlots::sectionsChanged, bar, [=] {
        // The list is rebuilt from nothing at each change, so withdrawn sections leave an empty
        // label rather than old text. Two tabs named Vue RH and Travailleurs would read "Vue RH ·
        // Travailleurs".
        QStringList labels;
        if (const auto& value = spaceSlots->sections.value())
            for (const TiskrelSectionTab& tab : value->tabs)
                labels << tab.label;
        barTabs->setText(labels.join(QStringLiteral(" · ")));
    });

    auto* stack = new TiskrelPageStack;
    // The slots are handed over before the first push, so that the page finds them when it
    // arrives. This call is what sets this demo apart from ownRouteDemo, whose stack gets no slots
    // and leaves the header to the page.
    stack->setHostSlots(spaceSlots);
    stack->setMinimumHeight(120);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->addWidget(new TiskrelSectionTabs({{QStringLiteral("Vue RH"), QStringLiteral("dashboard")}, {QStringLiteral("Travailleurs"), QStringLiteral("people")}},
                                                 0, [](int) {}));
    auto* push = new QPushButton(QStringLiteral("Ouvrir une fiche"));
    auto* explain = new QLabel(QStringLiteral("Dans un espace, la page publie son en-tête dans la barre du haut."));
    explain->setWordWrap(true);
    bodyLayout->addWidget(explain);
    bodyLayout->addWidget(push, 0, Qt::AlignLeft);
    auto* page = new TiskrelScreenScaffold(QStringLiteral("Ressources humaines"), body);
    page->setIcon(QStringLiteral("groups"));
    stack->push(page);
    // Each click builds a new detail page and pushes it; nothing is kept for reuse. The stack is
    // the context object and is captured by value, so the handler can't run after the stack is
    // gone.
    QObject::connect(push, &QPushButton::clicked, stack, [stack] {
        auto* detail = new QWidget;
        auto* layout = new QVBoxLayout(detail);
        auto* back = new QPushButton(QStringLiteral("Revenir"));
        layout->addWidget(new QLabel(QStringLiteral("Fiche de Marie Dupont")));
        layout->addWidget(back, 0, Qt::AlignLeft);
        // Goes back through the stack itself instead of hiding or deleting the page here, so the
        // stack stays in charge of which page is shown.
        QObject::connect(back, &QPushButton::clicked, stack, [stack] { stack->maybePop(); });
        auto* scaffold = new TiskrelScreenScaffold(QStringLiteral("Marie Dupont"), detail);
        scaffold->setIcon(QStringLiteral("person"));
        stack->push(scaffold);
    });
    column->addWidget(stack);
    return frame;
}

// A route of its own: the page draws its header card; the second page has a back button.
QWidget* ownRouteDemo()
{
    // Both pages are pushed at once, so the demo opens on the second one with the first beneath
    // it. That gives the back button a page to return to without any click beforehand.
    auto* stack = new TiskrelPageStack;
    auto* first = new TiskrelScreenScaffold(QStringLiteral("Catalogue"), new QLabel(QStringLiteral("Page racine")));
    first->setIcon(QStringLiteral("inventory_2"));
    stack->push(first);
    auto* second = new TiskrelScreenScaffold(QStringLiteral("Fiche produit avec un titre assez long pour être coupé"),
                                             new QLabel(QStringLiteral("Corps de la page")));
    second->setIcon(QStringLiteral("inventory_2"));
    second->setSubtitle(QStringLiteral("Référence P-0042 · Dernière modification le 12/03/2025"));
    // The two actions cover both shapes: the first has a visible label, the second leaves the
    // label empty and gives a descriptive text in the next field instead. Fields are positional,
    // so the empty braces must stay to keep the later ones in place. The handlers do nothing.
    second->setActions({{QStringLiteral("gallery-edit"), QStringLiteral("edit"), QStringLiteral("Modifier"), {}, [] {}},
                        {QStringLiteral("gallery-more"), QStringLiteral("more_vert"), {}, QStringLiteral("Plus d’actions"), [] {}}});
    stack->push(second);
    stack->setMinimumHeight(104 + 60);
    return stack;
}

// Declared ahead because buildGallery calls it, while its definition comes after the picture
// helpers it needs.
QWidget* receiptsDemo();

// Builds the whole page afresh at each call and returns it without a parent: main gives it to the
// scroll area, screenshots to a window layout. Sections appear in the order they are added to the
// column. Fonts and the dialog palette are read from the theme during the build, so both callers
// apply a theme first.
QWidget* buildGallery()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("gallery"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(8);

    column->addWidget(heading(QStringLiteral("En-tête et publication")));
    column->addWidget(ownRouteDemo());
    column->addWidget(spaceDemo());
    auto* intro = new TiskrelPageIntro(QStringLiteral("Clients"), QStringLiteral("Introduction compacte"), {}, QStringLiteral("people"),
                                       nullptr, new QPushButton(QStringLiteral("Action")));
    intro->setMaximumWidth(400);
    column->addWidget(intro);

    column->addWidget(heading(QStringLiteral("Onglets de section")));
    column->addWidget(new TiskrelSectionTabs({{QStringLiteral("Vue RH"), QStringLiteral("dashboard"), QStringLiteral("space_dashboard")},
                                              {QStringLiteral("Travailleurs"), QStringLiteral("people")},
                                              {QStringLiteral("Absences"), QStringLiteral("event_busy")},
                                              {QStringLiteral("Contrats"), QStringLiteral("description")}},
                                             0, [](int) {}));

    column->addWidget(heading(QStringLiteral("Formulaires")));
    // The decoration is a struct filled by field name, so each field shows a different subset:
    // label, hint, leading icon or error text. Fields left out keep their defaults. C++ requires
    // the names in declaration order.
    auto* name = tiskrelInputDecoration(line(QStringLiteral("Dupont")), {.label = QStringLiteral("Nom"), .hintText = QStringLiteral("Nom du client")});
    auto* mail = tiskrelInputDecoration(line(), {.label = QStringLiteral("E-mail"), .hintText = QStringLiteral("adresse@exemple.be"), .prefixIcon = QStringLiteral("mail")});
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Belgique"), QStringLiteral("France"), QStringLiteral("Luxembourg")});
    auto* country = tiskrelInputDecoration(combo, {.label = QStringLiteral("Pays")});
    // A prefilled value with an error text, so that the form shows a rejected field beside
    // ordinary ones.
    auto* vat = tiskrelInputDecoration(line(QStringLiteral("BE01")), {.label = QStringLiteral("Numéro de TVA"), .errorText = QStringLiteral("Numéro de TVA invalide.")});
    // The order in this list is the order handed to the grid and differs from the order of
    // creation above: the e-mail field comes before the country.
    auto* grid = new TiskrelFieldGrid({name, mail, country, vat});
    column->addWidget(new TiskrelWorkspace(new TiskrelWorkspaceSection(QStringLiteral("Identité"), QStringLiteral("Les coordonnées du client"),
                                                                       QStringLiteral("badge"), grid, new QPushButton(QStringLiteral("Importer")))));
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    auto* notes = new QPlainTextEdit;
    notes->setPlaceholderText(QStringLiteral("Notes internes"));
    notes->setFixedHeight(90);
    rowsLayout->addWidget(new TiskrelFormRow(QStringLiteral("Téléphone"), line(QStringLiteral("+32 4 123 45 67")), QStringLiteral("phone")));
    rowsLayout->addWidget(new TiskrelFormRow(QStringLiteral("Notes"), notes, QStringLiteral("notes")));
    rowsLayout->addWidget(new TiskrelFormRow(QStringLiteral("Actif"), new QCheckBox(QStringLiteral("Client actif")), QStringLiteral("check_circle")));
    column->addWidget(new TiskrelFormCard(rows));
    auto* cardText = new QLabel(QStringLiteral("Carte de l’espace de travail, sans en-tête."));
    cardText->setContentsMargins(18, 16, 18, 16);
    column->addWidget(new TiskrelWorkspaceCard(cardText));

    auto* search = tiskrelInputDecoration(line(), {.hintText = QStringLiteral("Rechercher…"), .prefixIcon = QStringLiteral("search")});
    search->setMinimumWidth(260);
    auto* status = new QComboBox;
    status->addItems({QStringLiteral("Tous les statuts"), QStringLiteral("Brouillon"), QStringLiteral("Envoyé")});
    column->addWidget(new TiskrelFilterPanel({search, status, new QPushButton(QStringLiteral("Réinitialiser"))}));

    auto* buttons = new QWidget;
    auto* buttonsRow = new TiskrelFlowLayout(buttons, 10, 10);
    auto* filled = new QPushButton(QStringLiteral("Enregistrer"));
    TiskrelTheme::setVariant(filled, QStringLiteral("filled"));
    auto* outlined = new QPushButton(QStringLiteral("Annuler"));
    auto* text = new QPushButton(QStringLiteral("En savoir plus"));
    TiskrelTheme::setVariant(text, QStringLiteral("text"));
    auto* disabled = new QPushButton(QStringLiteral("Indisponible"));
    TiskrelTheme::setVariant(disabled, QStringLiteral("filled"));
    disabled->setEnabled(false);
    auto* icon = new QToolButton;
    TiskrelTheme::setVariant(icon, QStringLiteral("icon"));
    // The colour is passed as a function of the palette rather than as a fixed value, so it isn't
    // tied to the light or the dark theme.
    tiskrelSetButtonIcon(icon, QStringLiteral("settings"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    // The casts are needed because a braced list in a range-for must have one element type.
    // QPushButton pointers mixed with a QToolButton pointer would not compile, even though both
    // derive from QWidget.
    for (QWidget* w : {static_cast<QWidget*>(filled), static_cast<QWidget*>(outlined), static_cast<QWidget*>(text),
                       static_cast<QWidget*>(disabled), static_cast<QWidget*>(icon)})
        buttonsRow->addWidget(w);
    column->addWidget(new TiskrelSurfacePanel(buttons));

    column->addWidget(heading(QStringLiteral("Messages")));
    column->addWidget(new TiskrelNotice(QStringLiteral("Les prix sont indiqués hors TVA.")));
    column->addWidget(new TiskrelNotice(QStringLiteral("Le serveur a refusé la demande : accès refusé."), true));
    auto* metrics = new DetailStatRow({new TiskrelMetric(QStringLiteral("Chiffre d’affaires"), QStringLiteral("12 480,00 €"), QStringLiteral("euro")),
                                       new TiskrelMetric(QStringLiteral("Factures ouvertes"), QStringLiteral("7"), QStringLiteral("receipt_long")),
                                       new TiskrelMetric(QStringLiteral("Clients"), QStringLiteral("342"), QStringLiteral("people"))},
                                      240);
    column->addWidget(metrics);
    auto* card = new TiskrelMessageCard(QStringLiteral("picture_as_pdf"), QStringLiteral("PDF indisponible"),
                                        QStringLiteral("Le document n’a pas pu être chargé."), QStringLiteral("Réessayer"), [] {});
    column->addWidget(card);

    column->addWidget(heading(QStringLiteral("Détail")));
    auto* stats = new DetailStatRow({new DetailStatTile(QStringLiteral("euro"), QStringLiteral("Total TVAC"), QStringLiteral("1 452,00 €"), DetailTone::accent, true),
                                     new DetailStatTile(QStringLiteral("payments"), QStringLiteral("Payé"), QStringLiteral("800,00 €"), DetailTone::success),
                                     new DetailStatTile(QStringLiteral("schedule"), QStringLiteral("Échéance"), QStringLiteral("30/04/2025"), DetailTone::warning),
                                     new DetailStatTile(QStringLiteral("undo"), QStringLiteral("À rembourser"), QStringLiteral("12,00 €"), DetailTone::danger)});
    // The "Vide" entry holds only spaces, which puts a blank value among the filled ones so that
    // the grid's treatment of it can be seen.
    auto* info = new DetailInfoGrid({{QStringLiteral("Client"), QStringLiteral("Dupont SRL")},
                                     {QStringLiteral("Adresse"), QStringLiteral("Rue de la Station 12, 4000 Liège")},
                                     {QStringLiteral("Vide"), QStringLiteral("   ")},
                                     {QStringLiteral("Référence"), QStringLiteral("F-2025-0042")},
                                     {QStringLiteral("Créée par"), QStringLiteral("Marie")}});
    // The values after each handler are positional flags, and omitted ones keep their defaults.
    // Envoyer sets only the first, PDF none, Dupliquer only the second, and Supprimer the second
    // and third. Inserting a field in the struct would silently shift them.
    auto* actions = new DetailActionBar({{QStringLiteral("Envoyer"), QStringLiteral("send"), [] {}, true},
                                         {QStringLiteral("PDF"), QStringLiteral("picture_as_pdf"), [] {}},
                                         {QStringLiteral("Dupliquer"), QStringLiteral("content_copy"), [] {}, false, true},
                                         {QStringLiteral("Supprimer"), QStringLiteral("delete"), [] {}, false, true, true}});
    auto* rowsBox = new QWidget;
    auto* rowsBoxLayout = new QVBoxLayout(rowsBox);
    rowsBoxLayout->setContentsMargins(0, 0, 0, 0);
    rowsBoxLayout->setSpacing(2);
    auto* amount = new QLabel(QStringLiteral("240,00 €"));
    amount->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    // The two rows show the extremes: this one has a subtitle, a trailing amount and a click
    // handler, the next has none of them and passes nullptr for the trailing widget. The amount is
    // plain text that agrees with the subtitle, 2 × 120,00 = 240,00.
    rowsBoxLayout->addWidget(new DetailListRow(QStringLiteral("inventory_2"), QStringLiteral("Panneau solaire 400 W"), QStringLiteral("2 × 120,00 €"),
                                               amount, DetailTone::primary, [] {}));
    rowsBoxLayout->addWidget(new DetailListRow(QStringLiteral("build"), QStringLiteral("Main-d’œuvre"), {}, nullptr, DetailTone::secondary));
    auto* progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    // One list of four steps feeds three progress widgets, at positions 2, 1 and 3. The second
    // also sets the extra flag, and the third sits in the section titled as narrow.
    const QList<QPair<QString, QString>> steps = {{QStringLiteral("Brouillon"), QStringLiteral("edit")},
                                                  {QStringLiteral("Envoyé"), QStringLiteral("send")},
                                                  {QStringLiteral("Accepté"), QStringLiteral("thumb_up")},
                                                  {QStringLiteral("Facturé"), QStringLiteral("receipt")}};
    progressLayout->addWidget(new DetailProgress(steps, 2));
    progressLayout->addWidget(new DetailProgress(steps, 1, true));
    auto* main = new DetailSection(QStringLiteral("Document"), QStringLiteral("description"), info, DetailTone::primary, actions);
    // This section and the next differ in their last flag: true here, false for the one titled as
    // closed. Both set the flag before it, which the other sections leave at its default.
    auto* lines = new DetailSection(QStringLiteral("Lignes"), QStringLiteral("list"), rowsBox, DetailTone::accent, nullptr, true, true);
    auto* closed = new DetailSection(QStringLiteral("Historique (fermé)"), QStringLiteral("history"), new QLabel(QStringLiteral("…")),
                                     DetailTone::secondary, nullptr, true, false);
    auto* flow = new DetailSection(QStringLiteral("Suivi"), QStringLiteral("timeline"), progress, DetailTone::success);
    auto* narrowFlow = new DetailSection(QStringLiteral("Suivi (étroit)"), QStringLiteral("timeline"), new DetailProgress(steps, 3),
                                         DetailTone::success);
    column->addWidget(stats);
    // Takes one list for the main column and one for the side column. The pair 980 and 380 is
    // repeated in the two other DetailColumns of this page, so change all three together to keep
    // them breaking and aligning alike.
    column->addWidget(new DetailColumns({main, lines, flow}, {closed, narrowFlow}, 980, 380));

    column->addWidget(heading(QStringLiteral("Documents")));
    auto* chips = new QWidget;
    auto* chipsRow = new TiskrelFlowLayout(chips, 8, 8);
    // The codes are plain ASCII, so converting them as Latin-1 loses nothing. These chips receive
    // only a code, while the two after the loop also pass their own label. The loop variable hides
    // the combo box of the same name declared above.
    for (const char* status : {"draft", "pending", "paused", "issued", "paid", "completed", "cancelled", "refused", "returned", "on_hold", ""})
        chipsRow->addWidget(new GestionStatusChip(QString::fromLatin1(status)));
    chipsRow->addWidget(new GestionStatusChip(QStringLiteral("draft"), QStringLiteral("En réserve")));
    chipsRow->addWidget(new GestionStatusChip(QStringLiteral("sent"), QStringLiteral("Envoyé")));
    auto* totals = new QWidget;
    auto* totalsLayout = new QVBoxLayout(totals);
    totalsLayout->setContentsMargins(0, 0, 0, 0);
    totalsLayout->setSpacing(0);
    // The amounts are finished strings and nothing here adds them up, so they must be kept
    // consistent by hand: 21 % of 1 200,00 is 252,00, which gives 1 452,00, the total also shown
    // in the first statistic tile.
    totalsLayout->addWidget(new GestionInfoRow(QStringLiteral("Total HTVA"), QStringLiteral("1 200,00 €")));
    totalsLayout->addWidget(new GestionInfoRow(QStringLiteral("TVA 21 %"), QStringLiteral("252,00 €")));
    totalsLayout->addWidget(new GestionInfoRow(QStringLiteral("Total TVAC"), QStringLiteral("1 452,00 €"), true));
    auto* documents = new QWidget;
    auto* documentsLayout = new QVBoxLayout(documents);
    documentsLayout->setContentsMargins(0, 0, 0, 0);
    documentsLayout->addWidget(chips);
    documentsLayout->addWidget(totals);
    auto* errorView = new ErrorView(QStringLiteral("Accès refusé par Gestion (permission gestion.documents.manage)."), [] {});
    column->addWidget(new DetailColumns({new DetailSection(QStringLiteral("Statuts et montants"), QStringLiteral("receipt_long"), documents)},
                                        {new DetailSection(QStringLiteral("Erreur"), QStringLiteral("error"), errorView, DetailTone::danger)},
                                        980, 380));

    column->addWidget(heading(QStringLiteral("Stock")));
    auto* stockChips = new QWidget;
    auto* stockChipsRow = new TiskrelFlowLayout(stockChips, 8, 8);
    stockChipsRow->addWidget(new StockStatusChip(QStringLiteral("Reçu"), QStringLiteral("done")));
    stockChipsRow->addWidget(new StockStatusChip(QStringLiteral("Expédié"), QStringLiteral("warning")));
    stockChipsRow->addWidget(new StockStatusChip(QStringLiteral("Annulé"), QStringLiteral("danger")));
    stockChipsRow->addWidget(new StockStatusChip(QStringLiteral("Brouillon")));
    // Opened, the dialog sits in the shell's theme, as here.
    auto* quantity = new QuantityDialog(nullptr, QStringLiteral("Quantité expédiée"), 2.5);
    // The dialog is never opened as a window; it is placed in the side column like any other
    // widget. Its palette is computed from the colours in force at this moment, which is one
    // reason the theme must be applied before the page is built.
    FocusPalette::theme(TiskrelTheme::colors()).applyTo(quantity);
    column->addWidget(new DetailColumns({new DetailSection(QStringLiteral("Statuts"), QStringLiteral("inventory_2"), stockChips)},
                                        {quantity}, 980, 380));

    column->addWidget(heading(QStringLiteral("Ticket de caisse")));
    column->addWidget(receiptsDemo());

    // The same bar appears twice, differing in its third argument, its message and its last name:
    // here the changes still wait to be saved, in the next one the save is running.
    column->addWidget(new TiskrelSaveBar(QStringLiteral("Enregistrer"), [] {}, false, QStringLiteral("Les changements ne sont pas encore enregistrés."),
                                         QStringLiteral("save"), QStringLiteral("gallery-save")));
    column->addWidget(new TiskrelSaveBar(QStringLiteral("Enregistrer"), [] {}, true, QStringLiteral("Enregistrement en cours."),
                                         QStringLiteral("save"), QStringLiteral("gallery-saving")));
    // Takes up spare height when the window is taller than the content, so the widgets stay at the
    // top instead of being spread apart.
    column->addStretch(1);
    return page;
}

// A picture as the server sends it: a data URI of PNG bytes.
QString galleryPictureUri(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A QR-like square pattern (the gallery shows layout, not a readable code).
QString galleryQrUri(int seed)
{
    QImage picture(29, 29, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Sets a cell black when its mixed position is divisible by three, or when it lies in one of
    // three solid 7 × 7 corners: top left, top right (x from 22 to 28) and bottom left. The
    // unsigned constant makes the product wrap instead of overflowing as a signed value. The
    // result depends only on position and seed, so a seed gives the same picture every time.
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            if (((x * 7 + y * 13 + seed) * 2654435761u >> 7) % 3 == 0 || ((x < 7 || x > 21) && y < 7) || (x < 7 && y > 21))
                picture.setPixel(x, y, qRgb(0, 0, 0));
    // 232 is 8 × 29, so each cell becomes a square of exactly 8 × 8 pixels. The default scaling
    // doesn't smooth, which keeps the edges hard.
    return galleryPictureUri(picture.scaled(232, 232));
}

QString galleryLogoUri()
{
    QImage picture(200, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before drawing. The transparent
    // fill lets the paper show around the disc.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2e, 0x6b, 0x4f));
    painter.setPen(Qt::NoPen);
    // The 80 px disc is centred on the 200 × 100 canvas: (200 − 80) / 2 = 60 and (100 − 80) / 2 =
    // 10. The letters use the same rectangle below, so the two must move together. The pen is off
    // here to avoid an outline and comes back in white for the text.
    painter.drawEllipse(QRect(60, 10, 80, 80));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 28, QFont::Bold));
    painter.drawText(QRect(60, 10, 80, 80), Qt::AlignCenter, QStringLiteral("EL"));
    // Drawing is finished explicitly, because the painter would otherwise still be active on the
    // image while it is being encoded.
    painter.end();
    return galleryPictureUri(picture);
}

// Shows two receipts side by side: a full one with the optional blocks filled in, and a bare one
// that leaves them at their defaults. Nothing is computed from the items, so every total below is
// written by hand and has to agree with the others.
QWidget* receiptsDemo()
{
    Ticket bare;
    bare.saleUuid = QStringLiteral("sale-bare");
    bare.storeName = QStringLiteral("Boulangerie du Parc");
    bare.completedAt = MicroDateTime{QDateTime(QDate(2026, 3, 5), QTime(9, 2)), 0};
    // Quantities are in thousandths and money in cents: 2000 is two pieces, at 120 each, which
    // makes 240. The tax inside that at 6 % is 240 × 6 / 106 = 13.58, rounded to 14, leaving the
    // subtotal of 226.
    bare.items = {TicketItem{.label = QStringLiteral("Baguette"), .quantityMillis = 2000, .unitTtcMinor = 120, .lineTtcMinor = 240}};
    bare.vatBreakdown = {TicketVatLine{6.0, 14}};
    bare.payments = {TicketPayment{QStringLiteral("cash"), 240}};
    bare.subtotalMinor = 226;
    bare.taxMinor = 14;
    bare.totalMinor = 240;

    // Starts as a copy, so anything not overwritten below carries over. That applies to the sale
    // identifier and the completion time; the items, taxes, payments and amounts are all replaced.
    Ticket full = bare;
    full.documentNumber = QStringLiteral("T2026-000123");
    full.storeName = QStringLiteral("Épicerie Fine Lemaître");
    full.sellerName = QStringLiteral("Zoé");
    full.invoiceNumber = QStringLiteral("F2026-0042");
    full.receiptIdentity = TicketIdentity{.legalName = QStringLiteral("Lemaître SPRL"), .address = QStringLiteral("Rue Haute 12\n1000 Bruxelles"),
                                          .phone = QStringLiteral("+32 2 123 45 67"), .email = QStringLiteral("bonjour@lemaitre.be"),
                                          .vatNumber = QStringLiteral("BE0123456789"), .companyNumber = QStringLiteral("0123.456.789"),
                                          .logoDataUri = galleryLogoUri()};
    // Covers a fractional quantity, 1500 thousandths × 250 = 375, and a label long enough to test
    // wrapping. With the second line the items add up to 375 + 1299 = 1674, the total set below.
    full.items = {TicketItem{.label = QStringLiteral("Café grains 1 kg"), .quantityMillis = 1500, .unitTtcMinor = 250, .lineTtcMinor = 375},
                  TicketItem{.label = QStringLiteral("Thé vert bio « Sencha » en vrac, sachet refermable"), .quantityMillis = 1000,
                             .unitTtcMinor = 1299, .lineTtcMinor = 1299}};
    full.vatBreakdown = {TicketVatLine{21.0, 226}, TicketVatLine{6.0, 21}};
    // Paid in two parts, card and cash, 2000 together. Less the total of 1674 this leaves the 326
    // set as change, so altering one of these figures means altering the others.
    full.payments = {TicketPayment{QStringLiteral("card"), 1000}, TicketPayment{QStringLiteral("cash"), 1000}};
    full.subtotalMinor = 1527;
    full.taxMinor = 247;
    full.totalMinor = 1674;
    full.changeMinor = 326;
    full.discountMinor = 100;
    full.promoMinor = 50;
    // The reward carries its own code picture. The three pictures on this receipt use seeds 1, 2
    // and 3 so that they can be told apart.
    full.loyalty = TicketLoyalty{.points = 130, .earnedPoints = 10, .stamps = 3, .stampsRequired = 10,
                                 .rewards = {TicketLoyaltyReward{.code = QStringLiteral("FID-7731"), .amountMinor = 500,
                                                                 .qr = TicketPortalQr{.pngDataUri = galleryQrUri(1)}}}};
    full.invoiceQr = TicketPortalQr{.pngDataUri = galleryQrUri(2), .expiresOn = QStringLiteral("2026-04-04")};
    full.portalQr = TicketPortalQr{.pngDataUri = galleryQrUri(3)};

    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(24);
    // The braced list holds copies of both tickets that last only for the loop, while the papers
    // live on in the row. Whatever a paper needs for later painting it must therefore have copied.
    for (const Ticket& ticket : {full, bare}) {
        auto* paper = new TicketPaper(ticket);
        paper->setFixedWidth(360);
        // Top alignment leaves each receipt at its own height; without it the shorter one would be
        // given the full height of the row.
        line->addWidget(paper, 0, Qt::AlignTop);
    }
    line->addStretch(1);
    return row;
}

// Lets the window handle its pending show, resize and layout events before it is measured or
// grabbed. Handling one event can post more, hence the repeated passes. It doesn't wait, so a
// timer that isn't due yet won't have fired.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Writes one picture per theme and width, four in all, and returns the exit code for main. It
// stops with 1 at the first picture that can't be saved, leaving earlier ones in place. The result
// of creating the folder isn't looked at, so an unusable folder shows up at that save.
int screenshots(const QString& dir)
{
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        for (int width : {1200, 420}) {
            // Window and page are built anew for every picture, after the theme is applied, so
            // nothing carries over from the last one. The window is a local object and takes the
            // page and its widgets with it at the end of each pass.
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* page = buildGallery();
            layout->addWidget(page);
            window.resize(width, 800);
            window.show();
            settle();

            showSnackBar(page, QStringLiteral("Client enregistré."));
            // The height is known only once the width is set and the layouts have settled, hence a
            // first pass at 800 px. The window then grows to the height its layout asks for at
            // this width, so the whole page fits in one picture without scrolling; 800 stays the
            // minimum. The new size needs settling again before the grab.
            window.resize(width, std::max(800, layout->totalHeightForWidth(width)));
            settle();
            const QString file = QStringLiteral("%1/gallery-%2-%3.png").arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light")).arg(width);
            if (!window.grab().save(file)) {
                qWarning() << "Impossible d’écrire" << file;
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The screenshot mode is checked first and writes both themes, so --dark has no effect with
    // it. The folder is the argument right after the option; if there is none, the program exits
    // with 2, distinct from the 1 of a failed save.
    const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            qWarning() << "--screenshot attend un dossier.";
            return 2;
        }
        return screenshots(args.at(at + 1));
    }

    TiskrelTheme::apply(args.contains(QStringLiteral("--dark")));
    // Declared after the application object, so it is destroyed before it, as Qt requires of
    // widgets.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Galerie du kit d’écran"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QCheckBox(QStringLiteral("Thème sombre"));
    // Set before the signal is connected, so that showing the current state doesn't apply the same
    // theme a second time.
    toggle->setChecked(TiskrelTheme::isDark());
    QObject::connect(toggle, &QCheckBox::toggled, [](bool dark) { TiskrelTheme::apply(dark); });
    auto* snack = new QPushButton(QStringLiteral("Afficher un message"));
    QObject::connect(snack, &QPushButton::clicked, snack, [snack] { showSnackBar(snack, QStringLiteral("Client enregistré.")); });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(20, 10, 20, 0);
    top->addWidget(toggle);
    top->addWidget(snack);
    top->addStretch(1);
    layout->addLayout(top);
    auto* scroll = new QScrollArea;
    scroll->setProperty("tkRole", QStringLiteral("page"));
    // Makes the page follow the width of the view instead of keeping its own size, so resizing the
    // window shows how the widgets wrap and rearrange.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page. The theme was applied further up, before this
    // build, as buildGallery needs.
    scroll->setWidget(buildGallery());
    layout->addWidget(scroll);
    window.resize(1200, 900);
    window.show();
    return app.exec();
}
