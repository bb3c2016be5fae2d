/*
 * Shows an analysis, an LMRA or an incident as a page on one shared shell, together with the small
 * widgets, photo tiles and decision sheet those pages use. The first show starts _reload, which
 * runs _load: it awaits the subclass's _fetch, stores the answer in _record, then asks the
 * subclass for its header actions and body. Handlers read _record when they are pressed, so they
 * follow the latest load. Deleting the record closes the page with true; the other writes stay on
 * the page and end in a fresh _reload, which rebuilds the whole body from what the service now
 * holds.
 */
#include "prevention/safety_details.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/load_pane.h"
#include "prevention/prevention_page.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_place.h"
#include "prevention/safety_widgets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Wraps by words so that a long text grows downwards inside the scrolled column instead of forcing
// it wider. Without small the label keeps the font plainLabel gave it.
QLabel* detailText(const QString& text, QWidget* parent, const char* key = nullptr, bool small = false)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setWordWrap(true);
    if (small)
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    return label;
}

// The bare vertical container the bodies are assembled from. With no parent the caller has to hand
// the column on to something that owns it. A spacing of 0 suits outer bodies; the default of 6
// separates lines of facts.
QWidget* detailColumn(QWidget* parent = nullptr, int spacing = 6)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return column;
}

// Expects a widget that already has a layout, such as one made by detailColumn, because layout()
// is null otherwise. Adding to the layout also reparents the child to the column, which is where a
// child created without a parent gets its owner.
void detailAdd(QWidget* column, QWidget* child) { column->layout()->addWidget(child); }

// "Autre : …" after the list's texts when the custom entry is not empty.
QStringList detailWithOther(const Json& record, const char* list, const char* other)
{
    // A value that is not an array gives no texts here, so the result may be the custom entry
    // alone, or empty when that is missing too. The custom entry comes last, after the listed
    // texts in their own order.
    QStringList texts = safetyTexts(json::at(record, list));
    const QString custom = json::text(record, other);
    if (!custom.isEmpty())
        texts.append(QStringLiteral("Autre : ") + custom);
    return texts;
}

QString detailDateAndTime(const Json& record)
{
    // Trimming removes the joining space when one half is missing: a date D with no time is first
    // "D " and then "D". With neither, the result is an empty string rather than a lone space.
    return (safetyDate(json::at(record, "date")) + QLatin1Char(' ') + json::text(record, "time")).trimmed();
}

// A label on the left and a badge on the right.
QWidget* detailBadgeRow(const QString& label, const QString& badge, const QString& tone, const char* key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QLabel* name = plainLabel(label, row);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    line->addWidget(name, 1);
    auto* pill = new SafetyBadge(badge, tone, row);
    // The key names the badge, not the row, so the report and decision badges of an incident can
    // be found separately although both rows are built here.
    pill->setObjectName(QString::fromLatin1(key));
    line->addWidget(pill, 0, Qt::AlignVCenter);
    return row;
}

// An icon says nothing to a screen reader, so the tooltip's words also become the accessible name.
// The tooltip goes through plain_text first because Qt tool tips render text that looks like
// markup as rich text; the accessible name takes the words as they are.
QToolButton* detailIconButton(const QString& icon, const QString& tooltip, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(plain_text::toolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 22, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

QString detailTypeLabels(const Json& value)
{
    // The value may be one label or a list of them. ["Chute", "Coupure"] reads "Chute, Coupure", a
    // single value is shown as its own text, and an empty array gives an empty string.
    if (!value.is_array())
        return json::textOf(value);
    return safetyTexts(value).join(QStringLiteral(", "));
}

} // namespace

// ---- shared pieces

QStringList safetyTexts(const Json& value)
{
    QStringList texts;
    // Anything but an array yields an empty list, so callers need not test for a missing value.
    // Null entries are dropped and the others keep their order: ["a", null, "b"] gives "a" and
    // "b".
    if (value.is_array())
        for (const Json& entry : value)
            if (!entry.is_null())
                texts.append(json::textOf(entry));
    return texts;
}

// The tone is used twice: at full strength for the icon, and thinned for the background so that
// the text on it stays readable. Title and text both wrap, and the icon is held at the top when
// they run over several lines.
QWidget* safetyTintedCard(const QColor& tone, const QString& icon, const QString& title, const QString& text, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("safety-tinted-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    QColor tint = tone;
    // An alpha of 0.08 is about 20 out of 255, hex 14. The HexArgb form below keeps it, as
    // #14rrggbb; the default form of name() drops alpha, and the card would then be filled with
    // the full tone.
    tint.setAlphaF(0.08);
    // The selector matches the object name set above, so the background and radius stay on the
    // card and are not inherited by the labels inside. Giving a returned card another object name
    // would therefore remove its tint.
    card->setStyleSheet(QStringLiteral("QWidget#safety-tinted-card { background: %1; border-radius: 16px; }")
                            .arg(tint.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(12);
    line->addWidget(new TiskrelIconLabel(icon, 22, [tone](const TiskrelColors&) { return tone; }, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* heading = plainLabel(title, card, "safety-tinted-title");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    heading->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(detailText(text, card, "safety-tinted-text"));
    line->addLayout(texts, 1);
    return card;
}

QWidget* safetyValidity(const Json& record, QWidget* parent)
{
    // The record's own flag decides; valid_until is only printed and is not compared with today's
    // date. A record without a true "valid" is shown as expired, with no date.
    SafetyBadge* badge = json::isTrue(record, "valid")
                             ? new SafetyBadge(QStringLiteral("Valide jusqu’au ") + safetyDate(json::at(record, "valid_until")),
                                               QStringLiteral("valid"), parent)
                             : new SafetyBadge(QStringLiteral("Expirée"), QStringLiteral("expired"), parent);
    badge->setObjectName(QStringLiteral("safety-validity"));
    return badge;
}

QString safetyRiskText(const Json& risk)
{
    // Gives two lines, or three when an action was taken: the description, then "Action : …", then
    // reference, date and reporter joined by " · ". The action line is left out entirely when
    // empty, so that no bare "Action : " appears.
    QStringList lines{json::text(risk, "description")};
    const QString action = json::text(risk, "action");
    if (!action.isEmpty())
        lines.append(QStringLiteral("Action : ") + action);
    lines.append(json::text(risk, "reference") + QStringLiteral(" · ") + safetyDateTime(json::at(risk, "created_at")) +
                 QStringLiteral(" · ") + json::text(risk, "reported_by"));
    return lines.join(QLatin1Char('\n'));
}

QWidget* safetyRiskCard(const Json& risk, QWidget* parent)
{
    QWidget* card = safetyTintedCard(safetyTone(json::text(risk, "decision")), QStringLiteral("warning"),
                                     json::text(risk, "decision_label"), safetyRiskText(risk), parent);
    // All tinted cards share one object name, which their style sheet depends on, so this property
    // is what tells a risk card from, for example, the notice of an incomplete analysis.
    card->setProperty("safetyRisk", true);
    return card;
}

// Asks for both whole records and single photos, so the button words and the dialog's key are the
// same in either case. The title is empty and the message alone carries the question. Nothing is
// deleted here: the caller acts on the answer.
QCoro::Task<bool> safetyDetailConfirm(QWidget* context, QString message)
{
    co_return co_await tiskrelConfirm(context, QString(), message, QStringLiteral("Supprimer"), QStringLiteral("Annuler"),
                                      QStringLiteral("safety-confirm-delete"), true);
}

// ---- the frame

SafetyDetailShell::SafetyDetailShell(const QString& fallbackTitle, std::shared_ptr<SafetyService> service, QString id,
                                     QWidget* parent)
    : TiskrelScreenScaffold(fallbackTitle, nullptr, parent), _service(std::move(service)), _id(std::move(id)),
      _fallback(fallbackTitle)
{
    // The constructor only sets up the frame and the pane. It cannot load, because _fetch,
    // _buildActions and _buildBody are supplied by the subclasses, whose overrides are not
    // reachable while the base is being constructed.
    setEyebrow(QStringLiteral("Prévention"));
    setIcon(QStringLiteral("health_and_safety"));
    // The callback leads back to _reload, so a load asked for by the pane takes the same path as
    // the first one.
    _pane = new LoadPane(loadPaneProgress("safety-detail-progress"), [this] { _reload(); });
    _pane->setKeepsContent(true);
    _pane->setErrorKey(QStringLiteral("safety-detail-error"));
    setBody(_pane);
}

void SafetyDetailShell::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // By the first show the subclass is fully built, so its _fetch can be called. The flag is set
    // before loading and is never cleared here, so hiding and showing the page again does not
    // fetch again.
    if (!_started) {
        _started = true;
        _reload();
    }
}

// Starts the load without waiting for it. Callers such as _confirmReport go on at once and do not
// learn how the load ended; the pane is what takes that result.
void SafetyDetailShell::_reload() { launch(this, _load()); }

QCoro::Task<void> SafetyDetailShell::_load()
{
    const std::optional<Json> answer = co_await _pane->load(_fetch());
    // Without an answer nothing below runs, so the record, title and actions of the last
    // successful load stay together and _loads does not move.
    if (!answer)
        co_return;
    // The record is stored before anything is built from it, because the subclass code called
    // below also reaches it through record() and handlers such as the PDF action read it later.
    _record = *answer;
    _loaded = true;
    ++_loads;
    // The fallback is the page's opening title, such as "Analyse", for a record without a client
    // name.
    setTitle(json::text(_record, "client_name", _fallback));
    setSubtitle(json::text(_record, "reference"));
    // Actions are made again at each load, like the body, so what they offer can follow the new
    // record.
    setActions(_buildActions(_record));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("safety-detail-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget follow the width of the viewport, which is what makes the wrapped
    // texts wrap; otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(_buildBody(_record));
    // Takes the spare height, so a short record stays at the top instead of having its blocks
    // spread over the page.
    column->addStretch(1);
    scroll->setWidget(inner);
    _pane->showContent(scroll);
}

TiskrelHeaderAction SafetyDetailShell::_pdfAction()
{
    // The address is read when the button is pressed, not when the action is built, so it comes
    // from the record as last loaded.
    return {.key = QStringLiteral("safety-detail-pdf"),
            .icon = QStringLiteral("picture_as_pdf"),
            .tooltip = QStringLiteral("PDF"),
            .onPressed = [this] { launch(this, openSafetyUrl(this, json::text(_record, "pdf_url"))); }};
}

namespace {

// The arguments are taken by value because the coroutine waits on a dialog long after its caller
// has returned, and its frame must own them. The order is question, write, close: remove is not
// even started before a yes, and the close is reached only when it did not throw.
QCoro::Task<void> safetyDetailDelete(SafetyDetailShell* page, QString message, WriteStep<QCoro::Task<void>()> remove,
                                     WriteHandle write)
{
    QCoro::Task<bool> asking = safetyDetailConfirm(page, message);
    const bool confirmed = co_await guarded(page, std::move(asking));
    if (!confirmed)
        co_return;
    // A refusal escapes to the press, which says it: the page and its record stay.
    co_await guarded(page, remove(write));
    // The result is true, not empty, because a non-null result is what tells an opener such as the
    // dashboard's _open to refresh and stop listing the record.
    closePageWithResult(page, true);
}

} // namespace

void SafetyDetailShell::_delete(QString what)
{
    // The caller supplies the words with their trailing space: "Supprimer la LMRA " with reference
    // "L-12" becomes "Supprimer la LMRA L-12 ?".
    const QString message = what + json::text(_record, "reference") + QStringLiteral(" ?");
    // Wraps the subclass's _remove so that the free function above can run it without knowing
    // which kind of record it deletes. The press takes copies of message and remove, as both are
    // locals of this call.
    WriteStep<QCoro::Task<void>()> remove = [this](WriteHandle write) { return _remove(write); };
    // Deleted without an answer: the record is read again, and shows whether
    // it is gone, before the delete is offered again.
    runPress(nullptr, this,
             [this, message, remove](WriteHandle write) { return safetyDetailDelete(this, message, remove, write); },
             {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kDeleteKey});
}

// ---- the analysis

SafetyAnalysisDetailPage::SafetyAnalysisDetailPage(std::shared_ptr<SafetyService> service, QString id, QWidget* parent)
    : SafetyDetailShell(QStringLiteral("Analyse"), std::move(service), std::move(id), parent)
{
    setObjectName(QStringLiteral("safety-analysis-detail"));
}

QCoro::Task<Json> SafetyAnalysisDetailPage::_fetch()
{
    // This copy lives in the coroutine frame and keeps the service alive until the answer arrives,
    // even if the page lets go of its own reference meanwhile. The fetches and removals of the
    // other pages do the same.
    const std::shared_ptr<SafetyService> service = _service;
    co_return co_await service->analysis(_id);
}

// Only the service call. The question before it and the closing after it belong to
// safetyDetailDelete, so an override must not ask or close by itself.
QCoro::Task<void> SafetyAnalysisDetailPage::_remove(WriteHandle write)
{
    const std::shared_ptr<SafetyService> service = _service;
    co_await service->deleteAnalysis(write, _id);
}

QList<QPair<QString, QString>> SafetyAnalysisDetailPage::menuEntries() const
{
    // The middle entry depends on the record: "edit" when it is complete, "complete" when not. The
    // two differ in wording only, since _menu sends both to the same flow. A new value added here
    // needs its own branch in _menu, or it will open that flow as well.
    return {{QStringLiteral("lmra"), QStringLiteral("Faire une LMRA ici")},
            json::isTrue(record(), "complete") ? QPair<QString, QString>{QStringLiteral("edit"), QStringLiteral("Modifier")}
                                               : QPair<QString, QString>{QStringLiteral("complete"), QStringLiteral("Compléter")},
            {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
}

QList<TiskrelHeaderAction> SafetyAnalysisDetailPage::_buildActions(const Json&)
{
    return {_pdfAction(),
            {.key = QStringLiteral("safety-detail-menu"),
             .icon = QStringLiteral("more_vert"),
             .tooltip = QStringLiteral("Actions"),
             .onPressed = [this] { launch(this, _menu()); }}};
}

QCoro::Task<void> SafetyAnalysisDetailPage::_menu()
{
    QList<TiskrelChoice> choices;
    for (const auto& [value, label] : menuEntries())
        choices.append({value, label});
    // No value means the menu was closed without a choice, and the page is left as it is.
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Actions"), choices));
    if (!chosen)
        co_return;
    // The first two values are matched by name and the last branch takes what is left, "edit" or
    // "complete". Delete is not awaited: it starts a press with its own write handle, and this
    // coroutine ends while that one asks its question.
    if (*chosen == QStringLiteral("lmra"))
        co_await _openFlow(QStringLiteral("SafetyLmraFlowPage"), QStringLiteral("LMRA"));
    else if (*chosen == QStringLiteral("delete"))
        _delete(QStringLiteral("Supprimer l’analyse "));
    else
        co_await _openFlow(QStringLiteral("SafetyAnalysisFlowPage"), QStringLiteral("Analyse"));
}

QCoro::Task<void> SafetyAnalysisDetailPage::_openFlow(QString pageClass, QString title)
{
    // The flow is named by text and made by the registry, with a placeholder when it has no such
    // page. It receives the service and the current record, so it starts from what the page shows.
    QWidget* flow = PageRegistry::pageOrPlaceholder(pageClass, safetyPageArgs(_service, record()), PageContext{title});
    const QVariant result = co_await guarded(this, pushPageForResult(this, flow));
    // A flow closed without a result changed nothing to show, so the record is read again only for
    // a real value. The null test also covers a valid QVariant that holds nothing.
    if (result.isValid() && !result.isNull())
        _reload();
}

QCoro::Task<void> SafetyAnalysisDetailPage::_openLmra(QString id)
{
    // The analysis stays as it is when the LMRA closes.
    co_await guarded(this, pushPageForResult(this, new SafetyLmraDetailPage(_service, std::move(id))));
}

// Assembles the blocks from top to bottom with no spacing of its own. Nothing is updated in place
// later: the next load calls this again and replaces the result, so handlers created here may keep
// ids taken from this record.
QWidget* SafetyAnalysisDetailPage::_buildBody(const Json& record)
{
    QWidget* body = detailColumn(nullptr, 0);
    if (!json::isTrue(record, "complete")) {
        QWidget* notice = safetyTintedCard(safetyTone(QStringLiteral("pending")), QStringLiteral("info"),
                                           QStringLiteral("Analyse à compléter"),
                                           QStringLiteral("Créée par une LMRA : bâtiment, risques et contraintes restent à renseigner."),
                                           body);
        auto* spaced = detailColumn(body, 0);
        // The name goes on this wrapper and not on the notice, whose own name must stay as it is
        // for its style sheet to match. The wrapper also supplies the gap of 14 under the notice,
        // which body, having a spacing of 0, would not give.
        spaced->setObjectName(QStringLiteral("safety-analysis-incomplete"));
        spaced->layout()->setContentsMargins(0, 0, 0, 14);
        detailAdd(spaced, notice);
        detailAdd(body, spaced);
    }

    QWidget* facts = detailColumn();
    detailAdd(facts, safetyFact(QStringLiteral("Adresse"), json::text(record, "address")));
    detailAdd(facts, safetyFact(QStringLiteral("Date"), detailDateAndTime(record)));
    detailAdd(facts, safetyFact(QStringLiteral("Réalisée par"), json::text(record, "analyst_name")));
    detailAdd(facts, safetyFact(QStringLiteral("Bâtiment"), json::text(record, "building_type")));
    detailAdd(body, new SafetyBlock(QStringLiteral("Analyse"), facts, safetyValidity(record), QStringLiteral("analytics")));

    detailAdd(body, new SafetyBlock(QStringLiteral("Risques structurels"),
                                    safetyBullets(detailWithOther(record, "structural_risks", "custom_structural_risk")), nullptr,
                                    QStringLiteral("foundation")));
    detailAdd(body, new SafetyBlock(QStringLiteral("Contraintes spécifiques"),
                                    safetyBullets(detailWithOther(record, "specific_constraints", "custom_constraint")), nullptr,
                                    QStringLiteral("block")));

    QWidget* lmras = detailColumn(nullptr, 8);
    const QList<Json> summaries = json::objectsAt(record, "lmras");
    // The block is shown even without LMRAs, with this line in it; the risks block further down is
    // left out instead when it would be empty.
    if (summaries.isEmpty())
        detailAdd(lmras, detailText(QStringLiteral("Aucune LMRA rattachée."), lmras, "safety-analysis-no-lmra", true));
    for (const Json& lmra : summaries) {
        const QString id = json::text(lmra, "id");
        // The button has no text of its own. Its content is a layout of labels and a badge laid
        // over it, which is why the accessible name is set by hand and the children let mouse
        // events through to the button.
        auto* row = new QPushButton(lmras);
        row->setObjectName(QStringLiteral("safety-analysis-lmra-") + id);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(json::text(lmra, "reference"));
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 4, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = plainLabel(json::text(lmra, "reference"), row);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        QLabel* subtitle = plainLabel(safetyDate(json::at(lmra, "date")) + QStringLiteral(" · ") + json::text(lmra, "created_by"), row);
        subtitle->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        const auto [label, tone] = prevention::validityBadge(lmra);
        auto* badge = new SafetyBadge(label, tone, row);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(badge, 0, Qt::AlignVCenter);
        // A push button takes its size hint from its text and icon and ignores a layout placed on
        // it, so the row would be squeezed without this. For text lines of 20 and 16 pixels the
        // height is 4 + 20 + 2 + 16 + 4 = 46, unless the badge needs more. It has to come after
        // the children are added.
        row->setMinimumHeight(line->sizeHint().height());
        // The id is captured by value because lmra refers into summaries, which is gone when this
        // method returns.
        QObject::connect(row, &QPushButton::clicked, this, [this, id] { launch(this, _openLmra(id)); });
        detailAdd(lmras, row);
    }
    detailAdd(body, new SafetyBlock(QStringLiteral("LMRA"), lmras, nullptr, QStringLiteral("checklist")));

    const QList<Json> risks = json::objectsAt(record, "field_risks");
    // An analysis without reported risks gets no block at all, unlike the LMRA page, which states
    // that there are none.
    if (!risks.isEmpty()) {
        QWidget* cards = detailColumn(nullptr, 8);
        for (const Json& risk : risks)
            detailAdd(cards, safetyRiskCard(risk));
        auto* block = new SafetyBlock(QStringLiteral("Risques signalés"), cards, nullptr, QStringLiteral("warning"));
        block->setObjectName(QStringLiteral("safety-risks-block"));
        detailAdd(body, block);
    }
    return body;
}

// ---- the LMRA

SafetyLmraDetailPage::SafetyLmraDetailPage(std::shared_ptr<SafetyService> service, QString id, QWidget* parent)
    : SafetyDetailShell(QStringLiteral("LMRA"), std::move(service), std::move(id), parent)
{
    setObjectName(QStringLiteral("safety-lmra-detail"));
}

QCoro::Task<Json> SafetyLmraDetailPage::_fetch()
{
    const std::shared_ptr<SafetyService> service = _service;
    co_return co_await service->lmra(_id);
}

QCoro::Task<void> SafetyLmraDetailPage::_remove(WriteHandle write)
{
    const std::shared_ptr<SafetyService> service = _service;
    co_await service->deleteLmra(write, _id);
}

QList<TiskrelHeaderAction> SafetyLmraDetailPage::_buildActions(const Json&)
{
    // Deletion sits directly in the header here, as there is no other action to group with it in a
    // menu. The text ends in a space because _delete appends the reference to it.
    return {_pdfAction(),
            {.key = QStringLiteral("safety-detail-delete"),
             .icon = QStringLiteral("delete"),
             .tooltip = QStringLiteral("Supprimer"),
             .onPressed = [this] { _delete(QStringLiteral("Supprimer la LMRA ")); }}};
}

QWidget* SafetyLmraDetailPage::_buildBody(const Json& record)
{
    QWidget* body = detailColumn(nullptr, 0);
    QWidget* facts = detailColumn();
    detailAdd(facts, safetyFact(QStringLiteral("Adresse"), json::text(record, "address")));
    detailAdd(facts, safetyFact(QStringLiteral("Date"), detailDateAndTime(record)));
    detailAdd(facts, safetyFact(QStringLiteral("Réalisée par"), json::text(record, "created_by")));
    // The analysis arrives as an object nested in the LMRA; its reference is all that is read from
    // it.
    detailAdd(facts, safetyFact(QStringLiteral("Analyse"), json::text(json::at(record, "analysis"), "reference")));
    detailAdd(body, new SafetyBlock(QStringLiteral("LMRA"), facts, safetyValidity(record), QStringLiteral("checklist")));

    QStringList points;
    // Only the label of each point is used, in the order of the record.
    for (const Json& point : json::objectsAt(record, "points"))
        points.append(json::text(point, "label"));
    detailAdd(body, new SafetyBlock(QStringLiteral("Check-list"), safetyBullets(points, true), nullptr, QStringLiteral("fact_check")));

    // The author opens the list, so it has an entry even when the record names no workers.
    QStringList present{json::text(record, "created_by") + QStringLiteral(" (a réalisé la LMRA)")};
    for (const Json& worker : json::objectsAt(record, "workers"))
        present.append(json::text(worker, "name"));
    detailAdd(body, new SafetyBlock(QStringLiteral("Présents"), safetyBullets(present), nullptr, QStringLiteral("groups")));

    QWidget* cards = detailColumn(nullptr, 8);
    const QList<Json> risks = json::objectsAt(record, "field_risks");
    // The block stays and says so in words when nothing was reported, so an empty record is not
    // mistaken for a section that failed to appear.
    if (risks.isEmpty())
        detailAdd(cards, detailText(QStringLiteral("Aucun risque signalé."), cards, "safety-lmra-no-risk", true));
    for (const Json& risk : risks)
        detailAdd(cards, safetyRiskCard(risk));
    auto* block = new SafetyBlock(QStringLiteral("Risques signalés"), cards, nullptr, QStringLiteral("warning"));
    block->setObjectName(QStringLiteral("safety-risks-block"));
    detailAdd(body, block);
    return body;
}

// ---- the incident's photos

SafetyPhotoTile::SafetyPhotoTile(const Json& photo, QWidget* parent) : QAbstractButton(parent), _url(json::text(photo, "url"))
{
    setObjectName(QStringLiteral("safety-photo-") + json::text(photo, "id"));
    setFixedSize(100, 100);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Photo"));
    // Only web addresses are fetched, without our token; anything else is a broken tile.
    const QUrl address(_url);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        auto* picture = new SafetyImage(_url, 100, this);
        // The picture covers the tile, so without this it would be the one to receive presses, and
        // neither the click nor the hold timer would work.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        _picture = picture;
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A button emits clicked on release however long it was held. The flag set by the timer is
        // what keeps a long press from opening the photo as well.
        if (!_held)
            emit opened();
    });
    // Single shot, so one hold emits longPressed once, however long the button stays down.
    _hold.setSingleShot(true);
    connect(&_hold, &QTimer::timeout, this, [this] {
        _held = true;
        emit longPressed();
    });
}

void SafetyPhotoTile::paintEvent(QPaintEvent*)
{
    // With a picture the child widget covers the tile, and there is nothing to paint beneath it.
    if (_picture)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(clip, colors.surface);
    // The icon of 40 is centred in the tile of 100: (100 - 40) / 2 = 30 on both axes. The pixel
    // ratio is passed so that it stays sharp on dense screens.
    painter.drawPixmap(30, 30, materialPixmap(QStringLiteral("broken_image"), 40, colors.onSurfaceVariant, devicePixelRatioF()));
}

void SafetyPhotoTile::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a hold; a right click arrives through contextMenuEvent. Clearing
    // _held here gives each left press a fresh start.
    if (event->button() == Qt::LeftButton) {
        _held = false;
        _hold.start(kSafetyLongPress.value());
    }
    QAbstractButton::mousePressEvent(event);
}

void SafetyPhotoTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The order matters. The timer stops first, so a short press cannot turn into a long one
    // later. The base class then emits clicked, whose handler still needs _held as the timer left
    // it.
    _hold.stop();
    // The click of a long press is not a tap.
    QAbstractButton::mouseReleaseEvent(event);
    // Cleared after the click has been judged, so that a later click from the keyboard, which
    // brings no mouse press to reset the flag, still opens the photo.
    _held = false;
}

void SafetyPhotoTile::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click or the menu key counts as a long press, giving a way to delete without
    // holding. Accepting the event keeps it from going on to the parent widgets.
    event->accept();
    emit longPressed();
}

// ---- the decision sheet

QCoro::Task<std::optional<SafetyDecisionChoice>> safetyDecisionSheet(QWidget* context, QString comment,
                                                                     QList<QPair<QString, QString>> decisions, SafetyDecide decide)
{
    // The builder owns copies of what it needs, including decide, since the buttons it creates go
    // on using them after it has returned.
    FocusRoute::Builder builder = [comment, decisions, decide](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        QLabel* caption = plainLabel(QStringLiteral("Commentaire"), body, "safety-decide-caption");
        caption->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
        column->addWidget(caption);
        // Starts with the comment already recorded, so changing a decision does not mean typing it
        // again.
        auto* field = new QLineEdit(comment, body);
        field->setObjectName(QStringLiteral("safety-decide-comment"));
        field->setPlaceholderText(QStringLiteral("Commentaire"));
        field->setAccessibleName(QStringLiteral("Commentaire"));
        column->addWidget(field);
        // There is no separate confirm button: pressing a decision both chooses it and sends it
        // with the comment. Its code names the button and picks the colour.
        for (const auto& [code, label] : decisions) {
            auto* button = new QPushButton(label, body);
            button->setObjectName(QStringLiteral("safety-decide-") + code);
            button->setCursor(Qt::PointingHandCursor);
            button->setFixedHeight(50);
            const QColor tone = safetyTone(code);
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                                                 " font-weight: 600; }")
                                      .arg(tone.name())
                                      .arg(TiskrelTheme::kButtonRadius));
            // A copy for the lambda to capture, because code only refers to an entry of the list.
            const QString chosen = code;
            QObject::connect(button, &QPushButton::clicked, body, [body, field, chosen, decide] {
                // The comment is read at the moment of the press, so the last edit is included.
                const SafetyDecisionChoice choice{chosen, field->text()};
                // The save step takes a write handle and nothing else, so the choice is bound into
                // it here. The same choice is passed to the dialog as its result, which lets the
                // caller know that something was sent.
                WriteStep<QCoro::Task<void>()> write = [decide, choice](WriteHandle handle) { return decide(handle, choice); };
                launch(body, dialogSaveThenClose(body, choice, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a decision has no key to look it up by; the incident reads again once the dialog closes")}));
            });
            column->addWidget(button);
        }
        auto* dialog = new FocusDialog(QStringLiteral("Décision du responsable"), body);
        dialog->setObjectName(QStringLiteral("safety-decide-sheet"));
        dialog->setProperty(FocusRoute::kMaxHeightShareProperty, 0.8);
        return dialog;
    };
    // An empty optional means the sheet was closed without a decision, and _decide then reads
    // nothing again.
    co_return co_await showFocusDialog<SafetyDecisionChoice>(context, std::move(builder));
}

// ---- the incident

SafetyIncidentDetailPage::SafetyIncidentDetailPage(std::shared_ptr<SafetyService> service, QString id, QWidget* parent)
    : SafetyDetailShell(QStringLiteral("Incident"), std::move(service), std::move(id), parent)
{
    setObjectName(QStringLiteral("safety-incident-detail"));
}

QCoro::Task<Json> SafetyIncidentDetailPage::_fetch()
{
    const std::shared_ptr<SafetyService> service = _service;
    co_return co_await service->incident(_id);
}

QCoro::Task<void> SafetyIncidentDetailPage::_remove(WriteHandle write)
{
    const std::shared_ptr<SafetyService> service = _service;
    co_await service->deleteIncident(write, _id);
}

QList<TiskrelHeaderAction> SafetyIncidentDetailPage::_buildActions(const Json&)
{
    return {_pdfAction(),
            {.key = QStringLiteral("safety-detail-menu"),
             .icon = QStringLiteral("more_vert"),
             .tooltip = QStringLiteral("Actions"),
             .onPressed = [this] { launch(this, _menu()); }}};
}

QCoro::Task<void> SafetyIncidentDetailPage::_menu()
{
    const QList<TiskrelChoice> choices{{QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Actions"), choices));
    // Deletion is the only entry, yet its value is still compared, so an entry added to the list
    // will not delete by accident.
    if (chosen && *chosen == QLatin1String("delete"))
        _delete(QStringLiteral("Supprimer l’incident "));
}

// The key is the one a press was started with: kConfirmKey, kDecideKey or kPhotoKey for the
// buttons, or the object name of a tile while its photo is being deleted.
bool SafetyIncidentDetailPage::isBusy(const QString& key) const { return isPressRunning(this, key); }

QCoro::Task<void> SafetyIncidentDetailPage::_confirmReport(WriteHandle write)
{
    // The position is optional. When there is none the report is still confirmed, with both
    // coordinates absent; they are sent together or not at all.
    const std::optional<GeoPosition> position = co_await guarded(this, safetyPosition());
    const std::shared_ptr<SafetyService> service = _service;
    QCoro::Task<Json> request = service->confirmIncident(write, _id, position ? std::optional(position->latitude) : std::nullopt,
                                                         position ? std::optional(position->longitude) : std::nullopt);
    // A failure escapes to the press, which says it; a success reads the incident again.
    co_await guarded(this, std::move(request));
    _reload();
}

// Works in three steps: fetch the possible decisions, let the sheet collect and send one, then
// read the incident again. The write happens while the sheet is open, through _sendDecision, so a
// failed save is dealt with there and not here.
QCoro::Task<void> SafetyIncidentDetailPage::_decide()
{
    const std::shared_ptr<SafetyService> service = _service;
    Json lists;
    try {
        // Asked for at each press, so the sheet offers the decisions the service lists at that
        // time.
        lists = co_await guarded(this, service->lists());
    } catch (const Cancelled&) {
        // Must be let through ahead of the general catch, which would otherwise treat a cancelled
        // wait as an error to report and go on to use the page for a snack bar.
        throw;
    } catch (...) {
        // No sheet without the decisions to choose from: said, and the page stays.
        showSnackBar(this, settingsError(std::current_exception()));
        co_return;
    }
    QList<QPair<QString, QString>> decisions;
    // A reference into lists, which therefore has to outlive the loop below.
    const Json& table = json::at(lists, "incident_decisions");
    // The object maps codes to labels: {"stop": "Arrêt"} becomes the pair ("stop", "Arrêt"). Any
    // other kind of value leaves the list empty, and the sheet then has its comment field but no
    // decision button.
    if (table.is_object())
        for (const auto& [code, label] : table.items())
            decisions.append({QString::fromStdString(code), json::textOf(label)});
    SafetyDecide decide = [this](WriteHandle write, SafetyDecisionChoice choice) { return _sendDecision(write, std::move(choice)); };
    const std::optional<SafetyDecisionChoice> choice =
        co_await guarded(this, safetyDecisionSheet(this, json::text(record(), "decision"), decisions, std::move(decide)));
    // A value means a decision was pressed in the sheet, so the badge, text and button label have
    // to be rebuilt from the record.
    if (choice)
        _reload();
}

QCoro::Task<void> SafetyIncidentDetailPage::_sendDecision(WriteHandle write, SafetyDecisionChoice choice)
{
    const std::shared_ptr<SafetyService> service = _service;
    const std::optional<GeoPosition> position = co_await guarded(this, safetyPosition());
    // The comment goes before the code here, the reverse of their order when the choice is built.
    // Both are strings, so swapping them would compile and store each in the other's place.
    co_await guarded(this, service->decideIncident(write, _id, choice.comment, choice.code,
                                                   position ? std::optional(position->latitude) : std::nullopt,
                                                   position ? std::optional(position->longitude) : std::nullopt));
}

QCoro::Task<void> SafetyIncidentDetailPage::_addPhotos(WriteHandle write)
{
    const QList<SafetyPhoto> photos = co_await guarded(this, pickSafetyPhotos(this, _picker));
    // Closing the picker without photos ends the press before any write is made.
    if (photos.isEmpty())
        co_return;
    QList<Json> objects;
    for (const SafetyPhoto& photo : photos)
        objects.append(photo.toJson());
    const std::shared_ptr<SafetyService> service = _service;
    // All the picked photos go in one request, and the incident is read again only after it has
    // succeeded.
    co_await guarded(this, service->addIncidentPhotos(write, _id, std::move(objects)));
    _reload();
}

QCoro::Task<void> SafetyIncidentDetailPage::_deletePhoto(WriteHandle write, QString photoId)
{
    // The question comes first, inside the press, so the tile's key stays taken while the dialog
    // is open. A refusal ends the press with nothing sent and nothing read again.
    QCoro::Task<bool> asking = safetyDetailConfirm(this, QStringLiteral("Supprimer cette photo ?"));
    const bool confirmed = co_await guarded(this, std::move(asking));
    if (!confirmed)
        co_return;
    const std::shared_ptr<SafetyService> service = _service;
    co_await guarded(this, service->deleteIncidentPhoto(write, _id, photoId));
    _reload();
}

QWidget* SafetyIncidentDetailPage::_buildBody(const Json& record)
{
    QWidget* body = detailColumn(nullptr, 0);

    QWidget* facts = detailColumn();
    detailAdd(facts, safetyFact(QStringLiteral("Type(s)"), detailTypeLabels(json::at(record, "type_labels"))));
    detailAdd(facts, safetyFact(QStringLiteral("Date"), safetyDateTime(json::at(record, "occurred_at"))));
    detailAdd(facts, safetyFact(QStringLiteral("Signalé par"), json::text(record, "declarant_name")));
    detailAdd(facts, safetyFact(QStringLiteral("Adresse"), json::text(record, "address")));
    detailAdd(facts, safetyFact(QStringLiteral("Explication"), json::text(record, "description")));
    auto* status = new SafetyBadge(json::text(record, "status_label"), QStringLiteral("neutral"));
    status->setObjectName(QStringLiteral("safety-incident-status"));
    detailAdd(body, new SafetyBlock(QStringLiteral("Incident"), facts, status, QStringLiteral("report")));

    QWidget* follow = detailColumn(nullptr, 10);
    // Decides both the badge and, further down, whether the confirm button exists. Confirming
    // leads to a reload, and the body built by it no longer has the button.
    const bool confirmed = json::isTrue(record, "report_confirmed");
    detailAdd(follow, detailBadgeRow(QStringLiteral("Signalement"),
                                     confirmed ? QStringLiteral("Confirmé") : QStringLiteral("Non confirmé"),
                                     confirmed ? QStringLiteral("valid") : QStringLiteral("pending"), "safety-incident-report", follow));
    const auto [decisionLabel, decisionTone] = prevention::decisionBadge(record);
    detailAdd(follow, detailBadgeRow(QStringLiteral("Décision"), decisionLabel, decisionTone, "safety-incident-decision", follow));
    const QString decisionText = json::text(record, "decision");
    if (!decisionText.isEmpty())
        detailAdd(follow, detailText(decisionText, follow, "safety-incident-decision-text"));
    auto* buttons = new QWidget(follow);
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(10);
    if (!confirmed) {
        auto* confirm = new QPushButton(QStringLiteral("Confirmer le signalement"), buttons);
        // The same key serves as object name and as the name of the press, so isBusy can be asked
        // about the button by the name it is found under.
        confirm->setObjectName(kConfirmKey);
        confirm->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(confirm, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(confirm, QStringLiteral("verified"), 18, [](const TiskrelColors& c) { return c.primary; });
        onPressRun(confirm, this, [this](WriteHandle write) { return _confirmReport(write); },
                   {.unknown = AfterUnknown::nothingToRead("confirming the report again leaves it confirmed"), .key = kConfirmKey});
        line->addWidget(confirm);
    }
    // The test is on responsible_decision and not on the comment kept in "decision", so a decision
    // taken without a comment still counts as taken and can be changed.
    const bool decided = !json::at(record, "responsible_decision").is_null();
    auto* decide = new QPushButton(decided ? QStringLiteral("Changer la décision") : QStringLiteral("Prendre la décision"), buttons);
    decide->setObjectName(kDecideKey);
    decide->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(decide, QStringLiteral("filled"));
    tiskrelSetButtonIcon(decide, QStringLiteral("gavel"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // This handler takes no write handle because the press only opens the sheet; the save inside
    // the sheet receives its own.
    onPressRun(decide, this, [this] { return _decide(); }, {.unknown = AfterUnknown::opensItsOwnSave(), .key = kDecideKey});
    line->addWidget(decide);
    line->addStretch(1);
    detailAdd(follow, buttons);
    detailAdd(body, new SafetyBlock(QStringLiteral("Suivi"), follow, nullptr, QStringLiteral("gavel")));

    // Has no parent at first and is passed to the photos block below. It is made whether or not
    // there are photos, so the first one can be added to an empty incident.
    QToolButton* add = detailIconButton(QStringLiteral("add_a_photo"), QStringLiteral("Ajouter des photos"), kPhotoKey, nullptr);
    // Photos added or deleted without an answer: the incident is read again to show them as recorded.
    onPressRun(add, this, [this](WriteHandle write) { return _addPhotos(write); }, {.unknown = AfterUnknown::reloadStarted([this] { _reload(); }), .key = kPhotoKey});
    const QList<Json> photos = json::objectsAt(record, "photos");
    QWidget* gallery = nullptr;
    if (photos.isEmpty()) {
        gallery = detailText(QStringLiteral("Aucune photo."), nullptr, "safety-incident-no-photo", true);
    } else {
        gallery = new QWidget;
        auto* flow = new TiskrelFlowLayout(gallery, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Json& photo : photos) {
            auto* tile = new SafetyPhotoTile(photo, gallery);
            // Address and id are copied out for the handlers, as photo refers into a list that
            // ends with this method.
            const QString url = tile->url();
            const QString photoId = json::text(photo, "id");
            connect(tile, &SafetyPhotoTile::opened, this, [this, url] { launch(this, openSafetyUrl(this, url)); });
            connect(tile, &SafetyPhotoTile::longPressed, this, [this, tile, photoId] {
                // The key is the tile's own name, such as "safety-photo-17" for the photo with id
                // 17, so deleting one photo is a different press from deleting another.
                runPress(tile, this, [this, photoId](WriteHandle write) { return _deletePhoto(write, photoId); },
                         {.unknown = AfterUnknown::reloadStarted([this] { _reload(); }), .key = tile->objectName()});
            });
            flow->addWidget(tile);
        }
    }
    detailAdd(body, new SafetyBlock(QStringLiteral("Photos"), gallery, add, QStringLiteral("photo_library")));
    return body;
}
