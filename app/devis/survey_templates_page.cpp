/*
 * Lists the survey templates and opens the editor on one of them, next to the small text and
 * dialog helpers for templates. The page loads on its first show, on F5, on retry and after a
 * saved edit; each path goes through _load, which fetches types and templates together and then
 * has _redraw swap the visible widget. The members _loading, _error and the two lists decide what
 * _redraw shows, so they must be set before it is called. A request number keeps an outdated
 * answer from overwriting a newer one.
 */
#include "devis/survey_templates_page.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "devis/survey_model_editor.h"
#include "devis/survey_settings_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace survey_templates {

// Separators are written only in front of a later kept character, which is why none can lead or
// trail. Accented letters are not folded to plain ones but count as a gap: " Été n° 2 " becomes
// "t_n_2".
QString _slug(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    QString key;
    bool gap = false;
    for (const QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            if (gap && !key.isEmpty())
                key += u'_';
            gap = false;
            key += c;
        } else {
            gap = true;
        }
    }
    return key;
}

QString _localized(const Json& value, const QString& fallback)
{
    // A null entry counts as absent and the next language is tried; the first one that is not null
    // wins even if its text is empty. An object with none of the three gives the fallback.
    if (value.is_object()) {
        for (const char* language : {"fr", "en", "nl"})
            if (const Json& entry = json::at(value, language); !entry.is_null())
                return json::textOf(entry);
        return fallback;
    }
    const QString text = json::textOf(value);
    return text.isEmpty() ? fallback : text;
}

QString _statusLabel(const QString& status)
{
    return status == u"published" ? QStringLiteral("Publié") : QStringLiteral("Brouillon");
}

const QList<QuestionType>& questionTypes()
{
    // Built once and kept for the whole run, so the returned reference stays valid. The first
    // entry doubles as the default label in _questionTypeLabel, so "text" has to stay in front.
    static const QList<QuestionType> types{
        {QStringLiteral("text"), QStringLiteral("Texte libre")},
        {QStringLiteral("number"), QStringLiteral("Nombre")},
        {QStringLiteral("boolean"), QStringLiteral("Oui / non")},
        {QStringLiteral("select"), QStringLiteral("Choix unique")},
        {QStringLiteral("multiselect"), QStringLiteral("Choix multiples")},
        {QStringLiteral("date"), QStringLiteral("Date")},
        {QStringLiteral("photo"), QStringLiteral("Photo")},
        {QStringLiteral("room_items"), QStringLiteral("Pièces et équipements (générique)")},
        {QStringLiteral("room_issues"), QStringLiteral("Pièces et anomalies constatées")},
    };
    return types;
}

QString _questionTypeLabel(const QString& type)
{
    for (const QuestionType& known : survey_templates::questionTypes())
        if (known.value == type)
            return known.label;
    return survey_templates::questionTypes().front().label;
}

bool _flag(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Both 1 and 1.0 pass; 2, null or the string "true" give false.
    return value.is_number() && value.get<double>() == 1.0;
}

QCoro::Task<std::optional<QString>> _textDialog(QWidget* context, QString initial, QString title)
{
    // The texts are captured by value because the builder is moved away and must own what it
    // reads.
    FocusRoute::Builder builder = [initial, title](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(survey_settings::text(QStringLiteral("Nom"), body));
        auto* field = new QLineEdit(initial, body);
        field->setObjectName(QStringLiteral("survey-text-field"));
        column->addWidget(field);
        // Both buttons are made without a parent since they are handed to the dialog as its
        // actions below.
        auto* cancel = survey_settings::button(QStringLiteral("Annuler"), {}, QStringLiteral("survey-text-cancel"), QStringLiteral("text"), nullptr);
        auto* apply = survey_settings::button(QStringLiteral("Appliquer"), {}, QStringLiteral("survey-text-apply"), QStringLiteral("filled"), nullptr);
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        // closeWith carries the text as the result, whereas the plain close of the cancel button
        // carries none; that difference lets a caller tell an empty name from a dismissal.
        QObject::connect(apply, &QPushButton::clicked, route, [route, field] { route->closeWith(field->text().trimmed()); });
        // Enter goes through the apply button's click, so there is a single path for returning the
        // text.
        QObject::connect(field, &QLineEdit::returnPressed, apply, &QPushButton::click);
        auto* dialog = new FocusDialog(title, new SettingsAppearance(body), {cancel, apply});
        // Focus is requested on the next turn of the event loop, after the dialog has been built
        // and returned. Naming the field as context drops the call if the field is destroyed
        // first.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return dialog;
    };
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}

} // namespace survey_templates

namespace {

// Both tasks run at once; the first failure is raised once both have ended,
// so neither is left running unawaited.
QCoro::Task<std::pair<QList<Json>, QList<Json>>> releveBoth(QCoro::Task<QList<Json>> first, QCoro::Task<QList<Json>> second)
{
    std::pair<QList<Json>, QList<Json>> lists;
    // The exception is held here so that the second task is still awaited after the first has
    // failed. When both fail, the first one's exception is kept and the second's is dropped.
    std::exception_ptr failure;
    try {
        lists.first = co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        lists.second = co_await std::move(second);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return lists;
}

} // namespace

ReleveSettingsPage::ReleveSettingsPage(QWidget* parent) : QWidget(parent)
{
    // Only the waiting bar is put in the stack here; the failure and content widgets are made by
    // _redraw when needed, and nothing is fetched until the page is shown.
    setObjectName(QStringLiteral("releve-settings-page"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _progress = survey_settings::progress(this);
    _progress->setObjectName(QStringLiteral("releve-settings-loading"));
    _stack->addWidget(_progress);
    // F5 in place of a pull at the top of the list.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // The shortcut's context limits F5 to when the focus is in this page or one of its children.
    connect(refresh, &QShortcut::activated, this, [this] { launch(this, _load()); });
}

void ReleveSettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again each time the page reappears; the flag keeps those from reloading the
    // list.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

QCoro::Task<void> ReleveSettingsPage::_load()
{
    // Taking a number makes earlier loads outdated. If F5 starts load 2 while load 1 waits, load 1
    // comes back, finds 1 != 2 and leaves without touching the lists or _loading, so the bar stays
    // until load 2 ends.
    const int request = ++_request;
    _loading = true;
    _error.reset();
    _redraw();
    const DevisService service = _service;
    try {
        // Both asked before either is awaited.
        QCoro::Task<QList<Json>> types = service.surveyTypes();
        QCoro::Task<QList<Json>> templates = service.surveyTemplates();
        auto [typeList, templateList] = co_await guarded(this, releveBoth(std::move(types), std::move(templates)));
        if (request != _request)
            co_return;
        _types = std::move(typeList);
        _templates = std::move(templateList);
        _loading = false;
    } catch (const Cancelled&) {
        // A cancellation is passed on before the general handler, so it is not shown as an error
        // and no member is touched.
        throw;
    } catch (...) {
        // An outdated load's failure is ignored just like its answer.
        if (request != _request)
            co_return;
        _loading = false;
        // The lists keep their previous contents; _redraw shows the error in their place because
        // it tests _error first.
        _error = survey_settings::message(std::current_exception());
    }
    _redraw();
}

void ReleveSettingsPage::_redraw()
{
    for (QWidget* old : {_failure, _content})
        if (old) {
            _stack->removeWidget(old);
            old->hide();
            // Deletion is deferred because the retry button's own click can lead here through
            // _load, and that button is inside the widget being removed.
            old->deleteLater();
        }
    // The loop worked on copies of the pointers. Without this reset the next call would handle
    // widgets already deleted.
    _failure = nullptr;
    _content = nullptr;
    if (_loading) {
        // The waiting bar is kept for the page's lifetime and only raised again.
        _stack->setCurrentWidget(_progress);
        return;
    }
    if (_error) {
        _failure = new QWidget(this);
        auto* column = new QVBoxLayout(_failure);
        auto* retry = survey_settings::button(*_error, QStringLiteral("refresh"), QStringLiteral("releve-settings-retry"),
                                              QStringLiteral("outlined"), _failure);
        connect(retry, &QPushButton::clicked, this, [this] { launch(this, _load()); });
        column->addStretch();
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch();
        _stack->addWidget(_failure);
        _stack->setCurrentWidget(_failure);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("releve-settings-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("releve-settings-inner"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_card());
    column->addStretch();
    scroll->setWidget(inner);
    _content = scroll;
    _stack->addWidget(_content);
    _stack->setCurrentWidget(_content);
}

QWidget* ReleveSettingsPage::_card()
{
    QWidget* card = survey_settings::card(QStringLiteral("releve-templates-card"), nullptr);
    // The cast relies on survey_settings::card installing a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(survey_settings::text(QStringLiteral("Modèles de relevés"), card, true));
    QLabel* line = survey_settings::text(QStringLiteral("Les écrans et questions utilisés sur le terrain."), card);
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    titles->addWidget(line);
    header->addLayout(titles, 1);
    auto* add = survey_settings::button(QStringLiteral("Nouveau modèle"), QStringLiteral("add"), QStringLiteral("releve-templates-new"),
                                        QStringLiteral("filled"), card);
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _editModel(std::nullopt)); });
    header->addWidget(add, 0, Qt::AlignTop);
    column->addLayout(header);
    if (_templates.isEmpty()) {
        QLabel* none = survey_settings::text(QStringLiteral("Aucun modèle configuré."), card);
        TiskrelTheme::setTextRole(none, QStringLiteral("secondary"));
        column->addWidget(none);
    }
    for (const Json& item : std::as_const(_templates))
        column->addWidget(_row(item, card));
    return card;
}

QWidget* ReleveSettingsPage::_row(const Json& item, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("releve-template-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    const Json& version = json::at(item, "version");
    // A template without a version is shown as "v1".
    line->addWidget(survey_settings::badge(u'v' + (version.is_null() ? QStringLiteral("1") : json::textOf(version)), row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(survey_settings::text(survey_templates::_localized(json::at(item, "name"), QStringLiteral("Modèle")), row, true));
    // The survey type's name is nested under template and then type, not at the top of the list
    // entry.
    const Json type = json::objectAt(json::objectAt(item, "template"), "type");
    const Json& status = json::at(item, "status");
    // The status is read as a draft when null, so a type named "Toiture" with no status gives
    // "Toiture · Brouillon".
    QLabel* subtitle = survey_settings::text(survey_templates::_localized(json::at(type, "name"), QStringLiteral("Type de relevé")) + QStringLiteral(" · ")
                                                 + survey_templates::_statusLabel(status.is_null() ? QStringLiteral("draft") : json::textOf(status)),
                                             row);
    subtitle->setObjectName(QStringLiteral("releve-template-subtitle"));
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto* edit = survey_settings::iconButton(QStringLiteral("edit"), QStringLiteral("Modifier"), QStringLiteral("releve-template-edit"), row);
    // The entry is copied into the handler, since a reload replaces _templates and the reference
    // received here would not outlast it.
    connect(edit, &QPushButton::clicked, this, [this, item] { launch(this, _editModel(item)); });
    line->addWidget(edit);
    return row;
}

QCoro::Task<void> ReleveSettingsPage::_editModel(std::optional<Json> item)
{
    // The editor is given the list of types, so it is not opened while that list is empty.
    if (_types.isEmpty()) {
        showSnackBar(this, QStringLiteral("Crée d’abord un type de relevé."));
        co_return;
    }
    // Stays empty for a new template, which is how the editor is told to start from nothing.
    std::optional<Json> detail;
    if (item) {
        const DevisService service = _service;
        try {
            // Only the id is used from the list entry; the editor works on the freshly fetched
            // template.
            detail = co_await guarded(this, service.surveyTemplate(json::text(*item, "id")));
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // Said, and the editor stays closed.
            showSnackBar(this, survey_settings::message(std::current_exception()));
            co_return;
        }
    }
    auto* editor = new SurveyModelEditorPage(_service, _types, detail);
    const QVariant saved = co_await guarded(this, pushPageForResult(this, editor));
    // The list is reloaded only when the editor returns true. Leaving it with no result or with
    // false keeps the current list on screen.
    if (saved.isValid() && saved.toBool())
        co_await _load();
}
