/*
 * Edits a survey template on a page, with a dialog for one question at a time. The page copies the
 * sections it is given into _sections, and the dialogs add to or replace parts of that working
 * copy, after which the section cards are rebuilt from it. Card buttons hold positions in
 * _sections, so a change of the list has to be followed by _redrawSections. Nothing is sent before
 * the save, which turns the fields and _sections into one body through _body and _sectionPayload,
 * creates or updates the template, then closes the page.
 */
#include "devis/survey_model_editor.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "devis/survey_settings_kit.h"
#include "devis/survey_templates_page.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The name, type and key side by side from 700 pixels, else one under the other.
class SurveyModelFields : public QWidget {
public:
    explicit SurveyModelFields(QWidget* parent) : QWidget(parent)
    {
        // Starts stacked; resizeEvent picks the direction once the real width is known.
        _row = new QBoxLayout(QBoxLayout::TopToBottom, this);
        _row->setContentsMargins(0, 0, 0, 0);
        _row->setSpacing(12);
    }
    // Puts the label above its control in a box of its own. Equal stretch shares the width evenly
    // when the boxes stand side by side, and the stretch at the foot of the column keeps the
    // control up against its label when a box is taller than it needs.
    void addField(const QString& label, QWidget* control)
    {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(survey_settings::text(label, box));
        column->addWidget(control);
        column->addStretch();
        _row->addWidget(box, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The event gives the width of this widget, not of the window, so the turn comes at 668
        // pixels: 667 stacks the fields, 668 sets them side by side.
        const QBoxLayout::Direction direction = event->size().width() >= 700 - 32 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Set only on a real change, so that an ordinary resize does not invalidate the layout
        // again.
        if (_row->direction() != direction)
            _row->setDirection(direction);
    }

private:
    QBoxLayout* _row;
};

// Bounds the field's height by a number of text lines plus 16 pixels. With a line spacing of 20,
// limits of 2 and 3 lines give 56 to 76 pixels; longer text scrolls inside the field.
QPlainTextEdit* surveyLinesField(const QString& key, const QString& text, int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(text, parent);
    field->setObjectName(key);
    // Tab goes to the next control instead of typing a tab character into the text.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(minLines * line + 16);
    field->setMaximumHeight(maxLines * line + 16);
    return field;
}

// The label takes all the spare width, which pushes the switch to the right edge. Adding the
// switch to this layout also makes the line its parent, whatever parent it was created with.
QWidget* surveySwitchLine(const QString& label, SettingsSwitch* toggle, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(survey_settings::text(label, line), 1);
    row->addWidget(toggle);
    return line;
}

// Wraps a text as a localized object holding "fr" alone. Storing it over an existing value
// therefore drops that value's other languages. An empty text still gives an object, not null.
Json surveyFrench(const QString& text)
{
    Json object = Json::object();
    object["fr"] = json::str(text);
    return object;
}

// The key of a text under key when present and not empty, else the key of the fallback.
QString surveyKeyOf(const Json& object, const char* key, const QString& fallback)
{
    const Json& given = json::at(object, key);
    // Null is tested separately below, so the choice does not depend on the text that textOf gives
    // for null. Both outcomes pass through _slug, a stored key included.
    const QString text = json::textOf(given);
    return survey_templates::_slug(!given.is_null() && !text.isEmpty() ? text : fallback);
}

} // namespace

// ---------------------------------------------------------------- question dialog

_QuestionDialog::_QuestionDialog(std::optional<Json> question, QWidget* parent) : QWidget(parent), _question(std::move(question))
{
    setObjectName(QStringLiteral("survey-question-dialog"));
    // A new question is read from an empty object, so the same lines fill the form for a new and
    // an existing one.
    const Json given = _question.value_or(Json::object());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(survey_settings::text(QStringLiteral("Question"), this));
    _label = new QLineEdit(survey_templates::_localized(json::at(given, "label")), this);
    _label->setObjectName(QStringLiteral("survey-question-label"));
    column->addWidget(_label);

    column->addWidget(survey_settings::text(QStringLiteral("Type de réponse"), this));
    _type = new QComboBox(this);
    _type->setObjectName(QStringLiteral("survey-question-type"));
    for (const survey_templates::QuestionType& type : survey_templates::questionTypes())
        _type->addItem(type.label, type.value);
    // The combo shows labels and keeps the type's value as item data. A missing or unknown type is
    // not found (-1) and selects the first entry, whose value _result then writes.
    const int known = _type->findData(json::textOf(json::at(given, "question_type")));
    _type->setCurrentIndex(known < 0 ? 0 : known);
    column->addWidget(_type);

    column->addWidget(survey_settings::text(QStringLiteral("Texte d’aide"), this));
    _help = surveyLinesField(QStringLiteral("survey-question-help"), survey_templates::_localized(json::at(given, "help_text")), 2, 3, this);
    column->addWidget(_help);

    _choicesBox = new QWidget(this);
    auto* choicesColumn = new QVBoxLayout(_choicesBox);
    choicesColumn->setContentsMargins(0, 0, 0, 0);
    choicesColumn->setSpacing(4);
    choicesColumn->addWidget(survey_settings::text(QStringLiteral("Choix"), _choicesBox));
    // Only the labels go into the text field, one per line, and options without a label are left
    // out. _result builds the options anew from these lines, so the text is the single source of
    // the choices once the dialog is applied.
    QStringList lines;
    for (const Json& option : json::objectsAt(given, "options"))
        if (const QString label = survey_templates::_localized(json::at(option, "label")); !label.isEmpty())
            lines.append(label);
    _choices = surveyLinesField(QStringLiteral("survey-question-choices"), lines.join(u'\n'), 3, 6, _choicesBox);
    choicesColumn->addWidget(_choices);
    QLabel* hint = survey_settings::text(QStringLiteral("Un choix par ligne"), _choicesBox);
    TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
    choicesColumn->addWidget(hint);
    column->addWidget(_choicesBox);

    _required = new SettingsSwitch(survey_templates::_flag(json::at(given, "required")), this);
    _required->setObjectName(QStringLiteral("survey-question-required"));
    _photo = new SettingsSwitch(survey_templates::_flag(json::at(given, "photo_required")), this);
    _photo->setObjectName(QStringLiteral("survey-question-photo"));
    _annotation = new SettingsSwitch(survey_templates::_flag(json::at(given, "annotation_allowed")), this);
    _annotation->setObjectName(QStringLiteral("survey-question-annotation"));
    column->addWidget(surveySwitchLine(QStringLiteral("Réponse obligatoire"), _required, this));
    column->addWidget(surveySwitchLine(QStringLiteral("Photo obligatoire"), _photo, this));
    column->addWidget(surveySwitchLine(QStringLiteral("Annotation photo autorisée"), _annotation, this));

    // Connected after the current type is set, so filling the form does not run _typeChanged. The
    // first visibility of the choices is therefore set by hand just below.
    connect(_type, &QComboBox::currentIndexChanged, this, [this] { _typeChanged(); });
    _choicesBox->setVisible(_withChoices(_type->currentData().toString()));
}

// Decides only whether the choices are shown; _result reads them for every type.
bool _QuestionDialog::_withChoices(const QString& type) { return type == u"select" || type == u"multiselect"; }

void _QuestionDialog::_typeChanged()
{
    // Hidden, not cleared: the choices come back with the type.
    _choicesBox->setVisible(_withChoices(_type->currentData().toString()));
    // The dialog's size is worked out again on the next turn of the event loop, after the change
    // of visibility. With the route as the timer's context, the call is dropped if the route is
    // destroyed first. Outside a route there is nothing to lay out again.
    if (FocusRoute* route = FocusRoute::of(this))
        QTimer::singleShot(0, route, [route] { route->relayout(); });
}

// Gives none for a blank label, which is what keeps the dialog open. Otherwise it builds a new
// object rather than changing _question: besides what the form shows, only the key and the
// placeholder are taken over from the question given.
std::optional<Json> _QuestionDialog::_result() const
{
    const QString label = _label->text().trimmed();
    if (label.isEmpty())
        return std::nullopt;
    // Whatever the type, so choices typed before a change of type stay.
    Json options = Json::array();
    // Order follows the lines, and blank ones are skipped: "Oui", "", " Non " give two options,
    // labelled "Oui" and "Non", each with a value made from its trimmed line.
    for (const QString& raw : _choices->toPlainText().split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        Json option = Json::object();
        option["value"] = json::str(survey_templates::_slug(line));
        option["label"] = surveyFrench(line);
        option["active"] = true;
        options.push_back(std::move(option));
    }
    const Json given = _question.value_or(Json::object());
    Json question = Json::object();
    const Json& key = json::at(given, "key");
    // An existing key survives a change of label; only a question without one takes its key from
    // the label. The explicit Json gives both branches of the choice the same type.
    question["key"] = key.is_null() ? Json(json::str(survey_templates::_slug(label))) : key;
    question["question_type"] = json::str(_type->currentData().toString());
    question["label"] = surveyFrench(label);
    question["help_text"] = surveyFrench(_help->toPlainText().trimmed());
    // The form has no field for the placeholder, so the given one is passed through untouched and
    // a missing one becomes an empty French text.
    const Json& placeholder = json::at(given, "placeholder");
    question["placeholder"] = placeholder.is_null() ? surveyFrench(QString()) : placeholder;
    question["required"] = _required->isChecked();
    question["photo_required"] = _photo->isChecked();
    question["annotation_allowed"] = _annotation->isChecked();
    question["options"] = std::move(options);
    return question;
}

QCoro::Task<std::optional<Json>> _QuestionDialog::open(QWidget* context, std::optional<Json> question)
{
    const QString title = question ? QStringLiteral("Modifier la question") : QStringLiteral("Ajouter une question");
    // The builder holds its own copies of the question and the title, so it does not depend on
    // this function's locals when it runs. "Appliquer" closes the route with the question,
    // "Annuler" closes it without one.
    FocusRoute::Builder builder = [question, title](FocusRoute* route) -> QWidget* {
        auto* content = new _QuestionDialog(question);
        auto* cancel = survey_settings::button(QStringLiteral("Annuler"), {}, QStringLiteral("survey-question-cancel"), QStringLiteral("text"), nullptr);
        auto* apply = survey_settings::button(QStringLiteral("Appliquer"), {}, QStringLiteral("survey-question-apply"), QStringLiteral("filled"), nullptr);
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        QObject::connect(apply, &QPushButton::clicked, route, [route, content] {
            // A blank question keeps the dialog open, without a word.
            if (const std::optional<Json> result = content->_result())
                route->closeWith(*result);
        });
        auto* dialog = new FocusDialog(title, new SettingsAppearance(content), {cancel, apply});
        // The padding of both sides is added so that the content itself can reach kWidth.
        dialog->setMaxWidth(kWidth + 2 * FocusDialog::kPadding);
        // Focus waits for the next turn of the event loop, since the dialog has not been handed to
        // its route yet at this point. The timer is tied to content and does not fire once that is
        // gone.
        QTimer::singleShot(0, content, [content] { content->findChild<QLineEdit*>(QStringLiteral("survey-question-label"))->setFocus(); });
        return dialog;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

// ---------------------------------------------------------------- editor

SurveyModelEditorPage::SurveyModelEditorPage(DevisService service, QList<Json> types, std::optional<Json> detail, QWidget* parent)
    : TiskrelScreenScaffold(detail ? QStringLiteral("Modifier le modèle") : QStringLiteral("Nouveau modèle"), nullptr, parent),
      _service(std::move(service)), _types(std::move(types)), _detail(std::move(detail))
{
    setObjectName(QStringLiteral("survey-model-editor"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("dashboard_customize"));
    const Json detailValue = _detail.value_or(Json::object());

    // The type of the template, else the first of the list.
    const Json& typeId = json::at(json::at(json::at(detailValue, "template"), "type"), "id");
    // With neither a template type nor any type in the list, _typeId stays unset and _save sends
    // nothing.
    if (!typeId.is_null())
        _typeId = json::textOf(typeId);
    else if (!_types.isEmpty())
        _typeId = json::text(_types.front(), "id");
    // Copies: nothing the list or the answer holds changes before a save.
    for (const Json& section : json::objectsAt(detailValue, "sections")) {
        // Each working section gets a "questions" array of its own, empty when the answer has
        // none, so the cards and the edits can count and index it without a special case.
        Json copy = section;
        Json questions = Json::array();
        for (const Json& question : json::objectsAt(section, "questions"))
            questions.push_back(question);
        copy["questions"] = std::move(questions);
        _sections.append(std::move(copy));
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("survey-model-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(14);

    QWidget* fieldsCard = survey_settings::card(QStringLiteral("survey-model-fields"), inner);
    auto* fields = new SurveyModelFields(fieldsCard);
    _name = new QLineEdit(survey_templates::_localized(json::at(detailValue, "name")), fields);
    _name->setObjectName(QStringLiteral("survey-model-name"));
    _type = new QComboBox(fields);
    _type->setObjectName(QStringLiteral("survey-model-type"));
    for (const Json& type : std::as_const(_types)) {
        const Json& key = json::at(type, "key");
        // The entry shows the type's name, else its key, else "Type". The id travels as item data
        // and is what _typeId takes on a choice.
        _type->addItem(survey_templates::_localized(json::at(type, "name"), key.is_null() ? QStringLiteral("Type") : json::textOf(key)), json::text(type, "id"));
    }
    // A chosen id missing from the list shows no entry, and stays chosen.
    _type->setCurrentIndex(_typeId ? _type->findData(*_typeId) : -1);
    // Connected only now because a combo box selects its first item as soon as it is added, and
    // that signal would have overwritten _typeId. An index of -1 means no entry and leaves the id
    // as it was.
    connect(_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            _typeId = _type->itemData(index).toString();
    });
    // Shows the stored key as it is. Left empty, the key is made from the name in _body at save
    // time, not while typing.
    _key = new QLineEdit(json::text(detailValue, "key"), fields);
    _key->setObjectName(QStringLiteral("survey-model-key"));
    _key->setPlaceholderText(QStringLiteral("Créée depuis le nom si vide"));
    fields->addField(QStringLiteral("Nom du modèle"), _name);
    fields->addField(QStringLiteral("Type de relevé"), _type);
    fields->addField(QStringLiteral("Clé"), _key);
    fieldsCard->layout()->addWidget(fields);
    column->addWidget(fieldsCard);

    auto* heading = new QHBoxLayout;
    heading->addWidget(survey_settings::text(QStringLiteral("Structure du modèle"), inner, true), 1);
    auto* addSection = survey_settings::button(QStringLiteral("Ajouter une section"), QStringLiteral("add"),
                                               QStringLiteral("survey-model-add-section"), QStringLiteral("outlined"), inner);
    connect(addSection, &QPushButton::clicked, this, [this] { launch(this, _addSection()); });
    heading->addWidget(addSection);
    column->addLayout(heading);

    _sectionsColumn = new QVBoxLayout;
    _sectionsColumn->setSpacing(12);
    column->addLayout(_sectionsColumn);
    column->addStretch();
    scroll->setWidget(inner);
    setBody(new SettingsAppearance(scroll));
    _publishActions();
    // Needs _sectionsColumn, so it comes after the layout is built; later calls replace only what
    // that column holds.
    _redrawSections();
    TiskrelLeaveGuard::trackInputs(fields);
    // The sections and questions are edited through dialogs, not fields.
    const QList<Json> opened = _sections;
    // Compares contents with the sections as they were on opening, not a "touched" mark: a
    // question added and then deleted again leaves the two lists equal, and so counts as no
    // change.
    TiskrelLeaveGuard::trackState(this, [this, opened] { return _sections != opened; });
}

void SurveyModelEditorPage::_publishActions()
{
    // The key is also the one isSaving asks about, so the two must change together. What follows
    // an unknown outcome depends on _detail: a creation is not offered again, while an edit can be
    // repeated because it sends the whole record.
    setActions({{.key = QStringLiteral("survey-model-save"),
                 .icon = QStringLiteral("check"),
                 .label = QStringLiteral("Enregistrer"),
                 .press = PressWrite{[this](WriteHandle write) { return _save(write); }, !_detail ? AfterUnknown::notOfferedAgain("a new record has no key to look it up by; the list reads again once the page is left") : AfterUnknown::nothingToRead("an edit sends the whole record: sending it again sets the same")},
                 .pressOwner = this,
                 .filled = true}});
}

// Rebuilds all the cards under a fresh holder instead of updating them one by one. This also
// renews the indexes held by the buttons: when the first of three sections goes, the former second
// one is drawn again with index 0.
void SurveyModelEditorPage::_redrawSections()
{
    if (_sectionsHolder) {
        _sectionsColumn->removeWidget(_sectionsHolder);
        // A redraw can start from a click on a button inside this holder, so deleting it at once
        // would destroy the sender while its signal is still running. Hiding it takes the old
        // cards off the screen until the deferred deletion.
        _sectionsHolder->hide();
        _sectionsHolder->deleteLater();
    }
    _sectionsHolder = new QWidget;
    auto* column = new QVBoxLayout(_sectionsHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (_sections.isEmpty()) {
        QWidget* empty = survey_settings::card(QStringLiteral("survey-model-empty"), _sectionsHolder);
        QLabel* text = survey_settings::text(QStringLiteral("Ajoute une section, puis compose ses questions."), empty);
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        empty->layout()->addWidget(text);
        column->addWidget(empty);
    }
    for (int index = 0; index < _sections.size(); ++index)
        column->addWidget(_sectionCard(index, _sectionsHolder));
    _sectionsColumn->addWidget(_sectionsHolder);
}

// Draws one section with its questions. The index is both the position in _sections, counted from
// 0, and the source of the badge, which counts from 1.
QWidget* SurveyModelEditorPage::_sectionCard(int index, QWidget* parent)
{
    const Json& section = _sections[index];
    QWidget* card = survey_settings::card(QStringLiteral("survey-section-card"), parent);
    // An unchecked cast: it relies on survey_settings::card giving its card a QVBoxLayout, and
    // must change if that layout does.
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(survey_settings::badge(QString::number(index + 1), card));
    header->addWidget(survey_settings::text(survey_templates::_localized(json::at(section, "title"), QStringLiteral("Section")), card, true), 1);
    auto* rename = survey_settings::iconButton(QStringLiteral("edit"), QStringLiteral("Renommer"), QStringLiteral("survey-section-rename"), card);
    // The index is captured by value and matches this section only until the list changes, hence
    // the redraw after each change.
    connect(rename, &QPushButton::clicked, this, [this, index] { launch(this, _renameSection(index)); });
    header->addWidget(rename);
    auto* remove = survey_settings::iconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"), QStringLiteral("survey-section-delete"), card);
    connect(remove, &QPushButton::clicked, this, [this, index] { _deleteSection(index); });
    header->addWidget(remove);
    column->addLayout(header);
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    column->addWidget(divider);
    const int questions = int(json::at(section, "questions").size());
    for (int question = 0; question < questions; ++question)
        column->addWidget(_questionRow(index, question, card));
    auto* add = survey_settings::button(QStringLiteral("Ajouter une question"), QStringLiteral("add"), QStringLiteral("survey-section-add-question"),
                                        QStringLiteral("text"), card);
    // Without a question index, _editQuestion opens an empty form and appends the result to this
    // section.
    connect(add, &QPushButton::clicked, this, [this, index] { launch(this, _editQuestion(index, std::nullopt)); });
    column->addWidget(add, 0, Qt::AlignLeft);
    return card;
}

QWidget* SurveyModelEditorPage::_questionRow(int section, int question, QWidget* parent)
{
    // Neither index is checked here: both come from the loops of _redrawSections and _sectionCard,
    // which stay within the lists. Another caller would have to keep to the same bounds.
    const Json& value = _sections[section]["questions"][std::size_t(question)];
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("survey-question-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    // Questions keep their order: the handle is drawn, nothing more.
    line->addWidget(new TiskrelIconLabel(QStringLiteral("drag_indicator"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(survey_settings::text(survey_templates::_localized(json::at(value, "label"), QStringLiteral("Question")), row, true));
    const Json& type = json::at(value, "question_type");
    // A missing type reads as "text", the same default as in _sectionPayload, so the row shows the
    // type that a save would send.
    QString subtitle = survey_templates::_questionTypeLabel(type.is_null() ? QStringLiteral("text") : json::textOf(type));
    if (survey_templates::_flag(json::at(value, "required")))
        subtitle += QStringLiteral(" · Obligatoire");
    QLabel* sub = survey_settings::text(subtitle, row);
    sub->setObjectName(QStringLiteral("survey-question-subtitle"));
    TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto* edit = survey_settings::iconButton(QStringLiteral("edit"), {}, QStringLiteral("survey-question-edit"), row);
    connect(edit, &QPushButton::clicked, this, [this, section, question] { launch(this, _editQuestion(section, question)); });
    line->addWidget(edit);
    auto* remove = survey_settings::iconButton(QStringLiteral("close"), {}, QStringLiteral("survey-question-delete"), row);
    connect(remove, &QPushButton::clicked, this, [this, section, question] { _deleteQuestion(section, question); });
    line->addWidget(remove);
    return row;
}

// Asks for a title and appends an empty section; a cancelled dialog or a blank answer changes
// nothing. The key is made from this first title, and _renameSection leaves it alone afterwards.
QCoro::Task<void> SurveyModelEditorPage::_addSection()
{
    const std::optional<QString> answer = co_await guarded(this, survey_templates::_textDialog(this, QString(), QStringLiteral("Nouvelle section")));
    if (!answer || answer->trimmed().isEmpty())
        co_return;
    Json section = Json::object();
    section["key"] = json::str(survey_templates::_slug(*answer));
    section["title"] = surveyFrench(*answer);
    section["description"] = surveyFrench(QString());
    section["questions"] = Json::array();
    _sections.append(std::move(section));
    _redrawSections();
}

QCoro::Task<void> SurveyModelEditorPage::_renameSection(int index)
{
    // The index is checked here to read the current title, and again after the dialog, because the
    // list may have become shorter during the wait.
    if (index < 0 || index >= _sections.size())
        co_return;
    const QString current = survey_templates::_localized(json::at(_sections[index], "title"));
    const std::optional<QString> answer = co_await guarded(this, survey_templates::_textDialog(this, current, QStringLiteral("Renommer la section")));
    if (!answer || answer->trimmed().isEmpty() || index >= _sections.size())
        co_return;
    // The key stays; the other languages of the title go.
    _sections[index]["title"] = surveyFrench(*answer);
    _redrawSections();
}

void SurveyModelEditorPage::_deleteSection(int index)
{
    if (index < 0 || index >= _sections.size())
        return;
    // Changes only the working copy; the backend learns of it through the next save. The sections
    // after this one move up by one, so their cards need new indexes.
    _sections.removeAt(index);
    _redrawSections();
}

// Without a question index it adds a question at the end of the section, with one it replaces that
// question. An index out of range ends it before a dialog opens.
QCoro::Task<void> SurveyModelEditorPage::_editQuestion(int section, std::optional<int> question)
{
    if (section < 0 || section >= _sections.size())
        co_return;
    std::optional<Json> given;
    if (question) {
        const Json& questions = json::at(_sections[section], "questions");
        if (*question < 0 || std::size_t(*question) >= questions.size())
            co_return;
        // The dialog works on a copy, so cancelling leaves the section as it was.
        given = questions[std::size_t(*question)];
    }
    const std::optional<Json> result = co_await guarded(this, _QuestionDialog::open(this, given));
    if (!result || section >= _sections.size())
        co_return;
    // Taken only after the wait: a reference obtained before it could dangle if the list changed
    // while the dialog was open.
    Json& questions = _sections[section]["questions"];
    // If the question edited is no longer in range, the result is dropped rather than appended.
    // With index 2 and only two questions left, neither branch runs.
    if (question && std::size_t(*question) < questions.size())
        questions[std::size_t(*question)] = *result;
    else if (!question)
        questions.push_back(*result);
    _redrawSections();
}

void SurveyModelEditorPage::_deleteQuestion(int section, int question)
{
    if (section < 0 || section >= _sections.size())
        return;
    Json& questions = _sections[section]["questions"];
    if (question < 0 || std::size_t(question) >= questions.size())
        return;
    // The iterator arithmetic is valid only thanks to the range check above. Later questions move
    // up by one, and the redraw gives their rows the new positions.
    questions.erase(questions.begin() + question);
    _redrawSections();
}

// Builds the section to send from a fixed set of keys, so anything else the stored section, its
// questions or its options hold is not sent. Texts are reduced to the one _localized picks and go
// out under "fr" alone.
Json SurveyModelEditorPage::_sectionPayload(const Json& section, int position)
{
    Json payload = Json::object();
    // A section without a key, or with an empty one, gets its key from its title; questions do the
    // same from their label.
    payload["key"] = json::str(surveyKeyOf(section, "key", survey_templates::_localized(json::at(section, "title"))));
    payload["title"] = surveyFrench(survey_templates::_localized(json::at(section, "title")));
    payload["description"] = surveyFrench(survey_templates::_localized(json::at(section, "description")));
    payload["position"] = position;
    Json questions = Json::array();
    // Positions come from the order in the lists, not from stored values: three questions get 0, 1
    // and 2, even after one between them was deleted. Options start again at 0 for each question.
    int questionPosition = 0;
    for (const Json& question : json::objectsAt(section, "questions")) {
        Json item = Json::object();
        item["key"] = json::str(surveyKeyOf(question, "key", survey_templates::_localized(json::at(question, "label"))));
        const Json& type = json::at(question, "question_type");
        item["question_type"] = json::str(type.is_null() ? QStringLiteral("text") : json::textOf(type));
        // Each of the three texts is written even when the question lacks it, and the three flags
        // below likewise, so the items all have the same shape.
        for (const char* text : {"label", "help_text", "placeholder"})
            item[text] = surveyFrench(survey_templates::_localized(json::at(question, text)));
        for (const char* flag : {"required", "photo_required", "annotation_allowed"})
            item[flag] = survey_templates::_flag(json::at(question, flag));
        item["position"] = questionPosition++;
        Json options = Json::array();
        int optionPosition = 0;
        for (const Json& option : json::objectsAt(question, "options")) {
            Json entry = Json::object();
            const Json& value = json::at(option, "value");
            // The backend's own value goes back as it came.
            entry["value"] = json::str(value.is_null() ? survey_templates::_slug(survey_templates::_localized(json::at(option, "label"))) : json::textOf(value));
            entry["label"] = surveyFrench(survey_templates::_localized(json::at(option, "label")));
            entry["position"] = optionPosition++;
            // Sent as active whatever the stored option says; an option is withdrawn by leaving it
            // out of the list.
            entry["active"] = true;
            options.push_back(std::move(entry));
        }
        item["options"] = std::move(options);
        questions.push_back(std::move(item));
    }
    payload["questions"] = std::move(questions);
    return payload;
}

// Works from its arguments alone and reads no field of the page, so the same values give the same
// body. The order of sections becomes their positions, counted from 0.
Json SurveyModelEditorPage::_body(const QString& name, const QString& key, const QString& typeId, const QList<Json>& sections)
{
    Json body = Json::object();
    body["survey_type_uuid"] = json::str(typeId);
    // A key of blanks is not empty: its own key, even an empty one.
    body["key"] = json::str(survey_templates::_slug(key.isEmpty() ? name : key));
    body["name"] = surveyFrench(name.trimmed());
    body["default_language"] = "fr";
    Json payload = Json::array();
    for (int index = 0; index < sections.size(); ++index)
        payload.push_back(_sectionPayload(sections[index], index));
    body["sections"] = std::move(payload);
    return body;
}

// Keeps no flag of its own: it asks whether the press with the save action's key is running, so
// the key must match the one given in _publishActions.
bool SurveyModelEditorPage::isSaving() const
{
    return isPressRunning(this, QStringLiteral("survey-model-save"));
}

QCoro::Task<void> SurveyModelEditorPage::_save(WriteHandle write)
{
    // With a blank name or no type chosen, nothing is sent and the page stays open.
    if (_name->text().trimmed().isEmpty() || !_typeId)
        co_return;
    // Lives until the coroutine ends, by return or by exception, and so covers the whole wait for
    // the answer.
    const TiskrelLeaveGuard::Writing writing(this);
    // Built before the first wait, so edits made while the request runs do not reach it.
    const Json body = _body(_name->text(), _key->text(), *_typeId, _sections);
    // A copy held by the coroutine itself, so the request does not lean on the page's member while
    // it is suspended.
    const DevisService service = _service;
    // An id is present exactly when the page was opened on an existing template, and it decides
    // between updating and creating below.
    const std::optional<QString> id = _detail ? std::optional<QString>(json::text(*_detail, "id")) : std::nullopt;
    // A refusal or a failure reaches the press, which tells it over the page.
    if (id)
        (void)co_await guarded(this, service.saveSurveyTemplate(write, *id, body));
    else
        (void)co_await guarded(this, service.createSurveyTemplate(write, body));
    // Reached only after a request that did not throw; a failure skips it and leaves the page open
    // with its edits. The result true is handed on to whoever opened the page.
    closePageWithResult(this, true);
}
