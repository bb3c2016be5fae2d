/*
 * Builds the prevention settings panel, the dialog that edits one of its numbers, and the contacts
 * page opened from it. The panel loads once on its first show, keeps the answer's record and the
 * manage right, and builds its tiles from that snapshot. A tap pushes a page or opens the number
 * dialog; when the page closes or the number is saved, the panel loads again and builds a new set
 * of tiles. Writes go through a WriteHandle received from the control that was pressed, and
 * coroutines copy the shared service locally before they wait. Without the manage right the same
 * sections still open, but numbers can't be tapped and contact fields are disabled.
 */
#include "prevention/safety_settings_pages.h"

#include "core/utils/typed_number.h"
#include "core/settings_kit/settings_actions.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/workspace.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_editable_list.h"
#include "prevention/safety_settings_lists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// The 40-pixel tile of a settings row's icon.
QWidget* safetySettingsIconTile(const QString& icon, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("safety-tile-icon"));
    tile->setFixedSize(40, 40);
    // Mouse events pass through the icon to the row button that holds it, so the whole row acts as
    // one target.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.onPrimaryContainer; }, tile), 0,
                    Qt::AlignCenter);
    // The colour is looked up inside the callback, so each run takes the palette in force at that
    // moment instead of one fixed at construction.
    TiskrelTheme::keepFresh(tile, [tile] {
        tile->setStyleSheet(QStringLiteral("QFrame#safety-tile-icon { background: %1; border-radius: 12px; }")
                                .arg(TiskrelTheme::colors(tile).primaryContainer.name()));
    });
    return tile;
}

// One text of a settings row, bold for the title and the value, small and secondary for the second
// line. The key is passed on to plainLabel with the text. Like the icon, the label lets mouse
// events through, so a press on the words reaches the button beneath.
QLabel* safetySettingsText(const QString& text, QWidget* parent, const char* key, bool title)
{
    QLabel* label = plainLabel(text, parent, key);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (title) {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    } else {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    }
    return label;
}

// A settings row: the icon tile, the title, the second line, then the value
// (a number tile) or a chevron (a section or link tile). Only a tappable
// tile reacts to the pointer.
QPushButton* safetySettingsTile(const QString& key, const QString& icon, const QString& title, const QString& line,
                                const QString& value, bool tappable, QWidget* parent)
{
    auto* tile = new SafetyCardButton(parent);
    // The object name doubles as the style selector below: the sheet targets QPushButton#key, so
    // the name and the key given to the style must stay the same or the row loses its look.
    tile->setObjectName(key);
    tile->setAccessibleName(title);
    tile->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A row that can't be tapped also leaves the Tab order, so keyboard users don't stop on a
    // button that does nothing.
    tile->setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    tile->setProperty("safetyTappable", tappable);
    TiskrelTheme::keepFresh(tile, [tile, key, tappable] {
        const TiskrelColors& c = TiskrelTheme::colors(tile);
        tile->setStyleSheet(QStringLiteral("QPushButton#%1 { background: transparent; border: none; border-radius: 14px;"
                                           " text-align: left; padding: 0; }"
                                           " QPushButton#%1:hover { background: %2; }")
                                .arg(key, tappable ? c.surfaceContainerHigh.name() : QStringLiteral("transparent")));
    });
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(14);
    row->addWidget(safetySettingsIconTile(icon, tile), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(safetySettingsText(title, tile, "safety-tile-title", true));
    texts->addWidget(safetySettingsText(line, tile, "safety-tile-line", false));
    row->addLayout(texts, 1);
    // An empty value is what selects the chevron. Number tiles append their unit before calling,
    // so their text is not empty even if the stored value reads as an empty string.
    if (!value.isEmpty()) {
        QLabel* shown = safetySettingsText(value, tile, "safety-tile-value", true);
        shown->setWordWrap(false);
        TiskrelTheme::setTextRole(shown, QStringLiteral("primary"));
        row->addWidget(shown, 0, Qt::AlignVCenter);
    } else {
        auto* chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 22,
                                             [](const TiskrelColors& c) { return c.onSurfaceVariant; }, tile);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    return tile;
}

// Stacks the tiles in a widget of their own. The tiles come in with another parent; adding them to
// this layout moves them under the new column, which then owns them.
QWidget* safetySettingsColumn(const QList<QWidget*>& tiles)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (QWidget* tile : tiles)
        layout->addWidget(tile);
    return column;
}

// Counts the entries safetyIsActive accepts, for the second half of the count label.
qsizetype safetySettingsActiveCount(const QList<Json>& entries)
{
    qsizetype active = 0;
    for (const Json& entry : entries)
        if (safetyIsActive(entry))
            ++active;
    return active;
}

} // namespace

namespace {

// Whole, at least 1, no exponent or unit.
typed::Rules safetyPositiveWholeRules()
{
    // No upper limit is set here. The dialog reads with these same rules, so it and
    // safetyPositiveWhole accept the same figures: 1 passes, 0 falls under the minimum.
    typed::Rules rules;
    rules.decimals = 0;
    rules.min = exact::Decimal::of(1);
    return rules;
}

} // namespace

// Reads typed text as a whole number of at least 1, with no value when the text gives none. The
// empty name is enough because the refusal's wording is not used here.
std::optional<qint64> safetyPositiveWhole(const QString& text)
{
    return typed::read(text, QString(), safetyPositiveWholeRules()).whole();
}

// ---- the panel

SafetySettingsPanel::SafetySettingsPanel(std::shared_ptr<SafetyService> service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    // A caller may pass no service; the panel then makes its own, so the later calls can use the
    // pointer without a check.
    if (!_service)
        _service = std::make_shared<SafetyService>();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The pane calls back into _reload when asked to try again, so a retry takes the same path as
    // the first load.
    _pane = new LoadPane(loadPaneProgress("safety-settings-loading"), [this] { _reload(); }, this);
    _pane->setErrorKey(QStringLiteral("safety-settings-error"));
    column->addWidget(_pane);
}

// Loading waits for the first show, so a panel that is built but not displayed sends no request.
// Qt sends a show event each time the widget reappears; _started keeps those later ones from
// loading again.
void SafetySettingsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    // Set before the load starts, so a second show event during the wait doesn't start another
    // one.
    _started = true;
    _reload();
}

// Starts a load without waiting for it. Used by the first show, by the pane's retry and after a
// page or dialog has changed something.
void SafetySettingsPanel::_reload() { launch(this, _load()); }

// Fetches the settings through the pane, then replaces the record, the right and the content
// together. With no answer it stops before touching any of them, so the last loaded values stay in
// place.
QCoro::Task<void> SafetySettingsPanel::_load()
{
    // The local copy keeps the service alive while the coroutine is suspended, whatever happens to
    // the member meanwhile.
    const std::shared_ptr<SafetyService> service = _service;
    const std::optional<Json> answer = co_await _pane->load(service->settings());
    if (!answer)
        co_return;
    // Both must be set before _build, which reads them to fill the tiles and to decide which ones
    // can be tapped.
    _record = _recordOf(*answer);
    _canManage = _canManageOf(*answer);
    _pane->showContent(_build());
}

// The settings object under "data". Anything else, such as a missing key or a list, becomes an
// empty object, so the panel still builds with the default numbers and empty lists.
Json SafetySettingsPanel::_recordOf(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    return data.is_object() ? data : Json::object();
}

// The right stands under "meta", beside the data and not inside it, so it has to be read from the
// whole answer and not from the record.
bool SafetySettingsPanel::_canManageOf(const Json& answer) { return json::isTrue(json::at(answer, "meta"), "can_manage"); }

// The count, then the active ones only when some are not. For example 0 gives "Aucun élément", 5
// of 5 gives "5 éléments", 5 with 1 active gives "5 éléments · 1 actif", and 3 with 2 active gives
// "3 éléments · 2 actifs".
QString SafetySettingsPanel::_countLabel(qsizetype count, qsizetype active)
{
    if (count == 0)
        return QStringLiteral("Aucun élément");
    QString label = count == 1 ? QStringLiteral("1 élément") : QString::number(count) + QStringLiteral(" éléments");
    if (active == count)
        return label;
    // French keeps the singular for zero as well as one, hence the test below 2: 3 entries with
    // none active read "3 éléments · 0 actif".
    return label + QStringLiteral(" · ") + QString::number(active) + (active < 2 ? QStringLiteral(" actif") : QStringLiteral(" actifs"));
}

// Takes total and active count from the same extracted list, so the active count can't exceed the
// total.
QString SafetySettingsPanel::_countLabelOf(const Json& list)
{
    const QList<Json> entries = json::objects(list);
    return _countLabel(entries.size(), safetySettingsActiveCount(entries));
}

// The icon for a reference list's key. The keys come from the answer, so a kind this table doesn't
// know still gets a tile, with the general list icon.
QString SafetySettingsPanel::_referenceIcon(const QString& kind)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("contacts"), QStringLiteral("contact_phone")},
        {QStringLiteral("methodology"), QStringLiteral("menu_book")},
        {QStringLiteral("lmra_points"), QStringLiteral("checklist_rtl")},
        {QStringLiteral("building_types"), QStringLiteral("apartment")},
        {QStringLiteral("structural_risks"), QStringLiteral("foundation")},
        {QStringLiteral("specific_constraints"), QStringLiteral("block")},
        {QStringLiteral("default_hazards"), QStringLiteral("warning_amber")},
    };
    return icons.value(kind, QStringLiteral("list_alt"));
}

// Builds the whole scrollable content from _record and _canManage as they are now. Nothing in it
// is updated in place: the click handlers hold copies taken here, and a later load replaces them
// by building again.
QWidget* SafetySettingsPanel::_build()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("safety-settings-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 4, 0, 16);
    layout->setSpacing(0);

    // The base values: the default shows while the key is missing.
    struct NumberTile {
        const char* key;
        const char* element;
        // The unit is kept twice: `unit` stands beside the dialog's field, `shownUnit` carries its
        // leading space and is glued to the value, so a stored 50 with " m" reads "50 m".
        QString icon, title, line, dialogTitle, unit, shownUnit;
        qint64 fallback;
    };
    const QList<NumberTile> numbers{
        {"gps_tolerance_m", "safety-gps", QStringLiteral("my_location"), QStringLiteral("Rayon de recherche GPS"),
         QStringLiteral("Distance jusqu’à laquelle une analyse est proposée."), QStringLiteral("Tolérance GPS"),
         QStringLiteral("m"), QStringLiteral(" m"), kDefaultGps},
        {"analysis_validity_days", "safety-analysis-validity", QStringLiteral("event_available"),
         QStringLiteral("Validité d’une analyse"), QStringLiteral("Au-delà, l’analyse doit être refaite."),
         QStringLiteral("Validité d’une analyse"), QStringLiteral("jours"), QStringLiteral(" jours"), kDefaultAnalysisDays},
        {"lmra_validity_days", "safety-lmra-validity", QStringLiteral("timer"), QStringLiteral("Validité d’une LMRA"),
         QStringLiteral("Une LMRA reste valable ce nombre de jours."), QStringLiteral("Validité d’une LMRA"),
         QStringLiteral("jours"), QStringLiteral(" jours"), kDefaultLmraDays},
    };
    QList<QWidget*> baseTiles;
    for (const NumberTile& number : numbers) {
        const Json& stored = json::at(_record, number.key);
        // Only a missing or null value takes the default; a stored 0 is shown as 0.
        const QString value = stored.is_null() ? QString::number(number.fallback) : json::textOf(stored);
        QPushButton* tile = safetySettingsTile(QString::fromLatin1(number.element), number.icon, number.title, number.line,
                                               value + number.shownUnit, _canManage, column);
        if (_canManage) {
            // Copies, because the handler outlives this function: `number` refers to an entry of
            // the local list, which is gone by the time the tile is clicked.
            const QString key = QString::fromLatin1(number.key);
            const QString title = number.dialogTitle;
            const QString unit = number.unit;
            connect(tile, &QPushButton::clicked, this, [this, key, title, unit] { launch(this, _editNumber(key, title, unit)); });
        }
        baseTiles.append(tile);
    }
    layout->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Données de base"), {}, QStringLiteral("tune"),
                                                  safetySettingsColumn(baseTiles)));

    // Contacts, reminders and resources: open with or without the right.
    const std::shared_ptr<SafetyService> service = _service;
    // The handlers capture this value and not the member, so a page gets the right that came with
    // the record it is opened on.
    const bool manage = _canManage;
    const QString address = json::text(_record, "incident_email");
    QPushButton* contacts = safetySettingsTile(
        QStringLiteral("safety-section-contacts"), QStringLiteral("contact_mail"), QStringLiteral("Contacts et alertes"),
        address.isEmpty() ? QStringLiteral("Aucune adresse d’alerte") : QStringLiteral("Alertes à ") + address, {}, true, column);
    // The page gets the record as loaded, by value, so its fields start from the same figures the
    // tile shows even if the panel reloads meanwhile.
    const Json record = _record;
    connect(contacts, &QPushButton::clicked, this,
            [this, service, record, manage] { launch(this, _openPage(new SafetyContactsPage(service, record, manage))); });
    QPushButton* reminders = safetySettingsTile(
        QStringLiteral("safety-section-methodology"), QStringLiteral("menu_book"), QStringLiteral("Rappels de méthodologie"),
        _countLabelOf(json::at(_record, "reminders")), {}, true, column);
    connect(reminders, &QPushButton::clicked, this, [this, service, manage] {
        // This page and the resources page are made by name through the registry, so the service
        // and the manage right travel as named arguments instead of constructor parameters. A name
        // the registry can't resolve gives a placeholder page.
        PageArgs args = safetyPageArgs(service);
        args.insert(kSafetyCanManageArg, manage);
        launch(this, _openPage(PageRegistry::pageOrPlaceholder(QStringLiteral("SafetyRemindersPage"), args,
                                                               PageContext{QStringLiteral("Rappels de méthodologie")})));
    });
    QPushButton* resources = safetySettingsTile(QStringLiteral("safety-section-resources"), QStringLiteral("folder_open"),
                                                QStringLiteral("Ressources"), _countLabelOf(json::at(_record, "resources")), {},
                                                true, column);
    connect(resources, &QPushButton::clicked, this, [this, service, manage] {
        PageArgs args = safetyPageArgs(service);
        args.insert(kSafetyCanManageArg, manage);
        launch(this, _openPage(PageRegistry::pageOrPlaceholder(QStringLiteral("SafetyResourcesSettingsPage"), args,
                                                               PageContext{QStringLiteral("Ressources")})));
    });
    layout->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Contacts, rappels et ressources"), {},
                                                  QStringLiteral("campaign"),
                                                  safetySettingsColumn({contacts, reminders, resources})));

    // The reference lists in the answer's order, the incident types last.
    QList<QWidget*> referenceTiles;
    for (const Json& group : json::objectsAt(_record, "references")) {
        // The key serves twice: it names the tile, as in "safety-section-contacts" for the list
        // "contacts", and picks its icon.
        const QString kind = json::text(group, "key");
        QPushButton* tile = safetySettingsTile(QStringLiteral("safety-section-") + kind, _referenceIcon(kind),
                                               json::text(group, "label"), _countLabelOf(json::at(group, "items")), {}, true,
                                               column);
        // The group is captured by value, since the loop variable refers into a list that ends
        // with the loop. The page therefore works on the list as it was when the panel was built.
        connect(tile, &QPushButton::clicked, this, [this, service, group, manage] {
            launch(this, _openPage(new SafetyReferencesPage(service, group, manage)));
        });
        referenceTiles.append(tile);
    }
    QPushButton* types = safetySettingsTile(QStringLiteral("safety-section-incident_types"), QStringLiteral("report"),
                                            QStringLiteral("Types d’incident"),
                                            _countLabelOf(json::at(_record, "incident_types")), {}, true, column);
    // Incident types have their own key in the record, outside "references", which is why their
    // tile is made by hand after the loop.
    const QList<Json> incidentTypes = json::objectsAt(_record, "incident_types");
    connect(types, &QPushButton::clicked, this, [this, service, incidentTypes, manage] {
        launch(this, _openPage(new SafetyIncidentTypesPage(service, incidentTypes, manage)));
    });
    referenceTiles.append(types);
    layout->addWidget(new TiskrelWorkspaceSection(QStringLiteral("Référentiels"), {}, QStringLiteral("list_alt"),
                                                  safetySettingsColumn(referenceTiles)));

    if (!_canManage) {
        QLabel* readOnly = plainLabel(
            QStringLiteral("Consultation seule : les paramètres demandent le droit d’administration de la société."), column,
            "safety-settings-read-only");
        readOnly->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(readOnly, QStringLiteral("secondary"));
        layout->addWidget(readOnly);
    }
    // Takes the spare height, so the sections stay at the top when the content is shorter than the
    // view.
    layout->addStretch(1);

    scroll->setWidget(new TiskrelWorkspace(column, 1240));
    return scroll;
}

// Shows a page already built by the caller and waits for it to close. The page's result is not
// looked at: the panel reloads after each normal close, which costs a request but can't miss a
// change.
QCoro::Task<void> SafetySettingsPanel::_openPage(QWidget* page)
{
    co_await guarded(this, pushPageForResult(this, page));
    _reload();
}

namespace {

// A refusal is told over the panel, the dialog kept as typed; an answer that
// never came goes on to the dialog's save step, which tells it and runs what
// its unknown outcome does.
QCoro::Task<bool> safetySettingSaved(WriteHandle handle, QPointer<QWidget> panel, std::shared_ptr<SafetyService> service, Json change)
{
    // The exception is kept and dealt with after the handler, which leaves one place to choose
    // between success, rethrow and message.
    std::exception_ptr failure;
    try {
        co_await service->saveSettings(handle, std::move(change));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    // Rethrown as well when the panel is gone, since the message below needs a living widget to
    // appear over.
    if (isOutcomeUnknown(failure) || !panel)
        std::rethrow_exception(failure);
    showSnackBar(panel, settingsError(failure));
    // False reports that nothing was saved, so the caller can tell a refusal from a success
    // without an exception.
    co_return false;
}

} // namespace

// Opens the number dialog for one key and reloads if it was saved. The strings are taken by value
// because the coroutine goes on after the click handler has returned.
QCoro::Task<void> SafetySettingsPanel::_editNumber(QString key, QString title, QString unit)
{
    const Json& stored = json::at(_record, key.toUtf8().constData());
    // A missing value opens an empty field, while the tile shows the default for it; the default
    // is thus not written back unless someone types it.
    const QString current = stored.is_null() ? QString() : json::textOf(stored);
    const std::shared_ptr<SafetyService> service = _service;
    const QPointer<QWidget> self(this);
    // This lambda is no coroutine itself: it builds the change and returns the task of
    // safetySettingSaved, whose by-value parameters live in its own frame. Turning it into a
    // coroutine would make the running code depend on the captures of a lambda that may be gone.
    // The QPointer turns null if the panel is destroyed during the write.
    const WriteStep<QCoro::Task<bool>(qint64)> write = [self, service, key](WriteHandle handle, qint64 value) -> QCoro::Task<bool> {
        Json change = Json::object();
        // The change holds this key alone, for example {"gps_tolerance_m": 75}, so the other
        // settings are not sent along.
        change[key.toStdString()] = value;
        return safetySettingSaved(handle, self, service, std::move(change));
    };
    const std::optional<qint64> saved = co_await guarded(this, safetyNumberDialog(this, title, unit, current, write));
    // A cancelled dialog gives no value, and the tiles then stay as they are.
    if (saved)
        _reload();
}

// ---- the number dialog

QCoro::Task<std::optional<qint64>> safetyNumberDialog(QWidget* context, QString title, QString unit, QString current,
                                                      WriteStep<QCoro::Task<bool>(qint64)> write)
{
    // With no widget to open over, the result is the same as for a cancel.
    if (!context)
        co_return std::nullopt;
    auto* body = new QWidget;
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* field = new QLineEdit(current, body);
    field->setObjectName(QStringLiteral("safety-number-field"));
    // A hint for on-screen keyboards only; it doesn't stop other characters from a real keyboard
    // or a paste, so the text is still checked on confirm.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    line->addWidget(tiskrelInputDecoration(field), 1);
    QLabel* suffix = plainLabel(unit, body, "safety-number-unit");
    suffix->setWordWrap(false);
    line->addWidget(suffix, 0, Qt::AlignVCenter);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    rows->addWidget(body);
    // Why a typed figure is not saved, until it is typed again.
    QLabel* error = plainLabel(QString(), content, "safety-number-error");
    error->setWordWrap(true);
    TiskrelTheme::setTextRole(error, QStringLiteral("error"));
    error->hide();
    rows->addWidget(error);
    // textEdited fires for the user's typing and not for a text set by code, so the message goes
    // as soon as the figure is being corrected.
    QObject::connect(field, &QLineEdit::textEdited, error, [error] { error->hide(); });

    auto* cancel = new QPushButton(QStringLiteral("Annuler"), body);
    cancel->setObjectName(QStringLiteral("safety-number-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* save = new QPushButton(QStringLiteral("Enregistrer"), body);
    save->setObjectName(QStringLiteral("safety-number-save"));
    TiskrelTheme::setVariant(save, QStringLiteral("filled"));

    auto* frame = new FocusDialog(title, content, {cancel, save});
    frame->setObjectName(QStringLiteral("safety-number-dialog"));
    // Closes the route without a result, which the end of this function turns into no value.
    QObject::connect(cancel, &QPushButton::clicked, frame, [frame] {
        if (FocusRoute* route = FocusRoute::of(frame))
            route->close();
    });
    // Shared by the button and the Enter key: checks the figure, then starts the write. The
    // captured widgets belong to the dialog, and the handler is connected with the frame as its
    // context, so it is disconnected when the frame is destroyed.
    const auto confirm = [frame, field, error, cancel, save, write, title] {
        // Enter in the field gets here without passing through the button, so the button's
        // disabled state, set while a write runs, has to be tested by hand to keep a second write
        // from starting.
        if (!save->isEnabled())
            return;
        const typed::Reading reading = typed::read(field->text(), title, safetyPositiveWholeRules());
        const std::optional<qint64> value = reading.whole();
        if (!value) {
            // A reading can be accepted and still hold no whole number; that case has no refusal
            // text of its own, so a general one is composed.
            error->setText(reading.ok() ? QStringLiteral("%1 : nombre attendu.").arg(title) : reading.refusal());
            error->show();
            return;
        }
        error->hide();
        // Fits the number's write step to the signature safetyWriteThenClose expects. The result
        // argument is ignored because the number is already captured, and a false from the write
        // step is handed on unchanged.
        const SafetyResultWrite step = [write, number = *value](WriteHandle handle, SafetyReferenceResult) -> QCoro::Task<bool> {
            return write(handle, number);
        };
        SafetyReferenceResult result;
        // The number travels in the dialog's result as a JSON value and is read back with
        // json::intOf once the dialog has closed.
        result.values = *value;
        // While busy, the field and both buttons are disabled together, so the figure being
        // written can't be changed or cancelled from here.
        launch(frame, safetyWriteThenClose(frame, step, result, [field, cancel, save](bool busy) {
                   field->setEnabled(!busy);
                   cancel->setEnabled(!busy);
                   save->setEnabled(!busy);
               }));
    };
    QObject::connect(save, &QPushButton::clicked, frame, confirm);
    QObject::connect(field, &QLineEdit::returnPressed, frame, confirm);
    field->setFocus();
    FocusRoute::Builder builder = [frame, field](FocusRoute*) -> QWidget* {
        // Queued so that it runs from the event loop, after the builder has handed over the frame.
        // With the field as its context, the call is dropped if the field is destroyed first.
        QMetaObject::invokeMethod(field, [field] { field->setFocus(); }, Qt::QueuedConnection);
        return frame;
    };
    const std::optional<SafetyReferenceResult> result = co_await showFocusDialog<SafetyReferenceResult>(context, builder);
    if (!result)
        co_return std::nullopt;
    co_return json::intOf(result->values);
}

// ---- the contacts page

namespace {

// One row of the contacts form: the settings key, its French label and where and how tall the
// field is.
struct SafetyContactField {
    const char* key;
    const char* label;
    // Index into the three blocks the page builds: 0 contact, 1 procedure, 2 e-mail templates. It
    // is used without a range check, so a new block needs its widgets created there too.
    int block;
    int lines; // 1: one line; else the first height in lines, which grows by 3 more
};

// The single list behind both the form and the save: the page makes a field for each row, and
// keys() takes the same rows. A row added here is shown and sent; the order is the order on the
// page within a block.
const QList<SafetyContactField>& safetyContactFields()
{
    static const QList<SafetyContactField> fields{
        {"incident_email", "Adresse qui reçoit les alertes", 0, 1},
        {"contact_text", "Texte de contact", 0, 3},
        {"incident_procedure_title", "Titre de la procédure d’incident", 1, 1},
        {"incident_procedure_text", "Procédure en cas d’incident", 1, 4},
        {"mail_incident_subject", "Objet — incident", 2, 1},
        {"mail_risk_subject", "Objet — risque LMRA", 2, 1},
        {"mail_alert_heading", "Titre du message", 2, 1},
        {"mail_alert_introduction", "Introduction", 2, 4},
        {"mail_alert_footer", "Pied de message", 2, 2},
    };
    return fields;
}

// A multi-line field that opens at `lines` lines and grows up to three more, then scrolls.
class SafetyGrowingText : public QPlainTextEdit {
public:
    SafetyGrowingText(const QString& text, int lines, QWidget* parent) : QPlainTextEdit(text, parent), _lines(lines)
    {
        // Tab moves to the next field instead of typing a tab character, as in the one-line fields
        // around it.
        setTabChangesFocus(true);
        connect(document(), &QTextDocument::contentsChanged, this, [this] { _fit(); });
        // Called once by hand, because the text given to the base constructor was set before the
        // signal was connected.
        _fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // A new width changes where the text wraps, and so the number of lines shown.
        _fit();
    }

private:
    // Counts wrapped lines over all blocks and sets the height for that count, held between _lines
    // and _lines + 3. A field of 4 stays 4 lines high with 2 lines of text, takes 6 with 6, and
    // stops at 7 with 9, where scrolling takes over.
    void _fit()
    {
        const int lineHeight = fontMetrics().lineSpacing();
        int shown = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            shown += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        const int lines = std::clamp(shown, _lines, _lines + 3);
        const int frame = contentsMargins().top() + contentsMargins().bottom() + int(document()->documentMargin() * 2) + 8;
        const int height = lines * lineHeight + frame;
        // Setting the height causes a resize event, which calls back into this function. The new
        // height is stored first, so the nested call finds nothing to change and the chain ends.
        if (height != _height) {
            _height = height;
            setFixedHeight(height);
        }
    }

    int _lines;
    // No real height is negative, so the first call is sure to set one.
    int _height = -1;
};

// The text of either kind of contact field. A null pointer or another kind of widget gives an
// empty string, since qobject_cast returns null for both.
QString safetyContactFieldText(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(field))
        return text->toPlainText();
    return {};
}

} // namespace

// Builds the form from the record it is given and loads nothing itself. Without the manage right
// the same fields are shown disabled, with neither the test button nor the save action.
SafetyContactsPage::SafetyContactsPage(std::shared_ptr<SafetyService> service, Json record, bool canManage, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Contacts et alertes"), nullptr, parent), _service(std::move(service)),
      _canManage(canManage)
{
    setObjectName(QStringLiteral("safety-contacts-page"));
    setEyebrow(QStringLiteral("Prévention · Paramètres"));
    setIcon(QStringLiteral("contact_mail"));
    if (!_service)
        _service = std::make_shared<SafetyService>();

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 4, 16, 24);
    layout->setSpacing(0);

    QList<QVBoxLayout*> blocks;
    QList<QWidget*> contents;
    // The block bodies are made before the fields, so the table's rows can be placed by index;
    // their titled frames are added further down.
    for (int i = 0; i < 3; ++i) {
        auto* content = new QWidget;
        auto* inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(12);
        blocks.append(inner);
        contents.append(content);
    }
    QLabel* variables = plainLabel(QStringLiteral("Variables : {{lieu}}, {{decision}}, {{reference}}"), contents[2],
                                   "safety-contacts-variables");
    variables->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(variables, QStringLiteral("secondary"));
    // Added before the loop so that it stands above the template fields; the test button is added
    // after it and so ends the block.
    blocks[2]->addWidget(variables);

    for (const SafetyContactField& entry : safetyContactFields()) {
        const QString key = QString::fromLatin1(entry.key);
        const QString value = json::text(record, entry.key);
        QWidget* field = nullptr;
        if (entry.lines == 1) {
            auto* line = new QLineEdit(value);
            if (key == QLatin1String("incident_email"))
                line->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            field = line;
        } else {
            field = new SafetyGrowingText(value, entry.lines, nullptr);
        }
        field->setObjectName(QStringLiteral("safety-contact-") + key);
        field->setEnabled(_canManage);
        // Kept by settings key, which is how text() and the save find the field again.
        _fields.insert(key, field);
        blocks[entry.block]->addWidget(tiskrelInputDecoration(field, {.label = QString::fromUtf8(entry.label)}));
    }

    if (_canManage) {
        auto* test = new QPushButton(QStringLiteral("Envoyer un e-mail de test"), contents[2]);
        test->setObjectName(QStringLiteral("safety-contacts-test"));
        TiskrelTheme::setVariant(test, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(test, QStringLiteral("send"), 18, [](const TiskrelColors& c) { return c.primary; });
        onPressRun(test, this, [this](WriteHandle write) { return _testEmail(write); },
                   {.unknown = AfterUnknown::nothingToRead("a test message leaves nothing to read back"), .key = QStringLiteral("safety-test-email")});
        blocks[2]->addWidget(test, 0, Qt::AlignLeft);
    }

    layout->addWidget(new SafetyBlock(QStringLiteral("Contact"), contents[0], nullptr, QStringLiteral("person")));
    layout->addWidget(
        new SafetyBlock(QStringLiteral("Procédure en cas d’incident"), contents[1], nullptr, QStringLiteral("warning_amber")));
    layout->addWidget(new SafetyBlock(QStringLiteral("Modèles d’e-mail"), contents[2], nullptr, QStringLiteral("mail")));
    layout->addStretch(1);
    scroll->setWidget(new TiskrelWorkspace(column, 1240));
    setBody(scroll);
    _updateActions();
}

bool SafetyContactsPage::_isEdited() const { return TiskrelLeaveGuard::isEdited(this); }

// The settings keys of the form, in table order, collected once on first use. The pointers go to
// string literals, so they stay valid for the whole run.
const QList<const char*>& SafetyContactsPage::keys()
{
    static const QList<const char*> names = [] {
        QList<const char*> list;
        for (const SafetyContactField& field : safetyContactFields())
            list.append(field.key);
        return list;
    }();
    return names;
}

// The field's text as typed now, saved or not and not yet trimmed.
QString SafetyContactsPage::text(const QString& key) const { return safetyContactFieldText(_fields.value(key)); }

// Sets the save action, or clears the actions without the manage right. The key and the owner
// given here are what isSaving asks about.
void SafetyContactsPage::_updateActions()
{
    if (!_canManage) {
        setActions({});
        return;
    }
    setActions({{.key = QStringLiteral("safety-contacts-save"),
                 .icon = QStringLiteral("save"),
                 .label = QStringLiteral("Enregistrer"),
                 .press = PressWrite{[this](WriteHandle write) { return _save(write); }, AfterUnknown::nothingToRead("the contacts are written whole: sending them again sets the same")},
                 .pressOwner = this,
                 .filled = true}});
}

bool SafetyContactsPage::isSaving() const
{
    // Must use the same key as the save action; with another one this would not follow that press.
    return isPressRunning(this, QStringLiteral("safety-contacts-save"));
}

// Sends each field of the form, changed or not, then closes the page with true. An emptied field
// is sent as an empty string, so clearing a text is saved too.
QCoro::Task<void> SafetyContactsPage::_save(WriteHandle write)
{
    // Checked again here, so the rule doesn't rest only on the action being absent.
    if (!_canManage)
        co_return;
    // Lives until the coroutine ends, so it covers the write as well as the closing of the page.
    const TiskrelLeaveGuard::Writing writing(this);
    Json changes = Json::object();
    for (const char* key : keys())
        changes[key] = text(QString::fromLatin1(key)).trimmed().toStdString();
    const std::shared_ptr<SafetyService> service = _service;
    co_await guarded(this, settingsWritten(this, service->saveSettings(write, changes), QStringLiteral("Contacts et alertes enregistrés.")));
    // Reached only when the awaited write ends without an exception; otherwise the page stays open
    // with the typed texts.
    closePageWithResult(this, true);
}

// Sends a test message to the typed address. Nothing is saved by it, so an address can be tried
// before the form is.
QCoro::Task<void> SafetyContactsPage::_testEmail(WriteHandle write)
{
    // The address as typed now, saved or not.
    const QString address = text(QStringLiteral("incident_email")).trimmed();
    // The text is trimmed first, so an address of spaces alone counts as missing and no request is
    // sent.
    if (address.isEmpty()) {
        showSnackBar(this, QStringLiteral("Indiquez d’abord l’adresse qui reçoit les alertes."));
        co_return;
    }
    const std::shared_ptr<SafetyService> service = _service;
    co_await guarded(this, settingsWritten(this, service->testEmail(write, address),
                                           QStringLiteral("E-mail de test envoyé à ") + address + QStringLiteral(".")));
}
