/*
 * Lays out and dresses form fields: a grid that reflows between one and two columns, a row that
 * puts its label beside or above its field, and a wrapper that adds a label and an error text. The
 * arrangement is worked out from the width at layout time, so a resize needs no handling in the
 * widgets. The decorating function sets hints and icons on the raw field, registers it with the
 * leave guard unless it is a search field, and then wraps it. The row and the wrapper hold their
 * field through a QPointer, which turns null if the field is destroyed first.
 */
#include "core/widgets/form_fields.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

// ---- field grid

TiskrelFieldGrid::TiskrelFieldGrid(const QList<QWidget*>& fields, int minFieldWidth, QWidget* parent)
    : QWidget(parent), _minFieldWidth(minFieldWidth)
{
    // The 16 is the same gap that columnsFor counts: with a minimum of 200, two columns start at 2
    // * 200 + 16 = 416. Change both together, or two columns may appear before both fields have
    // their minimum width.
    _layout = new TiskrelColumnsLayout([minFieldWidth](int width, int) { return columnsFor(width, minFieldWidth); }, 16, 18, this);
    for (QWidget* field : fields)
        addField(field);
}

void TiskrelFieldGrid::addField(QWidget* field)
{
    if (field)
        _layout->addWidget(field);
}

int TiskrelFieldGrid::columnsAt(int width) const
{
    return _layout->columnsAt(width);
}

// ---- form row

namespace {

// Label block beside the field from a width on, above it below that width.
class FormRowLayout : public QLayout {
public:
    FormRowLayout(QWidget* parent, int labelWidth, int besideFrom) : QLayout(parent), _labelWidth(labelWidth), _besideFrom(besideFrom)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items but not the widgets inside them, which belong to the parent widget.
    // Deleting an unfilled slot is a harmless delete of null.
    ~FormRowLayout() override
    {
        delete _label;
        delete _field;
    }
    // Slots fill in call order, the label first and the field second. The layout takes ownership
    // of what it is given, so a third item, which has no slot, is deleted here.
    void addItem(QLayoutItem* item) override
    {
        if (!_label)
            _label = item;
        else if (!_field)
            _field = item;
        else
            delete item;
    }
    int count() const override { return (_label ? 1 : 0) + (_field ? 1 : 0); }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? _label : index == 1 ? _field : nullptr; }
    // Taking index 0 moves the field down into the first slot, so indices stay contiguous and a
    // loop on takeAt(0) empties the layout. The caller owns the returned item; an index out of
    // range returns null and changes nothing.
    QLayoutItem* takeAt(int index) override
    {
        QLayoutItem* item = itemAt(index);
        if (index == 0)
            _label = _field, _field = nullptr;
        else if (index == 1)
            _field = nullptr;
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        // The preferred width is that of the side-by-side form, but the height is the one that
        // width really gives. A 180 label and a field hint of 300 make 496, which is under 680, so
        // the height returned is the stacked one.
        const int w = _labelWidth + 16 + (_field ? _field->sizeHint().width() : 0);
        return {w, heightForWidth(w)};
    }
    // Stacked is the narrowest arrangement, so the wider of the two parts sets the minimum. The
    // height stays 0 because it depends on the width, which heightForWidth answers.
    QSize minimumSize() const override
    {
        int w = 0;
        if (_label)
            w = std::max(w, _label->minimumSize().width());
        if (_field)
            w = std::max(w, _field->minimumSize().width());
        return {w, 0};
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        _arrange(rect, true);
    }
    bool beside(int width) const { return width >= _besideFrom; }

private:
    // Measures and places in one routine, so the height promised by heightForWidth matches what
    // setGeometry does. Only apply moves the items. Until both slots are filled it places nothing
    // and returns 0.
    int _arrange(const QRect& rect, bool apply) const
    {
        if (!_label || !_field)
            return 0;
        if (beside(rect.width())) {
            // At 700 wide with a 180 label the field gets 700 - 180 - 16 = 504. The clamp covers a
            // caller's labelWidth larger than the row.
            const int fieldWidth = std::max(0, rect.width() - _labelWidth - 16);
            const int labelHeight = tiskrelItemHeight(_label, _labelWidth);
            const int fieldHeight = tiskrelItemHeight(_field, fieldWidth);
            const int height = std::max(labelHeight, fieldHeight);
            if (apply) {
                // The taller part sets the row height and the other is centred in it: a label of
                // 20 beside a field of 48 starts (48 - 20) / 2 = 14 lower.
                _label->setGeometry(QRect(rect.left(), rect.top() + (height - labelHeight) / 2, _labelWidth, labelHeight));
                _field->setGeometry(QRect(rect.left() + _labelWidth + 16, rect.top() + (height - fieldHeight) / 2, fieldWidth, fieldHeight));
            }
            return height;
        }
        const int labelHeight = tiskrelItemHeight(_label, rect.width());
        const int fieldHeight = tiskrelItemHeight(_field, rect.width());
        if (apply) {
            _label->setGeometry(QRect(rect.left(), rect.top(), rect.width(), labelHeight));
            _field->setGeometry(QRect(rect.left(), rect.top() + labelHeight + 8, rect.width(), fieldHeight));
        }
        return labelHeight + 8 + fieldHeight;
    }

    QLayoutItem* _label = nullptr;
    QLayoutItem* _field = nullptr;
    int _labelWidth;
    int _besideFrom;
};

} // namespace

TiskrelFormRow::TiskrelFormRow(const QString& label, QWidget* field, const QString& icon, int labelWidth, QWidget* parent)
    : QWidget(parent), _field(field)
{
    _labelBlock = new QWidget(this);
    auto* block = new QHBoxLayout(_labelBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);
    // The colour callback ignores the theme's colours, so the icon keeps this tint in each theme.
    if (!icon.isEmpty())
        block->addWidget(new TiskrelIconLabel(icon, 18, [](const TiskrelColors&) { return QColor(0x586ACA); }, _labelBlock));
    auto* text = new QLabel(label, _labelBlock);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, 500));
    TiskrelTheme::setTextRole(text, QStringLiteral("formLabel"));
    block->addWidget(text, 1);

    auto* layout = new FormRowLayout(this, labelWidth, kBesideFrom);
    // The label block has to be added first: FormRowLayout tells its two parts apart only by
    // order.
    layout->addWidget(_labelBlock);
    if (field)
        layout->addWidget(field);
}

// Applies the layout's own test to the current width. The cast holds only while the layout
// installed by the constructor stays in place.
bool TiskrelFormRow::isBeside() const
{
    return static_cast<FormRowLayout*>(layout())->beside(width());
}

// ---- input decoration

TiskrelDecoratedField::TiskrelDecoratedField(QWidget* field, const TiskrelInputDecoration& decoration, QWidget* parent)
    : QWidget(parent), _field(field)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _label = new QLabel(this);
    _label->setTextFormat(Qt::PlainText);
    TiskrelTheme::setTextRole(_label, QStringLiteral("label"));
    layout->addWidget(_label);
    if (field)
        layout->addWidget(field);
    _error = new QLabel(this);
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(_error, QStringLiteral("error"));
    layout->addWidget(_error);
    // Both setters write to labels and to the field, so they run once all of these exist. They
    // also hide the label or the error text when it is empty.
    setLabel(decoration.label);
    setErrorText(decoration.errorText);
    if (field)
        setFocusProxy(field);
}

// The label doubles as the field's accessible name, but a name the field already has is kept.
void TiskrelDecoratedField::setLabel(const QString& label)
{
    _label->setText(label);
    _label->setVisible(!label.isEmpty());
    if (_field && _field->accessibleName().isEmpty())
        _field->setAccessibleName(label);
}

// The error state is mirrored on the field as the tkError property, which goes back to the string
// false when the error is cleared.
void TiskrelDecoratedField::setErrorText(const QString& error)
{
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    if (_field)
        TiskrelTheme::setProperty(_field, "tkError", error.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
}

QString TiskrelDecoratedField::errorText() const
{
    return _error->text();
}

TiskrelDecoratedField* tiskrelInputDecoration(QWidget* field, const TiskrelInputDecoration& decoration)
{
    QLineEdit* line = qobject_cast<QLineEdit*>(field);
    // An editable combo box holds an inner line edit, which then takes the hint and icons below.
    // For a non-editable one lineEdit() is null, so it gets the placeholder only.
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
        combo->setPlaceholderText(decoration.hintText);
        line = combo->lineEdit();
    } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
        text->setPlaceholderText(decoration.hintText);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        plain->setPlaceholderText(decoration.hintText);
    }
    if (line) {
        line->setPlaceholderText(decoration.hintText);
        const auto decorate = [line](const QString& name, QLineEdit::ActionPosition position) {
            // The action starts with an empty icon, and the callback given to keepFresh is what
            // paints it, in the theme colour read at that moment. The line edit owns the action,
            // so both captured pointers are valid for as long as the line edit lives.
            QAction* action = line->addAction(QIcon(), position);
            TiskrelTheme::keepFresh(line, [line, action, name] {
                action->setIcon(materialIcon(name, 20, TiskrelTheme::colors(line).onSurfaceVariant));
            });
        };
        if (!decoration.prefixIcon.isEmpty())
            decorate(decoration.prefixIcon, QLineEdit::LeadingPosition);
        if (!decoration.suffixIcon.isEmpty())
            decorate(decoration.suffixIcon, QLineEdit::TrailingPosition);
    }
    // A field that looks for something is not work to keep.
    if (field && decoration.prefixIcon != QLatin1String("search"))
        TiskrelLeaveGuard::trackField(field);
    // The wrapper has no parent yet, so the caller must place it in a layout or give it one. A
    // null field gets this far too and yields a wrapper with texts only.
    return new TiskrelDecoratedField(field, decoration);
}
