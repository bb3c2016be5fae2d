/*
 * Builds the blocks for billing a job: comparison rows that set a real value against the encoded
 * one, the time and rate card, the work text, the material with its prices, and a summary. What is
 * typed goes from a field to the block's values object; if it reads, the other fields are
 * rewritten from that object, colours and refusal follow, and a snapshot goes to the block's
 * callback. The flag _writing separates the blocks' own setText calls from typing, so it must be
 * raised around every such write. summaryInputsOf turns the snapshots into what BillingSummary
 * draws. Fields and rows are stored in arrays indexed by the numeric value of Field, so loops and
 * tables here depend on that numbering.
 */
#include "intervention/widgets/prestation_billing_blocks.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace prestation {

namespace {

// Under a card's fields: why a typed value does not read, in the error colour.
QLabel* refusalLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    // Plain text keeps a refusal that happens to hold a character such as < from being laid out as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    // Hidden until showRefusal gives it a text, so it takes no room in the card while everything
    // reads.
    label->setVisible(false);
    return label;
}

// The one switch for a refusal line: a text shows the label, an empty text hides it again. A null
// label is accepted, so a refresh may run before the label is built.
void showRefusal(QLabel* label, const QString& refusal)
{
    if (!label)
        return;
    label->setText(refusal);
    label->setVisible(!refusal.isEmpty());
}

// Endings of the fields' object names, picked by the numeric value of Field, so the order here
// must follow the enum. Field::travail, for example, gives "prestation-values-travail", from which
// the row also derives the name of its action button.
const char* const kFieldKeys[] = {"travail", "deplacement", "pause", "total", "kms", "tarif", "prix-km"};

// A light blue on a dark theme and a deep blue on a light one, so that headings stay readable on
// both.
QString labelInk(const QWidget* widget) { return TiskrelTheme::colors(widget).dark ? QStringLiteral("#93C5FD") : QStringLiteral("#1D4ED8"); }

// The ink is worked out inside the callback instead of being captured, so each run reads the theme
// in force at that moment.
QLabel* blueLabel(const QString& text, QWidget* parent, int size = 16)
{
    QLabel* label = _panelText(text, parent, size, QFont::Bold);
    TiskrelTheme::keepFresh(label, [label] { label->setStyleSheet(QStringLiteral("color: %1;").arg(labelInk(label))); });
    return label;
}

// Black or the theme's text colour, red when changed.
QString inkOf(const QWidget* widget, bool changed)
{
    if (changed)
        return QString::fromLatin1(kChangedInk);
    // Pure black is kept for light themes only; on a dark ground it would vanish, so the theme's
    // own text colour takes over.
    const TiskrelColors& c = TiskrelTheme::colors(widget);
    return c.dark ? c.onSurface.name() : QStringLiteral("#000000");
}

// Replaces the field's whole style sheet, so anything a caller adds, such as a normal weight, must
// be appended again after each call. Only the ink tells a changed value from an unchanged one; the
// border stays the same.
void paintField(QWidget* field, bool changed, int radius = 16)
{
    const TiskrelColors& c = TiskrelTheme::colors(field);
    field->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: %3px; padding: 6px 8px; font-weight: bold;")
                             .arg(inkOf(field, changed), c.outline.name())
                             .arg(radius));
}

// The fixed width holds only until a comparison row takes the field: in its stacked form the row
// lifts the limit so that the field can fill the line.
QLineEdit* centredField(const QString& key, QWidget* parent, int width)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedWidth(width);
    QFont font = field->font();
    font.setPixelSize(16);
    field->setFont(font);
    return field;
}

// The height runs from two to four lines of text plus 16 px for padding: with a line spacing of 20
// px, from 56 to 96 px. It is measured once, from the font the field has when it is created.
QPlainTextEdit* multiLineField(const QString& key, const QString& text, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(key);
    field->setPlainText(text);
    // Without this, Tab would insert a tab character and the keyboard could not leave the field.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * 2 + 16);
    field->setMaximumHeight(line * 4 + 16);
    return field;
}

} // namespace

// Both limits are inclusive: 600 px at a text scale of 1.4 is wide, while 599 px, or any width at
// a scale of 1.5, is not. Larger text needs the stacked form even on a wide screen.
bool _rowIsWide(int width) { return width >= 600 && settingsTextScale() <= 1.4; }

// ---- the comparison row

PrestationComparisonRow::PrestationComparisonRow(ComparisonRowInputs inputs, QWidget* editor, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _editor(editor)
{
    // The constructor only creates the parts; _arrange places them. The row works with an editor
    // handed in by the caller or, when that is null, with a label of its own.
    _label = blueLabel(_inputs.label, this);
    _label->setWordWrap(true);
    _real = _panelText(_inputs.realValue, this, 16);
    _real->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _real->setWordWrap(true);
    _realCaption = _panelText(_inputs.realCaption, this, 12);
    _encodedCaption = _panelText(_inputs.encodedCaption, this, 12);
    for (QLabel* caption : {_realCaption, _encodedCaption})
        TiskrelTheme::setTextRole(caption, QStringLiteral("secondary"));
    // With no editor, a selectable label stands in for it, so the rest of the class can use
    // _editor without a null check. An encoded value that is absent reads "Non renseignée"; one
    // that is present but empty stays empty.
    if (!_editor) {
        QLabel* text = _panelText(_inputs.encodedValue.value_or(QStringLiteral("Non renseignée")), this, 16,
                                  _inputs.multiline ? QFont::Normal : QFont::Bold);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        text->setAlignment(_inputs.multiline ? Qt::AlignLeft : Qt::AlignCenter);
        text->setAccessibleName(_inputs.label + QStringLiteral(" · ") + _inputs.encodedCaption);
        _editor = text;
    } else {
        // The row becomes the editor's parent and so deletes it with itself; the caller may go on
        // using the pointer only while the row lives.
        _editor->setParent(this);
        // Read-only is applied to the two kinds of text field; an editor of another kind is left
        // as it came.
        if (auto* line = qobject_cast<QLineEdit*>(_editor))
            line->setReadOnly(_inputs.readOnly);
        if (auto* text = qobject_cast<QPlainTextEdit*>(_editor))
            text->setReadOnly(_inputs.readOnly);
    }
    if (_inputs.onAction) {
        _action = new QToolButton(this);
        // Built from the editor's own name, so that name must be set before the row is
        // constructed.
        _action->setObjectName(_editor->objectName() + QStringLiteral("-action"));
        _action->setFixedSize(44, 44);
        _action->setAutoRaise(true);
        _action->setCursor(Qt::PointingHandCursor);
        tiskrelSetButtonIcon(_action, _inputs.actionIcon, 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        connect(_action, &QToolButton::clicked, this, [this] {
            if (_inputs.onAction)
                _inputs.onAction();
        });
    } else if (_inputs.reserveActionSpace) {
        _reserved = new QWidget(this);
        // The 54 px stand for the 10 px gap plus the 44 px button of a row that has an action, so
        // the fields of both kinds of row end at the same place.
        _reserved->setFixedSize(54, 1);
    }
    // Set up after _editor is settled, because _paintEncoded uses it without checking.
    TiskrelTheme::keepFresh(this, [this] { _paintEncoded(); });
    // Forced, so that a layout exists before the first resize event arrives.
    _arrange(true);
}

// Callers may call this on every keystroke: the style sheet is set again only when the state
// flips.
void PrestationComparisonRow::setChanged(bool changed)
{
    if (_inputs.changed == changed)
        return;
    _inputs.changed = changed;
    _paintEncoded();
}

// A label and a field are painted differently. The label gets just an ink: the changed colour
// first, then the muted one for an absent value, then the normal one. A field also gets its border
// and padding from paintField.
void PrestationComparisonRow::_paintEncoded()
{
    if (qobject_cast<QLabel*>(_editor)) {
        const TiskrelColors& c = TiskrelTheme::colors(_editor);
        const QString ink = _inputs.changed ? QString::fromLatin1(kChangedInk)
                            : !_inputs.encodedValue ? c.onSurfaceVariant.name()
                                                    : c.onSurface.name();
        _editor->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
        return;
    }
    paintField(_editor, _inputs.changed);
    // Of two declarations of the same property the later one wins, so this undoes the bold set by
    // paintField. It does not pile up, because paintField starts the sheet afresh each time.
    if (_inputs.multiline)
        _editor->setStyleSheet(_editor->styleSheet() + QStringLiteral("font-weight: normal;"));
}

void PrestationComparisonRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _arrange(false);
}

// Three shapes are possible. A wide row with a short value goes on one line; a wide multiline row
// sets two captioned halves side by side; a narrow row stacks them. The layout is rebuilt only
// when the shape changes or when forced, since this runs on each resize.
void PrestationComparisonRow::_arrange(bool force)
{
    const bool wide = _rowIsWide(width());
    const bool oneLine = wide && !_inputs.multiline;
    // Same shape as before: only the label's share needs to follow the width, for instance 207 px
    // in a row of 610 px (34 %, cut to whole pixels).
    if (!force && _arranged && oneLine == _oneLine && wide == _sideBySide) {
        if (_oneLine)
            _label->setFixedWidth(int(width() * 0.34));
        return;
    }
    _arranged = true;
    _oneLine = oneLine;
    _sideBySide = wide;
    // A widget takes a new layout only once the old one is gone. Deleting it also removes its
    // nested layouts and spacers but leaves the widgets, which are children of the row, ready to
    // be placed again. On the first pass there is nothing to delete.
    delete layout();
    // Lifts the fixed width of the one-line form, which would otherwise still hold the label at a
    // third of the row once stacked.
    _label->setMinimumWidth(0);
    _label->setMaximumWidth(QWIDGETSIZE_MAX);
    if (oneLine) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        _label->setFixedWidth(std::max(0, int(width() * 0.34)));
        row->addWidget(_label);
        _real->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(_real, 1);
        row->addSpacing(16);
        // The same 140 px as the pause field of the values card, which is not a comparison row but
        // must line up with these.
        _editor->setFixedWidth(140);
        row->addWidget(_editor);
        if (_action) {
            row->addSpacing(10);
            row->addWidget(_action);
        } else if (_reserved) {
            row->addWidget(_reserved);
            // The stacked form hides the spacer, so it has to be shown again when the row returns
            // to one line.
            _reserved->show();
        }
        // On one line the position tells the real value from the encoded one, so the captions go;
        // being outside the layout, they must be hidden or they would still be drawn where they
        // last stood.
        _realCaption->hide();
        _encodedCaption->hide();
        _label->show();
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A multiline row leaves its label out of the layout, so it is hidden as well. Its text still
    // serves, through the accessible name, when the row made its own label for the value.
    _label->setVisible(!_inputs.multiline);
    if (!_inputs.multiline)
        column->addWidget(_label);
    _real->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Undoes the 140 px of the one-line form, and any fixed width the field was created with, so
    // that it can stretch.
    _editor->setMinimumWidth(0);
    _editor->setMaximumWidth(QWIDGETSIZE_MAX);
    auto* realPart = new QVBoxLayout;
    realPart->setSpacing(4);
    realPart->addWidget(_realCaption);
    realPart->addWidget(_real);
    auto* encodedPart = new QVBoxLayout;
    encodedPart->setSpacing(4);
    encodedPart->addWidget(_encodedCaption);
    auto* encodedLine = new QHBoxLayout;
    encodedLine->setSpacing(10);
    encodedLine->addWidget(_editor, 1);
    if (_action)
        encodedLine->addWidget(_action);
    // In this form the field takes all the width its half offers, so there is no column to line up
    // with and the spacer is not placed.
    if (_reserved)
        _reserved->hide();
    encodedPart->addLayout(encodedLine);
    _realCaption->show();
    _encodedCaption->show();
    // The two layout classes are siblings, so the conditional has no common type until one side is
    // cast to QBoxLayout.
    auto* parts = wide ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    parts->setSpacing(wide ? 16 : 12);
    parts->addLayout(realPart, 1);
    parts->addLayout(encodedPart, 1);
    column->addLayout(parts);
}

// ---- the billing values card

EditableValuesBlock::EditableValuesBlock(const PrestationDetailData& task, double tarifHoraireParDefaut, bool ratesEditable,
                                         std::function<void(const EditableValuesSnapshot&)> onChanged, QWidget* parent)
    : QFrame(parent), _values(task, tarifHoraireParDefaut, ratesEditable), _onChanged(std::move(onChanged))
{
    // The order matters: fields first, because the rows take them by index, then the rows, then a
    // first _refresh, and the typing connections last.
    setObjectName(QStringLiteral("prestation-values"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(_card(this, QStringLiteral("prestation-values-card"), &column));
    // The card was handed straight to the layout, so it is read back from there to serve as parent
    // for what follows.
    QWidget* card = outer->itemAt(0)->widget();

    for (int i = 0; i < 7; ++i) {
        if (Field(i) == Field::pause) {
            _fields[i] = centredField(QStringLiteral("prestation-values-pause"), card, 140);
            continue;
        }
        _fields[i] = centredField(QStringLiteral("prestation-values-") + QString::fromLatin1(kFieldKeys[i]), card, 140);
    }
    // Makes one comparison row around an existing field and records it under the field's index.
    // The pause does not pass through here, so its entry in _rows is not filled and must not be
    // used.
    const auto line = [&](Field field, const QString& label, const QString& real, std::function<void()> action,
                          const QString& icon = QStringLiteral("delete_outline")) {
        ComparisonRowInputs inputs;
        inputs.label = label;
        inputs.realValue = real;
        inputs.onAction = std::move(action);
        // Tests inputs.onAction and not action, which has just been moved from. A row without an
        // action, such as the total, keeps the button's room free.
        inputs.reserveActionSpace = !inputs.onAction;
        inputs.actionIcon = icon;
        // The total cannot be typed: its text comes from _values in _refresh, and for that reason
        // it is also skipped when the fields are connected and when refusals are looked for.
        inputs.readOnly = field == Field::total;
        auto* row = new PrestationComparisonRow(inputs, _fields[int(field)], card);
        _rows[int(field)] = row;
        column->addWidget(row);
        return row;
    };
    // Returns the action for a row's button. The field is captured by value, since the action runs
    // long after this constructor has ended, and _refresh is called without a field to skip so
    // that the cleared field itself is rewritten too.
    const auto clearing = [this](Field field) {
        return [this, field] {
            _values.clear(field);
            _refresh();
        };
    };
    line(Field::travail, QStringLiteral("DURÉE DE TRAVAIL"), _formatMinutesDisplay(_values.originalTravail()), clearing(Field::travail));
    line(Field::deplacement, QStringLiteral("DURÉE DE DÉPLACEMENT A+R"), _formatMinutesDisplay(_values.originalDeplacement()),
         clearing(Field::deplacement));

    // The pause row: its own shape, the field lined up with the others.
    auto* pause = new QWidget(card);
    pause->setObjectName(QStringLiteral("prestation-values-pause-row"));
    auto* pauseLine = new QHBoxLayout(pause);
    pauseLine->setContentsMargins(0, 0, 0, 0);
    QLabel* pauseLabel = blueLabel(QStringLiteral("DÉDUIRE LA PAUSE MIDI"), pause);
    pauseLabel->setFixedWidth(300);
    pauseLine->addWidget(pauseLabel);
    pauseLine->addStretch(1);
    // The switch gets its starting position before it is connected, so building the card does not
    // count as a toggle.
    _pauseSwitch = new SettingsSwitch(_values.snapshot().deduirePauseMidi, pause);
    _pauseSwitch->setObjectName(QStringLiteral("prestation-values-pause-switch"));
    _pauseSwitch->setAccessibleName(QStringLiteral("DÉDUIRE LA PAUSE MIDI"));
    pauseLine->addWidget(_pauseSwitch);
    pauseLine->addSpacing(16);
    _fields[int(Field::pause)]->setParent(pause);
    pauseLine->addWidget(_fields[int(Field::pause)]);
    // The room an action button would take, as in the rows without one, to keep the pause field in
    // the same column.
    pauseLine->addSpacing(54);
    column->addWidget(pause);
    // The refresh shows or hides the pause field and rewrites the fields whose text differs after
    // the change.
    connect(_pauseSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        _values.setDeduirePauseMidi(on);
        _refresh();
    });

    line(Field::total, QStringLiteral("DURÉE TOTALE"), _formatMinutesDisplay(_values.originalTotal()), {});
    line(Field::tarif, QStringLiteral("TARIF HORAIRE"), _formatRate(QStringLiteral("h"), _values.tarifHoraireParDefaut()),
         clearing(Field::tarif), QStringLiteral("restart_alt"));
    line(Field::kms, QStringLiteral("KMS A+R"), QString::number(qint64(_values.originalKms())) + QStringLiteral(" kms"), clearing(Field::kms));
    line(Field::prixKm, QStringLiteral("FRAIS KILOMÉTRIQUES"), _formatRate(QStringLiteral("km"), _values.prixKmParDefaut()),
         clearing(Field::prixKm), QStringLiteral("restart_alt"));
    _refusal = refusalLabel(QStringLiteral("prestation-values-refusal"), card);
    column->addWidget(_refusal);

    // Fills the fields before they are connected. It also calls onChanged, so the owner's callback
    // runs while this block is still being constructed and must not rely on a pointer to it yet.
    _refresh();
    for (int i = 0; i < 7; ++i) {
        if (Field(i) == Field::total)
            continue;
        const Field field = Field(i);
        connect(_fields[i], &QLineEdit::textChanged, this, [this, field](const QString& text) { _typed(field, text); });
    }
}

QLineEdit* EditableValuesBlock::field(Field field) const { return _fields[int(field)]; }

// Checks the texts as they stand in the fields, not the stored values, and returns the first
// refusal in the order of kFields, or an empty string when all read. Fields the user cannot see or
// edit do not count: the pause while its switch is off, the rates while they are not editable, and
// the total.
QString EditableValuesBlock::refusal() const
{
    const EditableValuesSnapshot v = _values.snapshot();
    for (const Field field : BillingValues::kFields) {
        const bool shown = field == Field::total ? false
                           : field == Field::pause ? v.deduirePauseMidi
                           : field == Field::tarif || field == Field::prixKm ? _values.ratesEditable()
                                                                             : true;
        if (!shown)
            continue;
        if (const typed::Reading reading = BillingValues::reading(field, _fields[int(field)]->text()); !reading.ok())
            return reading.refusal();
    }
    return {};
}

void EditableValuesBlock::_typed(Field field, const QString& text)
{
    // The block's own writes are not typing.
    if (_writing)
        return;
    // A text that does not read only updates the refusal line. The other fields keep their content
    // and no snapshot goes out, so the owner still holds the last one it was given.
    if (!_values.typed(field, text)) {
        showRefusal(_refusal, refusal());
        return;
    }
    // The field being typed in is skipped: rewriting it would move the cursor to the end in the
    // middle of the user's input.
    _refresh(field);
}

// When propose reports nothing to redo, neither the fields nor the callback are touched, so
// repeated calls with the same proposal need not disturb someone who is typing.
void EditableValuesBlock::setProposed(double tarifHoraireParDefaut, bool ratesEditable)
{
    if (_values.propose(tarifHoraireParDefaut, ratesEditable))
        _refresh();
}

// Brings the card in line with _values: texts, then row visibility, colours, refusal, and the
// callback last. With no field to skip, the comparison with an empty optional is true for each
// field, so all of them are considered.
void EditableValuesBlock::_refresh(std::optional<Field> skip)
{
    // setText emits textChanged at once, which would lead back into _typed; the flag makes that
    // call return.
    _writing = true;
    // A text that is already right is left alone, which spares the cursor and the undo history.
    for (const Field field : BillingValues::kFields)
        if (field != skip && _fields[int(field)]->text() != _values.text(field))
            _fields[int(field)]->setText(_values.text(field));
    _writing = false;
    const bool editable = _values.ratesEditable();
    _rows[int(Field::tarif)]->setVisible(editable);
    _rows[int(Field::prixKm)]->setVisible(editable);
    for (const Field field : BillingValues::kFields) {
        // The pause has no comparison row, so its visibility and its changed colour are set on the
        // field directly.
        if (field == Field::pause) {
            QLineEdit* pause = _fields[int(field)];
            pause->setVisible(_values.snapshot().deduirePauseMidi);
            pause->setEnabled(_values.snapshot().deduirePauseMidi);
            paintField(pause, _values.changed(field));
            continue;
        }
        _rows[int(field)]->setChanged(_values.changed(field));
    }
    // Comes after the writes because it reads the fields, which must hold their new texts by then.
    showRefusal(_refusal, refusal());
    // Goes out on each refresh, whether or not the snapshot differs from the last one, and only
    // once the card agrees with the values.
    if (_onChanged)
        _onChanged(_values.snapshot());
}

// ---- the work text

WorkBlock::WorkBlock(const QString& travailRealise, const QString& encoded, std::function<void(const QString&)> onEdited, QWidget* parent)
    : QFrame(parent), _original(travailRealise)
{
    setObjectName(QStringLiteral("prestation-work"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(this, QStringLiteral("prestation-work-card"), &column);
    outer->addWidget(card);
    column->addWidget(blueLabel(QStringLiteral("TRAVAIL REALISE"), card, 13));
    // The encoded text is set inside this call, before textChanged is connected, so opening the
    // card does not report an edit.
    _editor = multiLineField(QStringLiteral("prestation-work-text"), encoded, card);
    ComparisonRowInputs inputs;
    inputs.label = QStringLiteral("TRAVAIL REALISE");
    // The dash is for display only. _original keeps the empty string, so an empty field beside an
    // empty original does not count as changed.
    inputs.realValue = travailRealise.isEmpty() ? QStringLiteral("-") : travailRealise;
    inputs.multiline = true;
    // The same rule as on each edit: blanks at either end do not count, so " fait " equals "fait",
    // while a difference inside the text does.
    inputs.changed = encoded.trimmed() != travailRealise.trimmed();
    _row = new PrestationComparisonRow(inputs, _editor, card);
    column->addWidget(_row);
    // The row is coloured from trimmed texts, but the owner receives the text exactly as typed,
    // with its outer blanks.
    connect(_editor, &QPlainTextEdit::textChanged, this, [this, onEdited = std::move(onEdited)] {
        const QString text = _editor->toPlainText();
        _row->setChanged(text.trimmed() != _original.trimmed());
        if (onEdited)
            onEdited(text);
    });
}

// ---- the material

MaterialBlock::MaterialBlock(const PrestationDetailData& task, const QString& pricingMode, const QString& encoded,
                             std::function<void(const QString&)> onTextEdited, std::function<void(const MaterialValuesSnapshot&)> onChanged,
                             QWidget* parent)
    : QFrame(parent), _values(task), _pricingMode(pricingMode), _originalText(task.materiel), _onChanged(std::move(onChanged))
{
    // Two parts share this card: a free text, compared with the original and reported through
    // onTextEdited, and the price section, which works on _values and reports through onChanged.
    // Neither callback is used for the other part.
    setObjectName(QStringLiteral("prestation-material"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(this, QStringLiteral("prestation-material-card"), &column);
    outer->addWidget(card);
    column->addWidget(blueLabel(QStringLiteral("MATERIEL UTILISE DU STOCK"), card, 13));

    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(16);
    QLabel* real = _panelText(task.materiel.isEmpty() ? QStringLiteral("-") : task.materiel, card, 16);
    real->setWordWrap(true);
    real->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textRow->addWidget(real, 1);
    _editor = multiLineField(QStringLiteral("prestation-material-text"), encoded, card);
    textRow->addWidget(_editor, 1);
    column->addLayout(textRow);
    // Shared by the theme refresh and by each edit. This text has no comparison row, so the block
    // does here what the row would do: colour by the trimmed difference, then take back the bold
    // set by paintField.
    const auto paintText = [this] {
        paintField(_editor, _editor->toPlainText().trimmed() != _originalText.trimmed());
        _editor->setStyleSheet(_editor->styleSheet() + QStringLiteral("font-weight: normal;"));
    };
    TiskrelTheme::keepFresh(_editor, paintText);
    connect(_editor, &QPlainTextEdit::textChanged, this, [this, paintText, onTextEdited = std::move(onTextEdited)] {
        paintText();
        if (onTextEdited)
            onTextEdited(_editor->toPlainText());
    });

    // One container for everything about the price, so that the mode "interne" can hide it in a
    // single step.
    _priceSection = new QWidget(card);
    auto* price = new QVBoxLayout(_priceSection);
    price->setContentsMargins(0, 6, 0, 0);
    price->setSpacing(10);
    auto* choice = new QHBoxLayout;
    choice->addWidget(blueLabel(QStringLiteral("PRIX DU MATÉRIEL"), _priceSection, 13));
    choice->addStretch(1);
    _now = new QPushButton(QStringLiteral("Encoder maintenant"), _priceSection);
    _now->setObjectName(QStringLiteral("prestation-price-now"));
    _later = new QPushButton(QStringLiteral("À calculer à l’encodage"), _priceSection);
    _later->setObjectName(QStringLiteral("prestation-price-later"));
    for (QPushButton* segment : {_now, _later}) {
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::keepFresh(segment, [segment] {
            const TiskrelColors& c = TiskrelTheme::colors(segment);
            segment->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; padding: 6px 14px;"
                                                  " font-weight: bold; }"
                                                  " QPushButton:checked { background: %3; color: %4; }")
                                       .arg(c.primary.name(), c.outline.name(), c.primary.name(), c.onPrimary.name()));
        });
        choice->addWidget(segment);
    }
    choice->setSpacing(0);
    // A click first flips the checkable button itself, and the buttons are in no exclusive group.
    // setPrixACalculer ends in _showMode, which sets both from the stored state, so clicking the
    // segment already chosen cannot leave the two unchecked. setChecked does not emit clicked, so
    // there is no loop.
    connect(_now, &QPushButton::clicked, this, [this] { setPrixACalculer(false); });
    connect(_later, &QPushButton::clicked, this, [this] { setPrixACalculer(true); });
    price->addLayout(choice);

    _notice = new QFrame(_priceSection);
    _notice->setObjectName(QStringLiteral("prestation-price-notice"));
    _notice->setAttribute(Qt::WA_StyledBackground);
    // The selector names the frame because QLabel is itself a QFrame: a bare QFrame rule would put
    // the background and border around each text as well. The colours are fixed and do not follow
    // the theme.
    _notice->setStyleSheet(QStringLiteral("QFrame#prestation-price-notice { background: #FFF7ED; border: 1px solid #FDBA74; border-radius: 12px; }"
                                          " QLabel { color: #9A3412; background: transparent; border: none; }"));
    auto* noticeColumn = new QVBoxLayout(_notice);
    noticeColumn->setContentsMargins(12, 10, 12, 10);
    noticeColumn->addWidget(_panelText(QStringLiteral("Prix à calculer lors de l’encodage"), _notice, 14, QFont::Bold));
    QLabel* noticeText = _panelText(QStringLiteral("La prestation sera signalée dans Encodage pour compléter le prix du matériel."), _notice, 13);
    noticeText->setWordWrap(true);
    noticeColumn->addWidget(noticeText);
    price->addWidget(_notice);

    _priceRows = new QWidget(_priceSection);
    auto* rows = new QVBoxLayout(_priceRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // Creates a labelled price field and records it under its Field index. The coefficient is a
    // factor, so it gets no euro sign. The returned row lets _showMode hide the line; the purchase
    // price's row is not kept because no mode hides it on its own.
    const auto priceRow = [&](Field field, const QString& label, const QString& key, int width) {
        auto* row = new QWidget(_priceRows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(blueLabel(label, row, 14), 1);
        QLineEdit* input = centredField(key, row, width);
        _fields[int(field)] = input;
        line->addWidget(input);
        if (field != Field::coefficient)
            line->addWidget(_panelText(QStringLiteral("€"), row, 14, QFont::Bold));
        rows->addWidget(row);
        return row;
    };
    priceRow(Field::pa, QStringLiteral("PRIX D'ACHAT TOTAL HT"), QStringLiteral("prestation-material-pa"), 120);
    _coefficientRow = priceRow(Field::coefficient, QStringLiteral("Coefficient"), QStringLiteral("prestation-material-coefficient"), 90);
    _pvRow = priceRow(Field::pv, QStringLiteral("PRIX DE VENTE TOTAL HT"), QStringLiteral("prestation-material-pv"), 120);
    price->addWidget(_priceRows);
    _refusal = refusalLabel(QStringLiteral("prestation-material-refusal"), _priceSection);
    price->addWidget(_refusal);
    column->addWidget(_priceSection);

    // Fills the three fields before they are connected; unlike the refresh of the values card,
    // this does not call onChanged.
    _setControllers(true, true, true);
    for (const Field field : {Field::pa, Field::coefficient, Field::pv})
        connect(_fields[int(field)], &QLineEdit::textChanged, this, [this, field](const QString& text) { _typed(field, text); });
    // The first snapshot once the card is on screen, as after any change.
    QTimer::singleShot(0, this, [this] {
        // The snapshot is taken when the timer fires, so it includes anything changed in between.
        // With the block as context object, the call is dropped if the block is destroyed first.
        if (_onChanged)
            _onChanged(_values.snapshot());
    });
}

QLineEdit* MaterialBlock::field(Field field) const { return _fields[int(field)]; }

// Changes what is shown and which fields can be refused, not the values: prices typed before are
// still there when the mode comes back. No snapshot goes out, so the caller must update its own
// summary.
void MaterialBlock::setPricingMode(const QString& mode)
{
    _pricingMode = mode;
    _showMode();
}

// Used by the two segments and open to callers. The snapshot goes out even when the state is the
// same as before.
void MaterialBlock::setPrixACalculer(bool pending)
{
    _values.setPrixACalculer(pending);
    _setControllers();
    if (_onChanged)
        _onChanged(_values.snapshot());
}

QString MaterialBlock::refusal() const
{
    // Only the prices the card shows are sent.
    if (_pricingMode == u"interne" || _values.prixACalculer())
        return {};
    const bool normal = _pricingMode == u"normal";
    for (const Field field : {Field::pa, Field::coefficient, Field::pv}) {
        // Only the mode "normal" shows the coefficient and the selling price. In another mode that
        // shows prices, an unreadable text left in those two hidden fields must not hold the user
        // back.
        if (field != Field::pa && !normal)
            continue;
        if (const typed::Reading reading = MaterialValues::reading(field, _fields[int(field)]->text()); !reading.ok())
            return reading.refusal();
    }
    return {};
}

void MaterialBlock::_typed(Field field, const QString& text)
{
    if (_writing)
        return;
    // As in the values card, an unreadable text leaves the other prices and the owner's last
    // snapshot as they were.
    if (!_values.typed(field, text)) {
        showRefusal(_refusal, refusal());
        return;
    }
    // Rewrites the two other prices and leaves the one being typed: typing the coefficient passes
    // true, false, true, so the purchase and selling prices are refreshed and the cursor in the
    // coefficient stays put.
    _setControllers(field != Field::pa, field != Field::coefficient, field != Field::pv);
    if (_onChanged)
        _onChanged(_values.snapshot());
}

// Writes the chosen fields from _values, then repaints all three, since the field just typed in
// may also have become changed or unchanged. It does not notify the owner; callers do that
// themselves.
void MaterialBlock::_setControllers(bool updatePa, bool updateCoefficient, bool updatePv)
{
    _writing = true;
    // Indexed by Field below, so the order must stay purchase price, coefficient, selling price,
    // in step with the enum's numbering.
    const bool update[] = {updatePa, updateCoefficient, updatePv};
    for (const Field field : {Field::pa, Field::coefficient, Field::pv})
        if (update[int(field)])
            _fields[int(field)]->setText(_values.text(field));
    _writing = false;
    for (const Field field : {Field::pa, Field::coefficient, Field::pv})
        paintField(_fields[int(field)], _values.changed(field), 12);
    // Last, because it works out the refusal from the texts just written.
    _showMode();
}

// Derives the whole look of the price section from two things, the pricing mode and the pending
// flag, so it can be called again at any time. A pending price swaps the fields for the notice;
// the refusal is redone because hidden fields no longer count.
void MaterialBlock::_showMode()
{
    const bool pending = _values.prixACalculer();
    _priceSection->setVisible(_pricingMode != u"interne");
    _now->setChecked(!pending);
    _later->setChecked(pending);
    _notice->setVisible(pending);
    _priceRows->setVisible(!pending);
    const bool normal = _pricingMode == u"normal";
    _coefficientRow->setVisible(normal);
    _pvRow->setVisible(normal);
    showRefusal(_refusal, refusal());
}

// ---- the summary

BillingSummaryInputs summaryInputsOf(const QString& pricingMode, const EditableValuesSnapshot& e,
                                     const std::optional<MaterialValuesSnapshot>& m)
{
    // Without a material snapshot both prices are 0 and nothing is pending, so the summary simply
    // has no material line.
    BillingSummaryInputs in;
    in.pricingMode = pricingMode;
    in.pa = m ? m->pa : 0;
    // Work is what remains of the total after travel, so the two tiles add up to the total: 135
    // minutes with 30 of travel leave 105. When travel exceeds the total, say 45 against 30, the
    // result stops at 0 instead of going negative.
    in.travailMinutes = std::max(0.0, e.totalMinutes - e.deplacementMinutes);
    in.deplacementMinutes = e.deplacementMinutes;
    in.totalMinutes = e.totalMinutes;
    in.tarifHoraire = e.tarifHoraire;
    in.kms = e.kms;
    in.prixKm = e.prixKm;
    // The amounts are taken from the snapshot as they are; the summary does not multiply hours or
    // kilometres again, which avoids two results that might differ.
    in.montantMainOeuvre = e.montantMainOeuvre;
    in.montantKms = e.montantKms;
    in.pv = m ? m->pv : 0;
    in.prixACalculer = m && m->prixACalculer;
    return in;
}

namespace {

// The total tile differs by its object name and by its colours. The name is also the selector in
// its style sheet, so it has to be set before the sheet is built from it.
QWidget* tile(const QString& label, const QString& value, bool total, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(total ? QStringLiteral("prestation-summary-total-tile") : QStringLiteral("prestation-summary-tile"));
    box->setAttribute(Qt::WA_StyledBackground);
    TiskrelTheme::keepFresh(box, [box, total] {
        const TiskrelColors& c = TiskrelTheme::colors(box);
        const QColor ground = total ? c.primaryContainer : c.surfaceContainerLow;
        box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; } QLabel { background: transparent; color: %3; }")
                               .arg(box->objectName(), ground.name(), (total ? c.onPrimaryContainer : c.onSurface).name()));
    });
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    QLabel* caption = _panelText(label.toUpper(), box, 11, QFont::Bold);
    caption->setWordWrap(true);
    column->addWidget(caption);
    column->addWidget(_panelText(value, box, 18, QFont::Bold));
    return box;
}

// Takes the amount as a ready widget, so the same line can carry a figure or the pending badge.
// The amount was created under the card; it moves to the line and is deleted with it.
QWidget* priceLine(const QString& label, const QString& detail, QWidget* amount, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_panelText(label, line, 14, QFont::Bold));
    QLabel* sub = _panelText(detail, line, 12);
    TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    amount->setParent(line);
    row->addWidget(amount, 0, Qt::AlignRight | Qt::AlignVCenter);
    return line;
}

} // namespace

QWidget* _pricePendingBadge(QWidget* parent)
{
    QLabel* badge = _panelText(QStringLiteral("À calculer à l’encodage"), parent, 12, QFont::Bold);
    badge->setObjectName(QStringLiteral("prestation-price-pending"));
    // The same fixed orange tones in light and dark themes, close to those of the notice in the
    // material card, so the two are recognised as one message.
    badge->setStyleSheet(QStringLiteral("QLabel { color: #9A3412; background: #FFF7ED; border: 1px solid #FB923C; border-radius: 10px;"
                                        " padding: 3px 10px; }"));
    return badge;
}

// Drawn once from its inputs. Later resizes only turn the tiles, so new values call for a new
// summary.
BillingSummary::BillingSummary(const BillingSummaryInputs& in, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("prestation-summary"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(this, QStringLiteral("prestation-summary-card"), &column);
    outer->addWidget(card);
    const bool forfait = in.pricingMode == u"forfait";
    column->addWidget(blueLabel(QStringLiteral("RÉCAPITULATIF"), card, 13));
    QLabel* subtitle = _panelText(forfait ? QStringLiteral("Temps de travail, kilomètres et prix d’achat")
                                          : QStringLiteral("Main d’œuvre, frais kilométriques et matériel"),
                                  card, 12);
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    column->addWidget(subtitle);

    auto* tiles = new QWidget(card);
    tiles->setObjectName(QStringLiteral("prestation-summary-tiles"));
    // A plain QBoxLayout, because resizeEvent has to change its direction.
    _tiles = new QBoxLayout(QBoxLayout::LeftToRight, tiles);
    _tiles->setContentsMargins(0, 0, 0, 0);
    _tiles->setSpacing(8);
    // A fixed-price job is summed up by what it consumed: time, kilometres and purchase price. The
    // other modes split the time into work, travel and total.
    if (forfait) {
        _tiles->addWidget(tile(QStringLiteral("Temps de travail total"), _formatMinutesDisplay(in.totalMinutes), false, tiles), 1);
        _tiles->addWidget(tile(QStringLiteral("Kms A+R"), figures::withUnit(_kmText(in.kms), QStringLiteral("km")), false, tiles), 1);
        _tiles->addWidget(tile(QStringLiteral("Prix d’achat matériel"), in.prixACalculer ? QStringLiteral("À calculer") : _formatEuro(in.pa),
                               false, tiles),
                          1);
    } else {
        _tiles->addWidget(tile(QStringLiteral("Temps de travail"), _formatMinutesDisplay(in.travailMinutes), false, tiles), 1);
        _tiles->addWidget(tile(QStringLiteral("Temps de déplacement A+R"), _formatMinutesDisplay(in.deplacementMinutes), false, tiles), 1);
        // The total is printed as received; no rounding takes place in this constructor.
        _tiles->addWidget(tile(QStringLiteral("Total arrondi 15 min"), _formatMinutesDisplay(in.totalMinutes), true, tiles), 1);
    }
    column->addWidget(tiles);
    // The fixed-price form ends here, with no amounts and no total price.
    if (forfait)
        return;

    const auto amount = [card](double euros) { return _panelText(_formatEuro(euros), card, 15, QFont::Bold); };
    // The hours shown beside the rate are the total, travel included, and not the work tile: with
    // 105 minutes of work and 30 of travel, this line reads 135 minutes.
    column->addWidget(priceLine(QStringLiteral("Main d’œuvre"),
                                _formatMinutesDisplay(in.totalMinutes) + QStringLiteral(" à ") + _formatRate(QStringLiteral("h"), in.tarifHoraire),
                                amount(in.montantMainOeuvre), card));
    column->addWidget(priceLine(QStringLiteral("Frais kilométriques"),
                                figures::withUnit(_kmText(in.kms), QStringLiteral("km")) + QStringLiteral(" à ") + _formatRate(QStringLiteral("km"), in.prixKm),
                                amount(in.montantKms), card));
    // Pending comes first: the badge is shown even if a selling price is present. When nothing is
    // pending and the price is 0, there is no material line at all.
    if (in.prixACalculer) {
        QWidget* material = priceLine(QStringLiteral("Matériel"), QStringLiteral("Prix de vente total HT"), _pricePendingBadge(card), card);
        material->setObjectName(QStringLiteral("prestation-summary-material"));
        column->addWidget(material);
    } else if (in.pv > 0) {
        QWidget* material = priceLine(QStringLiteral("Matériel"), QStringLiteral("Prix de vente total HT"), amount(in.pv), card);
        material->setObjectName(QStringLiteral("prestation-summary-material"));
        column->addWidget(material);
    }
    auto* total = new QFrame(card);
    total->setObjectName(QStringLiteral("prestation-summary-total"));
    total->setAttribute(Qt::WA_StyledBackground);
    TiskrelTheme::keepFresh(total, [total] {
        const TiskrelColors& c = TiskrelTheme::colors(total);
        total->setStyleSheet(QStringLiteral("QFrame#prestation-summary-total { background: %1; border-radius: 12px; }"
                                            " QLabel { background: transparent; color: %2; }")
                                 .arg(c.primary.name(), c.onPrimary.name()));
    });
    auto* totalRow = new QHBoxLayout(total);
    totalRow->setContentsMargins(14, 10, 14, 10);
    QLabel* totalLabel = _panelText(in.prixACalculer ? QStringLiteral("PRIX TOTAL HORS MATÉRIEL") : QStringLiteral("PRIX TOTAL"), total, 14, QFont::Bold);
    totalLabel->setObjectName(QStringLiteral("prestation-summary-total-label"));
    totalRow->addWidget(totalLabel, 1);
    // A pending material price is left out of the sum, in step with the label above: 100 for
    // labour, 20 for kilometres and 50 for material give 170, but 120 while the material is
    // pending.
    QLabel* totalAmount = _panelText(_formatEuro(_sumOfAmounts({in.montantMainOeuvre, in.montantKms, in.prixACalculer ? 0 : in.pv})), total, 17, QFont::Bold);
    totalAmount->setObjectName(QStringLiteral("prestation-summary-total-amount"));
    totalRow->addWidget(totalAmount);
    column->addWidget(total);
}

void BillingSummary::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const bool oneLine = width() >= 420;
    // Acts only when the 420 px limit is crossed, as changing the direction sets off a new layout
    // pass.
    if (oneLine == _oneLine)
        return;
    _oneLine = oneLine;
    // The tiles keep their order and stretch; only the axis changes, so nothing has to be rebuilt.
    _tiles->setDirection(oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace prestation
