/*
 * Edits one document line in place: the inputs write through the draft pointer as the user works,
 * and all but the unit then report through onChanged. build creates the widgets that suit the
 * draft's type, and refresh fills in what the owner supplies: tax rules, sections, subtotal and
 * whether the line may be removed. When the draft's type no longer matches the built one, refresh
 * calls build, which itself ends in a refresh. The draft is not owned here and has to stay valid
 * while the card can receive events.
 */
#include "gestion/widgets/document_line_card.h"

#include "core/ui/layouts.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/checked_number.h"
#include "core/utils/plain_text.h"
#include "core/widgets/form_fields.h"
#include "gestion/document_detail_parts.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kLineCardInk(0x29, 0x37, 0x5D);
const QColor kLineCardMuted(0x69, 0x71, 0x8B);

// Types chooseType treats as page structure: their price is set to zero and a blank text gets a
// default. build goes by the draft's own isLayout instead.
bool lineCardLayoutType(const QString& type)
{
    return type == QStringLiteral("title") || type == QStringLiteral("subtotal") || type == QStringLiteral("page_break");
}

QString lineCardMoney(qint64 cents) { return figures::amount(cents); }

// A field with its label shown above it, not only as a hint that typing hides.
QWidget* lineCardLabelled(QWidget* field, const QString& label, QWidget* parent)
{
    auto* labelled = new TiskrelDecoratedField(field, {.label = label});
    labelled->setParent(parent);
    // The box's name derives from the field's, as in "line-quantity-field", so the field must be
    // named before it is wrapped.
    labelled->setObjectName(field->objectName() + QStringLiteral("-field"));
    return labelled;
}

} // namespace

// Each pair holds the stored value and the label shown; their order is the order of the type box.
// The list is built on the first call and the reference stays valid afterwards.
const QList<std::pair<QString, QString>>& DocumentLineCard::types()
{
    static const QList<std::pair<QString, QString>> all = {
        {QStringLiteral("product"), QStringLiteral("Produit")},      {QStringLiteral("service"), QStringLiteral("Prestation")},
        {QStringLiteral("labour"), QStringLiteral("Main-d’œuvre")},  {QStringLiteral("expense"), QStringLiteral("Frais")},
        {QStringLiteral("discount"), QStringLiteral("Remise")},      {QStringLiteral("text"), QStringLiteral("Texte")},
        {QStringLiteral("title"), QStringLiteral("Titre")},          {QStringLiteral("subtotal"), QStringLiteral("Sous-total")},
        {QStringLiteral("page_break"), QStringLiteral("Saut de page")}};
    return all;
}

// A rate that reads as a number is shown as a whole one, so 20.0 gives "20 %". When the reading or
// the rounding yields nothing, the trimmed text is shown as received, with the percent sign added.
QString DocumentLineCard::rateLabel(const Json& rate)
{
    const QString text = json::textOf(rate).trimmed();
    const std::optional<double> value = doc::number(Json(json::str(text)));
    if (const std::optional<qint64> whole = value ? checked::rounded(*value) : std::nullopt)
        return QString::number(*whole) + QStringLiteral(" %");
    return text + QStringLiteral(" %");
}

DocumentLineCard::DocumentLineCard(docedit::LineDraft* draft, QWidget* parent) : QWidget(parent), _draft(draft)
{
    setObjectName(QStringLiteral("document-line-card"));
    // The outer layout has to exist before build, which adds the body to it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 8);
    build();
}

void DocumentLineCard::changed()
{
    if (onChanged)
        onChanged();
}

// The member pointer says which text of the draft the field edits, so quantity, price and discount
// share this code. The typed text is stored as it is, without conversion. textEdited reacts to the
// user's typing and not to setText.
QLineEdit* DocumentLineCard::numberField(QString docedit::LineDraft::*text, const QString& label, const char* key)
{
    auto* field = new QLineEdit(_draft->*text, _body);
    field->setObjectName(QString::fromLatin1(key));
    field->setPlaceholderText(label);
    field->setToolTip(plain_text::toolTip(label));
    field->setAlignment(Qt::AlignRight);
    // Through the current draft: the owner's list may move its lines in memory.
    connect(field, &QLineEdit::textEdited, this, [this, text](const QString& typed) {
        _draft->*text = typed;
        changed();
    });
    return field;
}

// Replaces the whole body with one made for the draft's current type. Everything shown is read
// back from the draft or from the values of the last refresh, so nothing may live in the old
// widgets alone.
void DocumentLineCard::build()
{
    if (_body) {
        // Called from the type choice's own signal: the old fields go later.
        _body->hide();
        _body->deleteLater();
    }
    // Recorded before the closing refresh, which compares them with the draft: with stale values
    // it would call build again without end.
    _builtType = _draft->type();
    _builtLayout = _draft->isLayout();
    _body = new QWidget(this);
    layout()->addWidget(_body);
    // A layout line creates none of these, and the old ones are about to be deleted. refresh,
    // placeFields and optionsOpen test for null to tell which form is built.
    _quantity = _unit = _price = _discount = nullptr;
    _tax = _type = _section = nullptr;
    _option = nullptr;
    _options = _fields = nullptr;
    _optionsToggle = nullptr;
    _fieldGrid = nullptr;
    _labelled = {};

    // The description, the remove button and the amount exist in both forms; only their placing
    // differs.
    _description = new QPlainTextEdit(_draft->description, _body);
    _description->setObjectName(QStringLiteral("line-description"));
    // Tab moves on to the next field instead of entering a tab character.
    _description->setTabChangesFocus(true);
    // The field grows between one and four text lines, with 16 pixels added for its surroundings.
    _description->setMaximumHeight(4 * fontMetrics().lineSpacing() + 16);
    _description->setMinimumHeight(fontMetrics().lineSpacing() + 16);
    // Connected after the initial text is set, so building the card does not report a change.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] {
        _draft->description = _description->toPlainText();
        changed();
    });
    _remove = new QToolButton(_body);
    _remove->setObjectName(QStringLiteral("line-remove"));
    _remove->setToolTip(QStringLiteral("Supprimer la ligne"));
    _remove->setAutoRaise(true);
    tiskrelSetButtonIcon(_remove, QStringLiteral("delete_outline"), 20, [](const TiskrelColors&) { return kLineCardMuted; });
    connect(_remove, &QToolButton::clicked, this, [this] {
        if (onRemove)
            onRemove();
    });
    _amount = docview::text(QString(), _body, TiskrelTextStyle::bodyMedium, _builtLayout ? 700 : 600, false);
    _amount->setObjectName(QStringLiteral("line-amount"));
    docview::tintFixed(_amount, kLineCardInk);

    // A title, subtotal or page break gets a single row without price fields or options.
    if (_builtLayout) {
        auto* row = new QHBoxLayout(_body);
        row->setContentsMargins(0, 0, 0, 0);
        const QString icon = _builtType == QStringLiteral("title")      ? QStringLiteral("title")
                             : _builtType == QStringLiteral("subtotal") ? QStringLiteral("functions")
                                                                        : QStringLiteral("insert_page_break");
        row->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors&) { return kLineCardMuted; }, _body));
        _description->setPlaceholderText(_builtType == QStringLiteral("subtotal")     ? QStringLiteral("Sous-total")
                                         : _builtType == QStringLiteral("page_break") ? QStringLiteral("Saut de page")
                                                                                      : QStringLiteral("Titre du bloc"));
        _description->setToolTip(QStringLiteral("Texte du bloc"));
        if (_builtType == QStringLiteral("title")) {
            QFont bold = _description->font();
            bold.setWeight(QFont::ExtraBold);
            _description->setFont(bold);
        }
        row->addWidget(_description, 1);
        if (_builtType == QStringLiteral("subtotal")) {
            row->addSpacing(12);
            row->addWidget(_amount);
        } else {
            // Hidden rather than left out, because refresh and refreshAmount set its text for
            // every type.
            _amount->hide();
        }
        row->addWidget(_remove);
        // A child added to a parent that is already visible starts hidden, so a rebuilt body has
        // to be shown explicitly.
        _body->show();
        refresh(_taxRules, _sections, _subtotal, _removable);
        return;
    }

    auto* column = docview::column(_body, 0);
    auto* top = new QHBoxLayout;
    // A product identifier on the draft decides the icon and the caption; it does not change which
    // fields are offered.
    const bool fromCatalogue = _draft->productUuid.has_value();
    top->addWidget(new TiskrelIconLabel(fromCatalogue ? QStringLiteral("inventory_2") : QStringLiteral("notes"), 16,
                                        [](const TiskrelColors&) { return kLineCardMuted; }, _body));
    auto* caption = docview::text(fromCatalogue ? QStringLiteral("Produit du catalogue") : QStringLiteral("Prestation / ligne libre"),
                                  _body, TiskrelTextStyle::bodySmall, -1, false);
    docview::tintFixed(caption, kLineCardMuted);
    top->addWidget(caption, 1);
    _amount->setFixedWidth(110);
    _amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(_amount);
    top->addWidget(_remove);
    column->addLayout(top);
    column->addSpacing(8);

    _description->setToolTip(QStringLiteral("Description"));
    _description->setPlaceholderText(QStringLiteral("Description"));
    _quantity = numberField(&docedit::LineDraft::quantity, QStringLiteral("Qté"), "line-quantity");
    _unit = new QLineEdit(json::text(_draft->data, "unit"), _body);
    _unit->setObjectName(QStringLiteral("line-unit"));
    _unit->setPlaceholderText(QStringLiteral("Unité"));
    // The unit travels in the stored fields and changes no amount.
    connect(_unit, &QLineEdit::textEdited, this, [this](const QString& text) { _draft->data["unit"] = json::str(text); });
    _price = numberField(&docedit::LineDraft::price, QStringLiteral("Prix HT"), "line-price");
    _tax = new QComboBox(_body);
    _tax->setObjectName(QStringLiteral("line-tax"));
    _tax->setPlaceholderText(QStringLiteral("TVA"));
    _tax->setToolTip(QStringLiteral("TVA"));
    // activated fires on the user's choice and not when refresh sets the index, so refilling the
    // box does not write to the draft.
    connect(_tax, &QComboBox::activated, this, [this](int index) {
        _draft->taxRuleId = _tax->itemData(index).toString();
        changed();
    });
    _fields = new QWidget(_body);
    // placeFields reads these boxes by position: description 0, quantity 1, unit 2, price 3, tax
    // 4. Both places have to change together.
    _labelled = {lineCardLabelled(_description, QStringLiteral("Description"), _fields),
                 lineCardLabelled(_quantity, QStringLiteral("Qté"), _fields), lineCardLabelled(_unit, QStringLiteral("Unité"), _fields),
                 lineCardLabelled(_price, QStringLiteral("Prix HT"), _fields), lineCardLabelled(_tax, QStringLiteral("TVA"), _fields)};
    _fieldGrid = new QGridLayout(_fields);
    _fieldGrid->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_fields);

    _optionsToggle = new QPushButton(QStringLiteral("Options de la ligne"), _body);
    _optionsToggle->setObjectName(QStringLiteral("line-options-toggle"));
    _optionsToggle->setCheckable(true);
    TiskrelTheme::setVariant(_optionsToggle, QStringLiteral("text"));
    QFont small = _optionsToggle->font();
    small.setPixelSize(13);
    _optionsToggle->setFont(small);
    // Captures the button by pointer because the toggled handler below keeps a copy of this
    // function after build has returned.
    const auto arrow = [toggle = _optionsToggle](bool open) {
        tiskrelSetButtonIcon(toggle, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 18,
                             [](const TiskrelColors& c) { return c.primary; });
    };
    column->addWidget(_optionsToggle, 0, Qt::AlignLeft);
    _options = new QWidget(_body);
    // Wraps on a phone rather than widening the page.
    auto* optionRow = new TiskrelFlowLayout(_options, 12, 8);
    optionRow->setContentsMargins(0, 0, 0, 0);
    _type = new QComboBox(_options);
    _type->setObjectName(QStringLiteral("line-type"));
    _type->setToolTip(QStringLiteral("Type de ligne"));
    for (const auto& [value, label] : types())
        _type->addItem(label, value);
    // 150 wide, or what its longest type needs to show whole in the field's padding.
    _type->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _type->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _type->setMinimumWidth(150);
    // A type that is not in the list gives -1, which leaves the box without a selection and the
    // draft unchanged.
    _type->setCurrentIndex(_type->findData(_builtType));
    connect(_type, &QComboBox::activated, this, [this](int index) { chooseType(_type->itemData(index).toString()); });
    _discount = numberField(&docedit::LineDraft::discount, QStringLiteral("Remise %"), "line-discount");
    // numberField creates the field under the body; moving it here makes it show and hide with the
    // other options.
    _discount->setParent(_options);
    _discount->setFixedWidth(80);
    _option = new QCheckBox(QStringLiteral("Option"), _options);
    _option->setObjectName(QStringLiteral("line-option"));
    _option->setFixedWidth(135);
    // Set before the signal is connected, so showing the stored state does not go through
    // setOption and report a change.
    _option->setChecked(_draft->isOption());
    connect(_option, &QCheckBox::toggled, this, &DocumentLineCard::setOption);
    _section = new QComboBox(_options);
    _section->setObjectName(QStringLiteral("line-section"));
    _section->setToolTip(QStringLiteral("Section"));
    _section->setFixedWidth(160);
    connect(_section, &QComboBox::activated, this, [this](int index) {
        // The item data is the section's position in the list, with -1 for "Sans section", which
        // becomes an empty value in the draft.
        const int value = _section->itemData(index).toInt();
        _draft->sectionIndex = value < 0 ? std::nullopt : std::optional<int>(value);
        changed();
    });
    optionRow->addWidget(_type);
    optionRow->addWidget(_discount);
    optionRow->addWidget(_option);
    optionRow->addWidget(_section);
    column->addWidget(_options);
    const QString discountText = _draft->discount;
    // The options start open when one of them is in use, so a set value is not hidden. The
    // discount is compared as text: empty or "0" does not count, "5" does.
    const bool open = _draft->isOption() || !(discountText.isEmpty() || discountText == QStringLiteral("0"))
                      || _draft->sectionIndex.has_value();
    // toggled is connected further down, so the visibility and the arrow are set by hand for the
    // first state.
    _optionsToggle->setChecked(open);
    _options->setVisible(open);
    arrow(open);
    connect(_optionsToggle, &QPushButton::toggled, _options, [options = _options, arrow](bool shown) {
        options->setVisible(shown);
        arrow(shown);
    });

    // resizeEvent places the fields again only when this flag changes, so it has to match the
    // current width before the first placing.
    _wide = width() >= wideWidth;
    placeFields();
    _body->show();
    refresh(_taxRules, _sections, _subtotal, _removable);
}

// Moves the same five boxes between one row and a two-column form. Leaving the grid does not
// delete them, so the typed text survives the switch.
void DocumentLineCard::placeFields()
{
    if (!_fieldGrid)
        return;
    // Each field stands in its labelled box: the boxes are placed and sized.
    QWidget* const description = _labelled[0];
    QWidget* const quantity = _labelled[1];
    QWidget* const unit = _labelled[2];
    QWidget* const price = _labelled[3];
    QWidget* const tax = _labelled[4];
    for (QWidget* w : _labelled)
        _fieldGrid->removeWidget(w);
    // A grid keeps its column stretches after its widgets leave; the narrow form's share for
    // column 1 would otherwise widen the quantity column.
    for (int i = 0; i < _fieldGrid->columnCount(); ++i)
        _fieldGrid->setColumnStretch(i, 0);
    _fieldGrid->setHorizontalSpacing(12);
    // The four fixed widths make 410 pixels and the four gaps 48, so the description takes what
    // remains beyond 458.
    if (_wide) {
        _fieldGrid->setVerticalSpacing(0);
        _fieldGrid->addWidget(description, 0, 0, Qt::AlignTop);
        _fieldGrid->addWidget(quantity, 0, 1, Qt::AlignTop);
        _fieldGrid->addWidget(unit, 0, 2, Qt::AlignTop);
        _fieldGrid->addWidget(price, 0, 3, Qt::AlignTop);
        _fieldGrid->addWidget(tax, 0, 4, Qt::AlignTop);
        _fieldGrid->setColumnStretch(0, 1);
        quantity->setFixedWidth(80);
        unit->setFixedWidth(110);
        price->setFixedWidth(120);
        tax->setFixedWidth(100);
    } else {
        _fieldGrid->setVerticalSpacing(16);
        _fieldGrid->addWidget(description, 0, 0, 1, 2);
        _fieldGrid->addWidget(quantity, 1, 0);
        _fieldGrid->addWidget(unit, 1, 1);
        _fieldGrid->addWidget(price, 2, 0);
        _fieldGrid->addWidget(tax, 2, 1);
        _fieldGrid->setColumnStretch(0, 1);
        _fieldGrid->setColumnStretch(1, 1);
        // setFixedWidth sets both the minimum and the maximum, so both are released here;
        // otherwise the boxes would keep their wide-form widths.
        for (QWidget* w : {quantity, unit, price, tax}) {
            w->setMinimumWidth(0);
            w->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
}

void DocumentLineCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= wideWidth;
    // Acts only when the width crosses the threshold, not at each step of a resize.
    if (wide != _wide) {
        _wide = wide;
        placeFields();
    }
}

// Updates the amount without refilling the boxes, which suits a change made while the user is
// typing. The subtotal is kept for the next build. If the draft's type has changed, the text is
// left alone until refresh rebuilds the card.
void DocumentLineCard::refreshAmount(std::optional<qint64> subtotal)
{
    _subtotal = subtotal;
    if (_draft->type() != _builtType || _draft->isLayout() != _builtLayout)
        return;
    // Layout lines show the subtotal handed in, or zero when there is none; other lines show the
    // draft's own total.
    _amount->setText(lineCardMoney(_builtLayout ? subtotal.value_or(0) : _draft->totalExcl()));
}

void DocumentLineCard::refresh(const QList<Json>& taxRules, const QList<Json>& sections, std::optional<qint64> subtotal,
                               bool removable)
{
    // Stored first, because build takes them from the members when it refreshes the new widgets.
    _taxRules = taxRules;
    _sections = sections;
    _subtotal = subtotal;
    _removable = removable;
    if (_draft->type() != _builtType || _draft->isLayout() != _builtLayout) {
        build();
        // build has already run a full refresh on the new widgets, so nothing is left to do here.
        return;
    }
    _remove->setEnabled(removable);
    if (_builtLayout)
        _amount->setText(lineCardMoney(subtotal.value_or(0)));
    else
        _amount->setText(lineCardMoney(_draft->totalExcl()));
    if (_tax) {
        // Clearing and refilling moves the current index; the signals stay blocked until the
        // draft's choice is selected again.
        const QSignalBlocker block(_tax);
        _tax->clear();
        for (const Json& rule : taxRules)
            _tax->addItem(rateLabel(json::at(rule, "rate")), json::text(rule, "id"));
        // With no rule set, or one missing from the list, the index is -1 and the placeholder
        // shows; the draft keeps its value.
        _tax->setCurrentIndex(_draft->taxRuleId ? _tax->findData(*_draft->taxRuleId) : -1);
    }
    if (_section) {
        const QSignalBlocker block(_section);
        _section->clear();
        _section->addItem(QStringLiteral("Sans section"), -1);
        for (int i = 0; i < sections.size(); ++i)
            _section->addItem(json::text(sections.at(i), "title"), i);
        // A draft without a section looks up -1 and so selects "Sans section".
        _section->setCurrentIndex(_section->findData(_draft->sectionIndex.value_or(-1)));
        _section->setVisible(!sections.isEmpty());
    }
}

void DocumentLineCard::chooseType(const QString& type)
{
    _draft->data["line_type"] = json::str(type);
    // The earlier price text is overwritten, so switching back to a priced type starts from "0".
    if (type == QStringLiteral("text") || lineCardLayoutType(type))
        _draft->price = QStringLiteral("0");
    // Fills in a blank description only, so the user's text is kept. It has to happen before
    // refresh, since a rebuild reads the description from the draft. A title gets an empty string
    // and so shows its placeholder.
    if (lineCardLayoutType(type) && _draft->description.trimmed().isEmpty())
        _draft->description = type == QStringLiteral("subtotal")     ? QStringLiteral("Sous-total")
                              : type == QStringLiteral("page_break") ? QStringLiteral("Saut de page")
                                                                     : QString();
    // The owner is told first; refresh then rebuilds the body if the draft now reports another
    // type, or just updates the current one.
    changed();
    refresh(_taxRules, _sections, _subtotal, _removable);
}

void DocumentLineCard::setOption(bool option)
{
    // Starts from the existing metadata so that its other keys are kept; when it is absent or not
    // an object, an empty object takes its place.
    Json metadata = _draft->data.contains("metadata") && _draft->data["metadata"].is_object() ? _draft->data["metadata"]
                                                                                               : Json::object();
    metadata["is_option"] = option;
    _draft->data["metadata"] = metadata;
    changed();
}

// False for a layout line, which has no options, and also while the card or a parent is hidden,
// since isVisible depends on the ancestors.
bool DocumentLineCard::optionsOpen() const { return _options && _options->isVisible(); }
