/*
 * Builds the input widgets for settings values and lays them out in one or two columns. An editor
 * creates one input, chosen by its field's type, and keeps it both in a pointer for its kind and
 * in a common pointer, so the accessors tell the kinds apart by which pointer is set. User input
 * leaves through one signal, while values, choices, hints and errors come in through setters. The
 * hint and the error share one line under the input, and a single method redraws it. The layout
 * measures and places its items with the same routine, so both give the same result.
 */
#include "core/settings_kit/settings_editors.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/leave_guard.h"
#include "core/ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A text input as high as its text: 3 lines at least, 8 at most (unless
// told otherwise), then it scrolls.
class SettingsLinesEdit : public QPlainTextEdit {
public:
    explicit SettingsLinesEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent)
    {
        // The vertical policy is fixed because _fitHeight decides the height; a layout must not
        // stretch it.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { _fitHeight(); });
        _fitHeight();
    }

    void setLineRange(int minimum, int maximum)
    {
        _minLines = minimum;
        // std::clamp needs a lower bound that is not above the upper one, so a range such as (5,
        // 2) becomes 5 to 5.
        _maxLines = std::max(minimum, maximum);
        _fitHeight();
    }

    static constexpr int kMinLines = 3;
    static constexpr int kMaxLines = 8;

protected:
    // A new width wraps the text differently and so changes the number of lines, which is why the
    // height is worked out again after each resize.
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        _fitHeight();
    }

private:
    // For a plain text edit the document layout gives its height in lines, not pixels, wrapped
    // lines included. That count is clamped and turned into pixels: 5 lines at a line spacing of
    // 16 with a document margin of 4 give 80 + 8 + 28 + 2 = 118.
    void _fitHeight()
    {
        const int lines = std::clamp(int(document()->documentLayout()->documentSize().height()), _minLines, _maxLines);
        // The padding and border of the settings inputs, and the document's margin.
        const int height = lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + 2 * 14 + 2;
        // Setting the height triggers resizeEvent, which calls this method again; the comparison
        // ends that loop once the height is right.
        if (this->height() != height || minimumHeight() != height)
            setFixedHeight(height);
    }

    int _minLines = kMinLines;
    int _maxLines = kMaxLines;
};

QLabel* settingsEditorLabel(const QString& text, const QString& role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Hints can come from a loaded document, so markup in them is shown as characters and not
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        TiskrelTheme::setTextRole(label, role);
    return label;
}

} // namespace

// Builds one of four inputs: a switch, a drop-down, a multi-line text or a line edit, the last
// serving each type without a case of its own. _input must be set on each path, since setEditable
// and input() depend on it.
SettingsFieldEditor::SettingsFieldEditor(SettingsField field, HintPlace hintPlace, QWidget* parent)
    : QWidget(parent), _field(std::move(field)), _hintPlace(hintPlace)
{
    setObjectName(QStringLiteral("settings-editor-") + _field.key);
    const QString inputKey = QStringLiteral("settings-field-") + _field.key;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    if (_field.type == SettingsFieldType::toggle) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* title = settingsEditorLabel(_field.label, {}, this);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge));
        texts->addWidget(title);
        // With HintPlace::placeholder a switch row shows no hint at all, as it has no empty text
        // to put it in.
        if (!_field.hint.isEmpty() && _hintPlace == HintPlace::below)
            texts->addWidget(settingsEditorLabel(_field.hint, QStringLiteral("secondary"), this));
        row->addLayout(texts, 1);
        _switch = new SettingsSwitch(false, this);
        _switch->setObjectName(inputKey);
        _switch->setAccessibleName(_field.label);
        connect(_switch, &QAbstractButton::toggled, this, &SettingsFieldEditor::changed);
        row->addWidget(_switch, 0, Qt::AlignVCenter);
        column->addLayout(row);
        _input = _switch;
        TiskrelLeaveGuard::trackField(_switch);
        // A switch row has no line under it: _message stays null, and _showMessage returns early
        // because of that.
        return;
    }

    auto* label = settingsEditorLabel(_field.label, QStringLiteral("secondary"), this);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    column->addWidget(label);
    switch (_field.type) {
    case SettingsFieldType::select:
        // The drop-down starts empty: the field's own options are not read here and enter only
        // through setChoices.
        _combo = new QComboBox(this);
        _combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // activated is emitted for a user's pick only. The key is stored before changed goes out,
        // so a listener that calls selection() gets the new one.
        connect(_combo, &QComboBox::activated, this, [this](int index) {
            _selection = _combo->itemData(index).toString();
            emit changed();
        });
        _input = _combo;
        break;
    case SettingsFieldType::multiline:
        _lines = new SettingsLinesEdit(this);
        if (_hintPlace == HintPlace::placeholder)
            _lines->setPlaceholderText(_field.hint);
        if (_field.maxLength > 0)
            connect(_lines, &QPlainTextEdit::textChanged, this, [this] {
                // A plain text edit has no length limit of its own: what goes past it is cut.
                const QString typed = _lines->toPlainText();
                if (typed.size() <= _field.maxLength)
                    return;
                // setPlainText would emit textChanged and run this handler again, so signals are
                // held back while the text is cut.
                const QSignalBlocker quiet(_lines);
                QTextCursor cursor = _lines->textCursor();
                // setPlainText puts the cursor back at the start, so its place is kept and limited
                // to the shortened text: with a limit of 10, a cursor at 12 lands at 10 and one at
                // 4 stays at 4.
                const int position = std::min(cursor.position(), _field.maxLength);
                _lines->setPlainText(typed.left(_field.maxLength));
                cursor = _lines->textCursor();
                cursor.setPosition(position);
                _lines->setTextCursor(cursor);
            });
        // Connected after the cutting handler on purpose: slots run in the order they were
        // connected, so listeners of changed read text already within the limit.
        connect(_lines, &QPlainTextEdit::textChanged, this, &SettingsFieldEditor::changed);
        _input = _lines;
        break;
    default:
        _line = new QLineEdit(this);
        if (_field.maxLength > 0)
            _line->setMaxLength(_field.maxLength);
        if (_hintPlace == HintPlace::placeholder)
            _line->setPlaceholderText(_field.hint);
        // The input method hints steer on-screen keyboards and filter nothing; a wrong number or
        // address can still be typed and has to be checked by the owner.
        if (_field.type == SettingsFieldType::password) {
            _line->setEchoMode(QLineEdit::Password);
            _line->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
            _line->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
        } else if (_field.type == SettingsFieldType::integer) {
            _line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        } else if (_field.type == SettingsFieldType::email) {
            _line->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        } else if (_field.type == SettingsFieldType::iban) {
            _line->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        }
        // textEdited fires for user edits only, so setText is silent here. The multi-line input
        // and the switch also emit changed when a setter alters their value.
        connect(_line, &QLineEdit::textEdited, this, &SettingsFieldEditor::changed);
        _input = _line;
        break;
    }
    _input->setObjectName(inputKey);
    _input->setAccessibleName(_field.label);
    TiskrelLeaveGuard::trackField(_input);
    column->addWidget(_input);

    _message = settingsEditorLabel(QString(), QStringLiteral("secondary"), this);
    _message->setObjectName(QStringLiteral("settings-field-message-") + _field.key);
    _message->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    // Limits the message to about three text lines: at a line spacing of 15 that is 47 pixels.
    _message->setMaximumHeight(3 * _message->fontMetrics().lineSpacing() + 2);
    column->addWidget(_message);
    _showMessage();
}

bool SettingsFieldEditor::isTextual() const { return _line || _lines; }

bool SettingsFieldEditor::takesFullWidth() const
{
    return _field.type == SettingsFieldType::multiline || _field.type == SettingsFieldType::toggle;
}

// Returns the text exactly as typed, not trimmed; a switch or a drop-down gives an empty string.
QString SettingsFieldEditor::text() const
{
    if (_line)
        return _line->text();
    if (_lines)
        return _lines->toPlainText();
    return {};
}

void SettingsFieldEditor::setText(const QString& text)
{
    if (_line)
        _line->setText(text);
    else if (_lines)
        _lines->setPlainText(text);
}

void SettingsFieldEditor::setLineRange(int minimum, int maximum)
{
    // The cast holds because the constructor puts nothing but a SettingsLinesEdit into _lines;
    // keep it that way when changing what is created there.
    if (_lines)
        static_cast<SettingsLinesEdit*>(_lines)->setLineRange(minimum, maximum);
}

bool SettingsFieldEditor::isOn() const { return _switch && _switch->isChecked(); }

QStringList settingsEditorsState(const QList<SettingsFieldEditor*>& editors)
{
    QStringList state;
    // Each editor adds exactly three entries, so two states of the same editors compare position
    // by position. The "=" tells a chosen empty key ("=") from no choice at all ("").
    for (const SettingsFieldEditor* editor : editors)
        state << editor->text() << QString::number(editor->isOn()) << (editor->selection() ? QStringLiteral("=") + *editor->selection() : QString());
    return state;
}

void SettingsFieldEditor::setOn(bool on)
{
    if (_switch)
        _switch->setChecked(on);
}

// The selection is kept as given even when no entry matches it: selection() still returns it while
// the drop-down shows nothing chosen.
void SettingsFieldEditor::setChoices(SettingsOptions choices, std::optional<QString> selection)
{
    _choices = std::move(choices);
    _selection = std::move(selection);
    if (!_combo)
        return;
    const QSignalBlocker quiet(_combo);
    _combo->clear();
    int current = -1;
    for (const auto& [key, label] : _choices) {
        // With duplicate keys the first entry is the one shown: for the keys a, b, a and the
        // choice "a" the index is 0.
        if (_selection && key == *_selection && current < 0)
            current = _combo->count();
        _combo->addItem(label, key);
    }
    // Needed even for -1, because a drop-down selects its first entry by itself when it is filled
    // from empty.
    _combo->setCurrentIndex(current);
}

void SettingsFieldEditor::setErrorText(std::optional<QString> error)
{
    _error = std::move(error);
    _showMessage();
}

void SettingsFieldEditor::setEditable(bool editable)
{
    if (_input)
        _input->setEnabled(editable);
}

void SettingsFieldEditor::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap anywhere on a switch row flips it.
    if (_switch && _switch->isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _switch->toggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsFieldEditor::setHint(const QString& hint)
{
    if (_field.type == SettingsFieldType::toggle || _field.hint == hint)
        return;
    _field.hint = hint;
    if (_hintPlace == HintPlace::placeholder) {
        if (_line)
            _line->setPlaceholderText(hint);
        if (_lines)
            _lines->setPlaceholderText(hint);
    }
    _showMessage();
}

// The error wins over the hint, and clearing the error brings the hint back. With neither, the
// line is hidden and takes no room. In the placeholder place the help text is empty, so the line
// appears for errors only.
void SettingsFieldEditor::_showMessage()
{
    if (!_message)
        return;
    const QString help = _hintPlace == HintPlace::below ? _field.hint : QString();
    _message->setText(_error.value_or(help));
    TiskrelTheme::setTextRole(_message, _error ? QStringLiteral("error") : QStringLiteral("secondary"));
    _message->setVisible(_error || !help.isEmpty());
    if (QWidget* input = _input)
        TiskrelTheme::setProperty(input, "tkError", _error ? QStringLiteral("true") : QString());
}

// ------------------------------------------------------------ fields layout

SettingsFieldsLayout::SettingsFieldsLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

SettingsFieldsLayout::~SettingsFieldsLayout()
{
    // The layout owns its items but not their widgets: deleting a widget item leaves the widget to
    // its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int SettingsFieldsLayout::columnsFor(int width)
{
    return width >= kTwoColumnsFrom && settingsTextScale() < 1.5 ? 2 : 1;
}

void SettingsFieldsLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* SettingsFieldsLayout::takeAt(int index)
{
    // Null for an index out of range is what Qt expects of a layout, and it also ends the
    // destructor's loop.
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int SettingsFieldsLayout::heightForWidth(int width) const { return _arrange(QRect(0, 0, width, 0), false); }

QSize SettingsFieldsLayout::sizeHint() const
{
    // The height depends on the width, so the hint is worked out for the current width, or for 320
    // before the layout has been given a wider one.
    const int width = std::max(320, geometry().width());
    return {width, heightForWidth(width)};
}

QSize SettingsFieldsLayout::minimumSize() const { return {200, heightForWidth(200)}; }

void SettingsFieldsLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle that sizeHint reads back through geometry().
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

// Fills lines from left to right and returns the total height; with apply false it only measures.
// At 700 wide a half is 340: the first editor stands at 0, the second at 360 and ends at 700, and
// the third would start at 720, so it opens a new line. A full-width editor after a single half
// also starts a new line, leaving the right half empty.
int SettingsFieldsLayout::_arrange(const QRect& rect, bool apply) const
{
    const int width = rect.width();
    const bool two = columnsFor(width) == 2;
    const int half = (width - kGapAcross) / 2;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    bool lineOpen = false;
    for (QLayoutItem* item : _items) {
        QWidget* widget = item->widget();
        // isHidden rather than a test for visibility: editors whose parent is not on screen yet
        // must still count in the height. Hidden ones leave no gap.
        if (widget && widget->isHidden())
            continue;
        const auto* editor = qobject_cast<const SettingsFieldEditor*>(widget);
        // Widgets that are not settings editors, and items without a widget, take the whole line.
        const bool full = !two || !editor || editor->takesFullWidth();
        const int itemWidth = full ? width : half;
        if (lineOpen && x + itemWidth > width) {
            y += lineHeight + kGapBetweenLines;
            x = 0;
            lineHeight = 0;
            lineOpen = false;
        }
        const int itemHeight = item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height();
        if (apply)
            item->setGeometry(QRect(rect.x() + x, rect.y() + y, itemWidth, itemHeight));
        x += itemWidth + kGapAcross;
        lineHeight = std::max(lineHeight, itemHeight);
        lineOpen = true;
    }
    // The last line's height is added without a gap after it; with no item shown the height is 0.
    return lineOpen ? y + lineHeight : 0;
}
