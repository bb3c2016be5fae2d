/*
 * Shows the survey definitions of one section (trades, survey types, or rooms and equipment by
 * family) and lets the user add, edit and switch them on or off. The first show starts a load;
 * each load takes a new request number, and an answer is kept only while its number is still the
 * latest. The view is rebuilt from the loading flag, the error and the entries, in that order of
 * priority. The dialog checks its fields, makes a JSON body and saves it while still open, and the
 * row switch sends a body of its own; both end in the same write function, which picks the service
 * call by section. After a successful write the list is loaded again instead of being patched in
 * place.
 */
#include "devis/survey_definitions_page.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/tap_frame.h"
#include "devis/survey_settings_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The value is what the service receives and what the code compares; label names the segment at
// the top of the page and singular titles the dialog.
struct SurveyFamily {
    QString value;
    QString label;
    QString singular;
};

// The position in this list is also the segment's index on the page, and the first family is the
// fallback for the dialog title, so the order has meaning.
const QList<SurveyFamily>& surveyFamilies()
{
    static const QList<SurveyFamily> families{
        {QStringLiteral("room_type"), QStringLiteral("Pièces"), QStringLiteral("Pièce")},
        {QStringLiteral("equipment_type"), QStringLiteral("Équipements"), QStringLiteral("Équipement")},
        {QStringLiteral("system"), QStringLiteral("Systèmes"), QStringLiteral("Système")},
    };
    return families;
}

// The order is shared by index with the dialog's labels (Pose, Configuration, Test), the fields it
// creates and the words in the row subtitle. Index 0 is installation_minutes, shown as "Pose
// (min)" and "pose". Reordering one without the others would put minutes under the wrong name.
const char* const kSurveyMinutes[] = {"installation_minutes", "configuration_minutes", "testing_minutes"};

QString surveySectionIcon(SurveyDefinitionSection section)
{
    // There is no default case, so a compiler that warns about unhandled enum values points at
    // this switch when a section is added.
    switch (section) {
    case SurveyDefinitionSection::trades:
        return QStringLiteral("construction");
    case SurveyDefinitionSection::types:
        return QStringLiteral("list");
    case SurveyDefinitionSection::references:
        break;
    }
    return QStringLiteral("meeting_room");
}

// Adding the control and the error to the column makes them children of the box, whatever parent
// they were created with. A null error leaves that row out.
QWidget* surveyLabelled(const QString& label, QWidget* control, QLabel* error, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(survey_settings::text(label, box));
    column->addWidget(control);
    if (error)
        column->addWidget(error);
    return box;
}

// Created hidden; _submit decides at each press whether it is shown.
QLabel* surveyRequired(const QString& key, QWidget* parent)
{
    QLabel* label = survey_settings::text(QStringLiteral("Obligatoire"), parent);
    label->setObjectName(key);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    label->hide();
    return label;
}

} // namespace

QString surveyLocalized(const Json& value, const QString& fallback)
{
    if (value.is_object()) {
        const Json& french = json::at(value, "fr");
        // "fr" wins whenever it is not null, even when it is empty: {"fr": "", "en": "Room"} gives
        // the fallback and not "Room", while {"en": "Room"} gives "Room". An empty object has no
        // first member, so the null is kept and the fallback is used.
        const Json& chosen = !french.is_null() ? french : (value.empty() ? french : value.begin().value());
        const QString text = json::textOf(chosen);
        return text.isEmpty() ? fallback : text;
    }
    const QString text = json::textOf(value);
    return text.isEmpty() ? fallback : text;
}

// ---------------------------------------------------------------- dialog

_DefinitionDialog::_DefinitionDialog(std::optional<Json> entry, std::optional<QList<Json>> trades, std::optional<QList<Json>> categories,
                                     QWidget* parent)
    : QWidget(parent), _entry(std::move(entry)), _trades(std::move(trades)), _categories(std::move(categories))
{
    setObjectName(QStringLiteral("survey-definition-dialog"));
    const Json given = _entry.value_or(Json::object());
    // The whole configuration is kept, not just the members that have a field, so that the others
    // are sent back unchanged when the entry is saved.
    _configurationCopy = json::objectAt(given, "configuration");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _name = new QLineEdit(surveyLocalized(json::at(given, "name")), this);
    _name->setObjectName(QStringLiteral("survey-definition-name"));
    _nameError = surveyRequired(QStringLiteral("survey-definition-name-error"), this);
    column->addWidget(surveyLabelled(QStringLiteral("Nom"), _name, _nameError, this));

    _key = new QLineEdit(json::text(given, "key"), this);
    _key->setObjectName(QStringLiteral("survey-definition-key"));
    _key->setPlaceholderText(QStringLiteral("Code du métier"));
    // The key of an existing entry is the backend's: shown, never sent.
    _key->setEnabled(!_entry);
    TiskrelTheme::keepFresh(_key, [field = _key] {
        field->setStyleSheet(QStringLiteral("QLineEdit:disabled { color: %1; }").arg(TiskrelTheme::colors(field).hint.name()));
    });
    _keyError = surveyRequired(QStringLiteral("survey-definition-key-error"), this);
    column->addWidget(surveyLabelled(QStringLiteral("Clé"), _key, _keyError, this));

    if (_trades) {
        const Json& tradeId = json::at(given, "survey_trade_id");
        if (!tradeId.is_null())
            _tradeId = json::textOf(tradeId);
        _trade = new QComboBox(this);
        _trade->setObjectName(QStringLiteral("survey-definition-trade"));
        _trade->addItem(QStringLiteral("Sans métier"));
        for (const Json& trade : std::as_const(*_trades))
            _trade->addItem(surveyLocalized(json::at(trade, "name")), json::text(trade, "id"));
        // A stored trade missing from the list shows as "Sans métier", yet _tradeId keeps it. The
        // signal is connected only after the index is set, so the stored id is sent again unless
        // the user picks another row.
        const int shown = _tradeId ? _trade->findData(*_tradeId) : -1;
        _trade->setCurrentIndex(shown < 0 ? 0 : shown);
        connect(_trade, &QComboBox::currentIndexChanged, this, [this](int index) {
            // The first row was added without data, so its QVariant is invalid and means no trade.
            // The other rows carry an id.
            const QVariant id = _trade->itemData(index);
            _tradeId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        });
        column->addWidget(surveyLabelled(QStringLiteral("Métier"), _trade, nullptr, this));
    }

    if (_categories) {
        const Json& categoryId = json::at(_configurationCopy, "produits_category_id");
        // The id keeps its stored JSON type as long as the user picks nothing: a number 12 is sent
        // back as the number 12. An id picked from the list is stored as text.
        if (!categoryId.is_null())
            _categoryId = categoryId;
        _category = new QComboBox(this);
        _category->setObjectName(QStringLiteral("survey-definition-category"));
        _category->addItem(QStringLiteral("Aucune"));
        for (const Json& category : std::as_const(*_categories)) {
            const QString id = json::text(category, "id");
            const QString name = json::text(category, "name");
            // A category without a name is listed by its id, so its row is not blank.
            _category->addItem(name.isEmpty() ? id : name, id);
        }
        // As with the trade, a category that is not listed shows the first row while _categoryId
        // still holds it. This also covers the empty list given when the categories could not be
        // read.
        const int shown = _categoryId ? _category->findData(json::textOf(*_categoryId)) : -1;
        _category->setCurrentIndex(shown < 0 ? 0 : shown);
        connect(_category, &QComboBox::currentIndexChanged, this, [this](int index) {
            const QVariant id = _category->itemData(index);
            _categoryId = id.isValid() ? std::optional<Json>(Json(json::str(id.toString()))) : std::nullopt;
        });
        column->addWidget(surveyLabelled(QStringLiteral("Catégorie Produits"), _category, nullptr, this));

        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        const QStringList labels{QStringLiteral("Pose (min)"), QStringLiteral("Configuration (min)"), QStringLiteral("Test (min)")};
        for (int index = 0; index < 3; ++index) {
            auto* field = new QLineEdit(json::textOf(json::at(_configurationCopy, kSurveyMinutes[index])), this);
            field->setObjectName(QStringLiteral("survey-definition-") + QString::fromLatin1(kSurveyMinutes[index]));
            // This is a hint for on-screen keyboards and blocks no key on a real one; _minutes
            // decides later what counts as a number.
            field->setInputMethodHints(Qt::ImhDigitsOnly);
            _minuteFields.append(field);
            row->addWidget(surveyLabelled(labels[index], field, nullptr, this), 1);
        }
        column->addLayout(row);
    }
}

const QStringList& _DefinitionDialog::minutesKeys()
{
    static const QStringList keys{QString::fromLatin1(kSurveyMinutes[0]), QString::fromLatin1(kSurveyMinutes[1]),
                                  QString::fromLatin1(kSurveyMinutes[2])};
    return keys;
}

// Spaces around the number are dropped, so " 45 " gives 45. An empty text, "1,5" or a number too
// large for 64 bits gives nothing, whereas "0" gives 0 and is kept as a value.
std::optional<qint64> _DefinitionDialog::_minutes(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Starts from the stored members, overwrites the category and the three durations, then drops the
// nulls. With {"installation_minutes": 30, "color": "red"}, no category and the texts "", "15",
// "", the result is {"color": "red", "configuration_minutes": 15}: clearing a field removes its
// member.
Json _DefinitionDialog::_configuration(Json configuration, std::optional<Json> category, const QStringList& minutes)
{
    if (!configuration.is_object())
        configuration = Json::object();
    configuration["produits_category_id"] = category ? *category : Json(nullptr);
    for (int index = 0; index < 3; ++index) {
        // QStringList::value gives an empty text past the end of the list, so a list shorter than
        // three reads as empty fields.
        const std::optional<qint64> value = _minutes(minutes.value(index));
        configuration[kSurveyMinutes[index]] = value ? Json(*value) : Json(nullptr);
    }
    Json kept = Json::object();
    // Only null members of the top level are dropped, including those that were stored as null.
    // Nulls nested deeper stay.
    for (auto it = configuration.begin(); it != configuration.end(); ++it)
        if (!it.value().is_null())
            kept[it.key()] = it.value();
    return kept;
}

// Returns the body to send, or nothing after showing which required field is empty. The key is
// required for a new entry only, since it cannot be edited afterwards.
std::optional<Json> _DefinitionDialog::_submit()
{
    const QString name = _name->text().trimmed();
    const QString key = _key->text().trimmed();
    // Both errors are set at each press, so one that has been corrected disappears even if the
    // other remains.
    _nameError->setVisible(name.isEmpty());
    _keyError->setVisible(!_entry && key.isEmpty());
    if (name.isEmpty() || (!_entry && key.isEmpty())) {
        // A shown error makes the content taller, so the dialog is laid out again once the labels
        // have their new state.
        if (FocusRoute* route = FocusRoute::of(this))
            QTimer::singleShot(0, route, [route] { route->relayout(); });
        return std::nullopt;
    }
    Json body = Json::object();
    // As typed, trimmed: the backend judges it.
    if (!_entry)
        body["key"] = json::str(key);
    Json french = Json::object();
    french["fr"] = json::str(name);
    body["name"] = std::move(french);
    // Three cases: no member when the dialog has no trade field, null for "Sans métier", and the
    // id as text otherwise. The entry carries this id as "survey_trade_id", while the body sends
    // it as "survey_trade_uuid".
    if (_trades)
        body["survey_trade_uuid"] = _tradeId ? Json(json::str(*_tradeId)) : Json(nullptr);
    if (_categories) {
        QStringList minutes;
        for (QLineEdit* field : std::as_const(_minuteFields))
            minutes.append(field->text());
        // The stored configuration is passed by value and not altered, so a second press after a
        // failed save starts again from the same base.
        body["configuration"] = _configuration(_configurationCopy, _categoryId, minutes);
    }
    return body;
}

// Completes with the saved body, or with nothing when the dialog is closed without saving; the
// caller uses this to decide whether to reload. The save step runs inside the dialog, so the typed
// text is still there while it is under way.
QCoro::Task<std::optional<Json>> _DefinitionDialog::open(QWidget* context, QString title, std::optional<Json> entry,
                                                         std::optional<QList<Json>> trades, std::optional<QList<Json>> categories,
                                                         WriteStep<QCoro::Task<void>(Json)> save)
{
    FocusRoute::Builder builder = [title, entry, trades, categories, save](FocusRoute* route) -> QWidget* {
        auto* content = new _DefinitionDialog(entry, trades, categories);
        auto* cancel = survey_settings::button(QStringLiteral("Annuler"), {}, QStringLiteral("survey-definition-cancel"), QStringLiteral("text"), nullptr);
        auto* confirm = survey_settings::button(QStringLiteral("Enregistrer"), {}, QStringLiteral("survey-definition-save"), QStringLiteral("filled"), nullptr);
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        QObject::connect(confirm, &QPushButton::clicked, content, [content, save] {
            const std::optional<Json> body = content->_submit();
            if (!body)
                return;
            // The body is copied into the write step, so typing during the save does not change
            // what is sent.
            WriteStep<QCoro::Task<void>()> write = [save, sent = *body](WriteHandle handle) { return save(handle, sent); };
            launch(content, dialogSaveThenClose(content, *body, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a definition has no key to look it up by; the list reads again once the dialog closes")}));
        });
        auto* dialog = new FocusDialog(title, new SettingsAppearance(content), {cancel, confirm});
        dialog->setMaxWidth(kWidth + 2 * FocusDialog::kPadding);
        // The focus is set on the next turn of the event loop, once the dialog has been built
        // round the content. The name looked up here must be the one the constructor gives the
        // field.
        QTimer::singleShot(0, content, [content] { content->findChild<QLineEdit*>(QStringLiteral("survey-definition-name"))->setFocus(); });
        return dialog;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

// ---------------------------------------------------------------- page

SurveyDefinitionsPage::SurveyDefinitionsPage(SurveyDefinitionSection section, QWidget* parent) : QWidget(parent), _section(section)
{
    setObjectName(QStringLiteral("survey-definitions-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* panel = survey_settings::card(QStringLiteral("survey-definitions-panel"), this);
    // The cast is unchecked: it relies on the card having a vertical box layout.
    auto* column = static_cast<QVBoxLayout*>(panel->layout());

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new TiskrelIconLabel(surveySectionIcon(section), 22, [](const TiskrelColors& c) { return c.primary; }, panel));
    header->addWidget(survey_settings::text(_title(section), panel, true), 1);
    _add = survey_settings::button(QStringLiteral("Ajouter"), QStringLiteral("add"), QStringLiteral("survey-definitions-add"),
                                   QStringLiteral("filled"), panel);
    connect(_add, &QPushButton::clicked, this, [this] { launch(this, _edit(std::nullopt)); });
    header->addWidget(_add);
    column->addLayout(header);

    // Only this section has families. Segments are created in the order of surveyFamilies(), so
    // the index handed back picks the family directly. Segment 0 is selected at the start, so
    // _family has to start as the first family.
    if (section == SurveyDefinitionSection::references) {
        QList<ProductSegments::Segment> segments;
        for (const SurveyFamily& family : surveyFamilies())
            segments.append({family.label, QStringLiteral("survey-family-") + family.value});
        _segments = new ProductSegments(segments, 0, [this](int index) { _chooseFamily(surveyFamilies()[index].value); }, panel);
        column->addWidget(_segments, 0, Qt::AlignLeft);
    }
    auto* divider = new QFrame(panel);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    column->addWidget(divider);

    auto* stackHolder = new QWidget(panel);
    _stack = new QStackedLayout(stackHolder);
    _stack->setContentsMargins(0, 0, 0, 0);
    _progress = survey_settings::progress(stackHolder);
    _progress->setObjectName(QStringLiteral("survey-definitions-loading"));
    // The progress page stays in the stack for the life of the page; _redraw adds and removes only
    // the content page beside it.
    _stack->addWidget(_progress);
    column->addWidget(stackHolder, 1);
    outer->addWidget(panel, 1);

    // F5 in place of a pull at the top of the list.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { launch(this, _load()); });
    _redraw();
}

QString SurveyDefinitionsPage::_title(SurveyDefinitionSection section)
{
    switch (section) {
    case SurveyDefinitionSection::trades:
        return QStringLiteral("Métiers");
    case SurveyDefinitionSection::types:
        return QStringLiteral("Types de relevé");
    case SurveyDefinitionSection::references:
        break;
    }
    return QStringLiteral("Pièces et équipements");
}

QString SurveyDefinitionsPage::_dialogTitle(SurveyDefinitionSection section, const QString& family)
{
    switch (section) {
    case SurveyDefinitionSection::trades:
        return QStringLiteral("Métier");
    case SurveyDefinitionSection::types:
        return QStringLiteral("Type de relevé");
    case SurveyDefinitionSection::references:
        break;
    }
    // A family that is not in the list takes the singular of the first one, so the dialog always
    // has a title.
    for (const SurveyFamily& known : surveyFamilies())
        if (known.value == family)
            return known.singular;
    return surveyFamilies().front().singular;
}

// Trades and types can always be edited. A room or equipment entry can be only when it has a
// company_id; without one it is common, and its row is disabled and marked "Commun".
bool SurveyDefinitionsPage::_editable(SurveyDefinitionSection section, const Json& entry)
{
    return section != SurveyDefinitionSection::references || !json::at(entry, "company_id").is_null();
}

// An entry is inactive only when "active" is false or the number 0. A missing or null member, or
// one of another type, counts as active.
bool SurveyDefinitionsPage::_active(const Json& entry)
{
    const Json& active = json::at(entry, "active");
    if (active.is_boolean())
        return active.get<bool>();
    return !(active.is_number() && active.get<double>() == 0.0);
}

// Joins the parts that exist. An equipment entry with the key "cam", a company, 30 minutes of
// installation, no configuration time and 5 minutes of test gives "cam · pose 30 min · test 5
// min".
QString SurveyDefinitionsPage::_subtitle(SurveyDefinitionSection section, const QString& family, const Json& entry)
{
    QStringList parts{json::text(entry, "key")};
    if (section == SurveyDefinitionSection::types)
        parts.append(surveyLocalized(json::at(json::at(entry, "trade"), "name"), QStringLiteral("Sans métier")));
    if (section == SurveyDefinitionSection::references && family == u"equipment_type") {
        const Json& configuration = json::at(entry, "configuration");
        const char* const words[] = {"pose", "configuration", "test"};
        for (int index = 0; index < 3; ++index)
            if (const Json& minutes = json::at(configuration, kSurveyMinutes[index]); !minutes.is_null())
                parts.append(QString::fromLatin1(words[index]) + u' ' + json::textOf(minutes) + QStringLiteral(" min"));
    }
    if (!_editable(section, entry))
        parts.append(QStringLiteral("Commun"));
    // Empty parts, such as a missing key, are removed before joining, so that no separator stands
    // alone.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// The client is created on first use and kept. The coroutines take their own copy of it before
// they wait.
DevisService& SurveyDefinitionsPage::_devis()
{
    if (!_devisClient)
        _devisClient.emplace();
    return *_devisClient;
}

ProductsService& SurveyDefinitionsPage::_productsService()
{
    if (!_productsClient)
        _productsClient.emplace();
    return *_productsClient;
}

void SurveyDefinitionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events also come when the page is shown again, so the flag limits the automatic load to
    // the first one. Later visits keep the list as it was.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

QCoro::Task<void> SurveyDefinitionsPage::_load()
{
    // The number tells loads apart. If load 1 is still waiting when another family starts load 2,
    // load 1 finds 1 against 2 when it returns and leaves without touching the page, which stays
    // in its loading state until load 2 ends.
    const int request = ++_request;
    _loading = true;
    _error.reset();
    _redraw();
    const DevisService service = _devis();
    const SurveyDefinitionSection section = _section;
    // Copied because _chooseFamily can change _family while this load is waiting.
    const QString family = _family;
    try {
        QList<Json> entries;
        std::optional<QList<Json>> trades;
        switch (section) {
        case SurveyDefinitionSection::references:
            entries = co_await guarded(this, service.surveyReferences(family));
            break;
        case SurveyDefinitionSection::types:
            entries = co_await guarded(this, service.surveyTypes());
            // The trades fill the dialog's list. They are held in a local until both reads have
            // succeeded, so a failure of the second leaves the entries and the trades as they
            // were.
            trades = co_await guarded(this, service.surveyTrades());
            break;
        case SurveyDefinitionSection::trades:
            entries = co_await guarded(this, service.surveyTrades());
            break;
        }
        // A later load started meanwhile: its answers are the ones to show.
        if (request != _request)
            co_return;
        _entries = std::move(entries);
        if (trades)
            _trades = std::move(*trades);
        _loading = false;
    } catch (const Cancelled&) {
        // Cancellation is passed on before the catch-all below, which would otherwise present it
        // on the page as a failed load.
        throw;
    } catch (...) {
        // The failure of an overtaken load is dropped like its answer, so it cannot cover the
        // newer list with an error.
        if (request != _request)
            co_return;
        _loading = false;
        _error = survey_settings::message(std::current_exception());
    }
    _redraw();
}

void SurveyDefinitionsPage::_chooseFamily(const QString& family)
{
    // Choosing the family already shown does nothing. Since _family is set before the segments are
    // updated, a callback from the control during that update would also stop here.
    if (_section != SurveyDefinitionSection::references || family == _family)
        return;
    _family = family;
    for (int index = 0; index < surveyFamilies().size(); ++index)
        if (surveyFamilies()[index].value == family && _segments)
            _segments->setSelectedIndex(index);
    launch(this, _load());
}

void SurveyDefinitionsPage::_redraw()
{
    // Adding waits for the load to end, because the types dialog is built from the trades that the
    // load brings.
    _add->setEnabled(!_loading);
    if (_content) {
        _stack->removeWidget(_content);
        _content->hide();
        // Deletion is deferred because this can run inside a signal of a widget in the old
        // content: a click on the retry button starts a load, which redraws at once.
        _content->deleteLater();
        _content = nullptr;
    }
    if (_loading) {
        _stack->setCurrentWidget(_progress);
        return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    if (_error) {
        // The error message is itself the text of the retry button, so no separate label is shown.
        auto* retry = survey_settings::button(*_error, QStringLiteral("refresh"), QStringLiteral("survey-definitions-retry"),
                                              QStringLiteral("outlined"), content);
        connect(retry, &QPushButton::clicked, this, [this] { launch(this, _load()); });
        column->addStretch();
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch();
    } else if (_entries.isEmpty()) {
        QLabel* none = survey_settings::text(QStringLiteral("Aucun élément."), content);
        none->setObjectName(QStringLiteral("survey-definitions-empty"));
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
        column->addStretch();
    } else {
        auto* scroll = new QScrollArea(content);
        scroll->setObjectName(QStringLiteral("survey-definitions-list"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(scroll);
        auto* rows = new QVBoxLayout(inner);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const Json& entry : std::as_const(_entries))
            rows->addWidget(_tile(entry, inner));
        // The stretch takes the spare height, so a few rows stay together at the top instead of
        // spreading over the page.
        rows->addStretch();
        scroll->setWidget(inner);
        column->addWidget(scroll, 1);
    }
    _content = content;
    _stack->addWidget(content);
    _stack->setCurrentWidget(content);
}

// Builds one row: a title, an optional subtitle and, for an editable entry, a switch. Pressing the
// row opens the dialog and the switch changes "active" without it.
QWidget* SurveyDefinitionsPage::_tile(const Json& entry, QWidget* parent)
{
    const bool editable = _editable(_section, entry);
    const bool active = _active(entry);
    std::function<void()> onTap;
    if (editable)
        onTap = [this, entry] { launch(this, _edit(entry)); };
    auto* tile = new TapFrame(std::move(onTap), parent);
    tile->setObjectName(QStringLiteral("survey-definition-row"));
    TiskrelTheme::keepFresh(tile, [tile] {
        const TiskrelColors& c = TiskrelTheme::colors(tile);
        tile->setStyleSheet(QStringLiteral("QFrame#survey-definition-row { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(c.surfaceContainerLowest.name(), c.cardOutline().name(QColor::HexArgb)));
    });
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = survey_settings::text(surveyLocalized(json::at(entry, "name"), json::text(entry, "key")), tile, true);
    title->setObjectName(QStringLiteral("survey-definition-title"));
    // The labels let the mouse through, so a press on the text reaches the frame and opens the
    // entry.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inactive, or common (a disabled row): the title greyed either way, as
    // the shell's style sheets draw labels past the disabled palette.
    if (!active || !editable)
        TiskrelTheme::setTextRole(title, QStringLiteral("hint"));
    texts->addWidget(title);
    const QString subtitle = _subtitle(_section, _family, entry);
    if (!subtitle.isEmpty()) {
        QLabel* sub = survey_settings::text(subtitle, tile);
        sub->setObjectName(QStringLiteral("survey-definition-subtitle"));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    if (editable) {
        auto* toggle = new SettingsSwitch(active, tile);
        toggle->setObjectName(QStringLiteral("survey-definition-switch"));
        // The kit's press, one per entry: held until the write and the reload
        // after it end, so a second flip sends nothing; a flip whose answer
        // never came reads the list again, which shows the state recorded.
        const PressOptions options{.unknown = AfterUnknown::reload([this] { return _load(); }),
                                   .key = QStringLiteral("survey-definition-") + json::text(entry, "id")};
        // clicked is used and not toggled: setChecked does not emit clicked, so moving the switch
        // back in the handler does not start another write.
        connect(toggle, &QAbstractButton::clicked, this, [this, toggle, entry, options](bool on) {
            // The switch moves when the reload brings the new state.
            toggle->setChecked(!on);
            runPress(toggle, this, [this, entry, on](WriteHandle write) { return _toggle(write, entry, on); }, options);
        });
        line->addWidget(toggle);
    } else {
        tile->setEnabled(false);
    }
    return tile;
}

// Sends "active" alone, so the other members are not part of the write. The entry's id makes it a
// change to an existing definition.
QCoro::Task<void> SurveyDefinitionsPage::_toggle(WriteHandle write, Json entry, bool on)
{
    Json body = Json::object();
    body["active"] = on;
    co_await _save(write, json::text(entry, "id"), std::move(body));
}

QCoro::Task<QList<Json>> SurveyDefinitionsPage::_productCategories()
{
    // The categories are read once for the life of the page, and later dialogs reuse the list,
    // even an empty one that was read successfully.
    if (_categories)
        co_return *_categories;
    const ProductsService products = _productsService();
    try {
        QList<Json> categories = co_await guarded(this, products.catalogEntities(QStringLiteral("categories"), true));
        _categories = categories;
        co_return categories;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Nothing kept: the next dialog asks again.
        co_return QList<Json>();
    }
}

// Handles both adding and editing: without an entry there is no id, and the write creates a
// definition. The lists the dialog needs are gathered first, because its fields are built once, in
// its constructor.
QCoro::Task<void> SurveyDefinitionsPage::_edit(std::optional<Json> entry)
{
    const bool equipment = _section == SurveyDefinitionSection::references && _family == u"equipment_type";
    // Left unset for the other kinds of entry, which makes the dialog omit the category and the
    // three durations.
    std::optional<QList<Json>> categories;
    if (equipment)
        categories = co_await guarded(this, _productCategories());
    std::optional<QList<Json>> trades;
    if (_section == SurveyDefinitionSection::types)
        trades = _trades;
    const QString title = _dialogTitle(_section, _family);
    const std::optional<QString> id = entry ? std::optional<QString>(json::text(*entry, "id")) : std::nullopt;
    const DevisService service = _devis();
    const SurveyDefinitionSection section = _section;
    const QString family = _family;
    // The save step holds copies of everything it needs and does not capture the page.
    WriteStep<QCoro::Task<void>(Json)> save = [service, section, family, id](WriteHandle write, Json body) {
        return _write(write, service, section, family, id, std::move(body));
    };
    const std::optional<Json> body = co_await guarded(this, _DefinitionDialog::open(this, title, entry, trades, categories, std::move(save)));
    // By the time a body comes back it has been saved, so the list is read again. A closed dialog
    // gives none and leaves the list alone.
    if (body)
        co_await _load();
}

// The one place where a definition is written, shared by the dialog and the row switch. The
// answers of the service are ignored, since the callers load the list again.
QCoro::Task<void> SurveyDefinitionsPage::_write(WriteHandle write, DevisService service, SurveyDefinitionSection section, QString family,
                                                std::optional<QString> id, Json body)
{
    Json sent = body;
    if (section == SurveyDefinitionSection::references) {
        sent = Json::object();
        // The family goes out only with a new entry: adding equipment sends "family":
        // "equipment_type" beside the dialog's members, while a change to an existing one sends
        // the body's members alone.
        if (!id)
            sent["family"] = json::str(family);
        for (auto it = body.begin(); it != body.end(); ++it)
            sent[it.key()] = it.value();
    }
    switch (section) {
    case SurveyDefinitionSection::references:
        (void)co_await service.saveSurveyReference(write, id, sent);
        break;
    case SurveyDefinitionSection::types:
        (void)co_await service.saveSurveyType(write, id, sent);
        break;
    case SurveyDefinitionSection::trades:
        (void)co_await service.saveSurveyTrade(write, id, sent);
        break;
    }
}

// Writes the change for the row switch, then reloads. Failures are sorted into two kinds: a
// definite one is shown here and ends the step normally, while one with an unknown outcome is
// thrown on to the press that started it.
QCoro::Task<void> SurveyDefinitionsPage::_save(WriteHandle write, std::optional<QString> id, Json body)
{
    // The window is taken first: a failure is told even when the section
    // has been left meanwhile.
    const QPointer<QWidget> window = this->window();
    // The page can be destroyed while the write is waiting, so it is tested through this pointer
    // before the reload. The write itself goes on with its own copies.
    const QPointer<SurveyDefinitionsPage> self(this);
    std::exception_ptr failure;
    try {
        co_await _write(write, _devis(), _section, _family, id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    // Without an answer the change may stand: the press tells it and reads
    // the list again before the switch is offered again.
    if (failure && isOutcomeUnknown(failure))
        std::rethrow_exception(failure);
    if (failure) {
        if (window)
            showSnackBar(window, survey_settings::message(failure));
        // No reload is needed here: the row switch was already set back to its earlier state when
        // it was pressed.
        co_return;
    }
    // The reload is awaited and not launched apart, so the press counts as running until the list
    // shows the new state.
    if (self)
        co_await self->_load();
}
