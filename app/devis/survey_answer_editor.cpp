/*
 * Builds an editor for a JSON value of whatever shape by walking it recursively: the shape of each
 * node picks a control, and each control writes back into one edited copy through its JSON
 * pointer. Switches, ticks and changes of list length store the new value first and then queue a
 * full rebuild of the controls; typing only stores, so the caret and focus stay where they are. On
 * saving, the number fields are checked, the edited copy is wrapped under "value", and the
 * caller's write step runs while the dialog is still open.
 */
#include "devis/survey_answer_editor.h"

#include "core/utils/typed_number.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/widgets/dialog_save.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kDialogWidth = 600;

// Labels show text taken from the JSON value and the options, so the format is fixed to plain
// text: Qt would otherwise guess, and a label such as "<b>x</b>" would be drawn as bold markup
// instead of as typed.
QLabel* plain(const QString& text, QWidget* parent, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// The typed answer by the kit's reader (a comma or a point, a sign, no
// exponent): a whole number when written without a decimal part, else a
// real one; none when it does not read.
std::optional<Json> numberOf(const QString& typed)
{
    const std::optional<exact::Decimal> read = typed::number(typed, {.negative = true});
    if (!read)
        return std::nullopt;
    // A separator keeps the number real even when its value is whole: "12" gives the integer 12,
    // "12,0" gives 12.0 and "2,5" gives 2.5. The kind of number written in the JSON thus follows
    // what was typed.
    const bool written = typed.contains(u',') || typed.contains(u'.');
    if (const std::optional<qint64> whole = read->exactly(0); whole && !written)
        return Json(*whole);
    return Json(read->toDouble());
}

// The value as a field shows it: a text as it is, null as nothing.
QString fieldText(const Json& value)
{
    return json::textOf(value);
}

} // namespace

// The value is dumped to text and parsed again, so the edited copy shares nothing with the one
// given. redraw comes last because it reads the label, the value, the options and the layout.
SurveyAnswerDialog::SurveyAnswerDialog(QString label, Json value, QList<Json> options, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _value(json::parse(json::dump(value))), _options(std::move(options))
{
    setObjectName(QStringLiteral("survey-answer-dialog"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    redraw();
}

Json SurveyAnswerDialog::optionValue(const Json& option)
{
    const Json& value = json::at(option, "value");
    // Only null falls through to "key". A value of false, 0 or "" is a real choice and is returned
    // as it is.
    return value.is_null() ? json::at(option, "key") : value;
}

QString SurveyAnswerDialog::optionLabel(const Json& option)
{
    Json label = json::at(option, "label");
    if (label.is_null())
        label = json::at(option, "name");
    if (label.is_null())
        label = json::at(option, "value");
    // A label by language, for example {"en": "Room", "fr": "Pièce"}, gives "Pièce"; without "fr"
    // the first member is taken. The empty object is tested before begin() is read, since it has
    // no first member.
    if (label.is_object()) {
        if (const Json& french = json::at(label, "fr"); !french.is_null())
            return json::textOf(french);
        return label.empty() ? QString() : json::textOf(label.begin().value());
    }
    return json::textOf(label);
}

QString SurveyAnswerDialog::memberLabel(const QString& key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("value"), QStringLiteral("Réponse")},       {QStringLiteral("cameras"), QStringLiteral("Caméras")},
        {QStringLiteral("name"), QStringLiteral("Nom")},            {QStringLiteral("description"), QStringLiteral("Description")},
        {QStringLiteral("quantity"), QStringLiteral("Quantité")},   {QStringLiteral("notes"), QStringLiteral("Remarques")},
        {QStringLiteral("type"), QStringLiteral("Type")},           {QStringLiteral("location"), QStringLiteral("Emplacement")},
        {QStringLiteral("height"), QStringLiteral("Hauteur")},      {QStringLiteral("width"), QStringLiteral("Largeur")},
        {QStringLiteral("length"), QStringLiteral("Longueur")},     {QStringLiteral("brand"), QStringLiteral("Marque")},
        {QStringLiteral("model"), QStringLiteral("Modèle")},        {QStringLiteral("power"), QStringLiteral("Puissance")},
        {QStringLiteral("distance"), QStringLiteral("Distance")},   {QStringLiteral("existing"), QStringLiteral("Existant")}};
    // A key outside the table is shown with its underscores as spaces: "floor_area" becomes "floor
    // area".
    return labels.value(key, QString(key).replace(u'_', u' '));
}

void SurveyAnswerDialog::redraw()
{
    // The list points at fields of the tree about to be deleted, so it is emptied before input()
    // fills it again. Left as it was, check() would later read destroyed fields.
    _numberFields.clear();
    if (_root) {
        _layout->removeWidget(_root);
        // deleteLater waits for the event loop, so the old tree is hidden at once and does not
        // show beside the new one.
        _root->hide();
        _root->deleteLater();
    }
    _root = input(Json::json_pointer(), _label, QStringLiteral("root"));
    _layout->addWidget(_root);
    // The new tree can be taller or shorter than the old one, so the route lays the dialog out
    // again on the next turn of the event loop. The route is the timer's context: if it is
    // destroyed first, the call is dropped.
    if (FocusRoute* route = FocusRoute::of(this))
        QTimer::singleShot(0, route, [route] { route->relayout(); });
}

QWidget* SurveyAnswerDialog::_card(const QString& label, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("survey-answer-card"));
    TiskrelTheme::keepFresh(card, [card] {
        const TiskrelColors& c = TiskrelTheme::colors(card);
        // The selector carries the object name because QLabel is itself a QFrame: a bare QFrame
        // rule would draw the border round the heading and the labels inside the card too.
        card->setStyleSheet(QStringLiteral("QFrame#survey-answer-card { border: 1px solid %1; border-radius: 12px; background: %2; }")
                                .arg(c.cardOutline().name(QColor::HexArgb), c.surfaceContainerLowest.name()));
    });
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    QLabel* heading = plain(label, card, true);
    column->addWidget(heading);
    return card;
}

// The order of the cases matters. Lists with options come before other lists, and the plain field
// is last and takes what is left: numbers, texts and null. The returned widget has no parent yet;
// the layout it is added to gives it one.
QWidget* SurveyAnswerDialog::input(const Json::json_pointer& pointer, const QString& label, const QString& path)
{
    // Every change is stored at the control's place in the edited copy, read
    // there when it happens: controls never hold copies of their own.
    const Json& value = _at(pointer);
    // The pointer is captured by value and resolved at each change. A captured reference to the
    // node would dangle once a parent list is replaced or grows.
    const OnChange onChange = [this, pointer](Json changed) { _at(pointer) = std::move(changed); };
    // Paths below the top start with "root.", so this equality holds for the whole answer alone,
    // and the question's options are not offered to its members or elements.
    const bool atRoot = path == u"root";
    const bool withOptions = atRoot && !_options.isEmpty();

    // 1. Yes or no.
    if (value.is_boolean()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(plain(label, row), 1);
        auto* toggle = new SettingsSwitch(value.get<bool>(), row);
        toggle->setObjectName(path);
        // The value is stored before the redraw, which reads it. The redraw is queued so that the
        // switch finishes its own signal before it is hidden and replaced.
        connect(toggle, &QAbstractButton::toggled, this, [this, onChange](bool on) {
            onChange(Json(on));
            QTimer::singleShot(0, this, &SurveyAnswerDialog::redraw);
        });
        line->addWidget(toggle);
        return row;
    }
    // 2. An object: one control per member, in the object's order.
    if (value.is_object()) {
        QWidget* card = _card(label, nullptr);
        card->setProperty("answerPath", path);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string key = it.key();
            // Pointer and path grow together: member "rooms" of the root has the pointer /rooms
            // and the path "root.rooms". The key is appended as one step of the pointer, so a
            // slash inside it does not split it.
            card->layout()->addWidget(input(pointer / key, memberLabel(json::qstr(key)), path + u'.' + json::qstr(key)));
        }
        return card;
    }
    // 3. Ticks of the options.
    if (value.is_array() && withOptions) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plain(label, box, true));
        for (const Json& option : _options) {
            const Json choice = optionValue(option);
            auto* tick = new QCheckBox(optionLabel(option), box);
            tick->setObjectName(path + QStringLiteral(".option"));
            tick->setChecked(std::find(value.begin(), value.end(), choice) != value.end());
            connect(tick, &QCheckBox::toggled, this, [this, onChange, pointer, choice](bool on) {
                // The list is read afresh and changed by one element, so stored entries that match
                // no option stay although they have no box. A new tick goes to the end: with ["C"]
                // stored, ticking A gives ["C", "A"], whatever the order of the options.
                Json list = _at(pointer);
                if (on) {
                    list.push_back(choice);
                } else if (const auto found = std::find(list.begin(), list.end(), choice); found != list.end()) {
                    list.erase(found);
                }
                onChange(std::move(list));
                QTimer::singleShot(0, this, &SurveyAnswerDialog::redraw);
            });
            column->addWidget(tick);
        }
        return box;
    }
    // 4. Any other list: one row per element, a remove button each, and an add button.
    if (value.is_array()) {
        QWidget* card = _card(label, nullptr);
        card->setProperty("answerPath", path);
        for (std::size_t index = 0; index < value.size(); ++index) {
            auto* row = new QWidget(card);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            // Labels count from 1 and paths from 0: the first row of the root list reads "Élément
            // 1" and its path is "root.0".
            line->addWidget(input(pointer / index, QStringLiteral("Élément %1").arg(index + 1), path + u'.' + QString::number(index)), 1);
            auto* remove = new QPushButton(row);
            remove->setObjectName(path + u'.' + QString::number(index) + QStringLiteral(".remove"));
            remove->setToolTip(QStringLiteral("Supprimer"));
            remove->setText(QStringLiteral("✕"));
            remove->setFlat(true);
            connect(remove, &QPushButton::clicked, this, [this, onChange, pointer, index] {
                Json copy = _at(pointer);
                // The index is the position when the row was drawn, hence the redraw after a
                // removal. Once element 1 of three is gone, the old third row would still hold 2
                // where only 0 and 1 remain.
                copy.erase(copy.begin() + std::ptrdiff_t(index));
                onChange(std::move(copy));
                QTimer::singleShot(0, this, &SurveyAnswerDialog::redraw);
            });
            line->addWidget(remove, 0, Qt::AlignTop);
            card->layout()->addWidget(row);
        }
        auto* add = new QPushButton(QStringLiteral("Ajouter un élément"), card);
        add->setObjectName(path + QStringLiteral(".add"));
        TiskrelTheme::setVariant(add, QStringLiteral("outlined"));
        connect(add, &QPushButton::clicked, this, [this, onChange, pointer] {
            Json copy = _at(pointer);
            // A copy of the last element, members included, edited apart.
            copy.push_back(copy.empty() ? Json("") : json::parse(json::dump(copy.back())));
            onChange(std::move(copy));
            QTimer::singleShot(0, this, &SurveyAnswerDialog::redraw);
        });
        card->layout()->addWidget(add);
        return card;
    }
    // 5. A choice among the options.
    if (withOptions) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(plain(label, box));
        auto* choices = new QComboBox(box);
        choices->setObjectName(path);
        for (const Json& option : _options)
            choices->addItem(optionLabel(option), json::textOf(optionValue(option)));
        // Null selects nothing. Other values are looked up by their text, and one that matches no
        // option also shows an empty box, while the stored value stays until the user picks.
        choices->setCurrentIndex(value.is_null() ? -1 : choices->findData(json::textOf(value)));
        // activated comes from the user's pick and not from setCurrentIndex, so opening the editor
        // changes nothing. No redraw is needed, as the value stays a choice among the same
        // options.
        connect(choices, &QComboBox::activated, this, [onChange, choices](int index) {
            onChange(Json(json::str(choices->itemData(index).toString())));
        });
        column->addWidget(choices);
        return box;
    }
    // 6. A field: numbers on one line, any other text on up to four.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plain(label, box));
    if (value.is_number()) {
        auto* field = new QLineEdit(fieldText(value), box);
        field->setObjectName(path);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        QLabel* error = plain(QStringLiteral("Nombre invalide."), box);
        error->setObjectName(path + QStringLiteral(".error"));
        TiskrelTheme::keepFresh(error, [error] { error->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(error).error.name())); });
        error->hide();
        // The field carries its error label as a property, which is how check() finds the label to
        // show or hide from the field alone.
        field->setProperty("errorLabel", QVariant::fromValue<QObject*>(error));
        // Text that does not read as a number is stored as typed, and the field stays a number
        // field because typing causes no redraw.
        connect(field, &QLineEdit::textEdited, this, [onChange](const QString& text) {
            const std::optional<Json> number = numberOf(text);
            onChange(number ? *number : Json(json::str(text)));
        });
        column->addWidget(field);
        column->addWidget(error);
        _numberFields.append(field);
        return box;
    }
    auto* field = new QPlainTextEdit(fieldText(value), box);
    field->setObjectName(path);
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // The height follows the font: with a line spacing of 17 the field goes from 33 pixels (one
    // line) to 84 (four lines). The fixed 16 is added once, whatever the number of lines.
    field->setMinimumHeight(line + 16);
    field->setMaximumHeight(4 * line + 16);
    // Connected after the text is set, so a null value stays null until something is typed.
    connect(field, &QPlainTextEdit::textChanged, this, [onChange, field] { onChange(Json(json::str(field->toPlainText()))); });
    column->addWidget(field);
    return box;
}

bool SurveyAnswerDialog::check()
{
    bool passed = true;
    // The loop goes on after a failure so that each field shows or clears its own error. The
    // reader is the same one the fields use while typing, so both agree on what a number is.
    for (QLineEdit* field : std::as_const(_numberFields)) {
        const bool reads = numberOf(field->text()).has_value();
        if (auto* error = qobject_cast<QLabel*>(field->property("errorLabel").value<QObject*>()))
            error->setVisible(!reads);
        passed = passed && reads;
    }
    return passed;
}

QCoro::Task<std::optional<Json>> editSurveyAnswer(QWidget* context, QList<Json> options, QString label, Json value,
                                                  WriteStep<QCoro::Task<void>(Json)> save)
{
    // The builder takes its inputs by value, as it is moved into showFocusDialog, and the two
    // buttons' handlers keep their own copies of what they use.
    FocusRoute::Builder builder = [label, value, options, save](FocusRoute* route) -> QWidget* {
        auto* content = new SurveyAnswerDialog(label, value, options);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("survey-answer-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* confirm = new QPushButton(QStringLiteral("Enregistrer"));
        confirm->setObjectName(QStringLiteral("survey-answer-save"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        auto* dialog = new FocusDialog(label, content, {cancel, confirm});
        // The answer's controls get 600 pixels of width inside the frame.
        dialog->setMaxWidth(kDialogWidth + 2 * FocusDialog::kPadding);
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        QObject::connect(confirm, &QPushButton::clicked, content, [content, save] {
            if (!content->check())
                return;
            // The result is a snapshot taken when the button is pressed: the write step and the
            // value the dialog completes with both use it, so edits made while the save runs do
            // not alter what is sent.
            Json result = Json::object();
            result["value"] = content->value();
            WriteStep<QCoro::Task<void>()> write = [save, result](WriteHandle handle) { return save(handle, result); };
            launch(content, dialogSaveThenClose(content, result, std::move(write), {.unknown = AfterUnknown::nothingToRead("an answer is written whole: sending it again sets the same")}));
        });
        return dialog;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}
