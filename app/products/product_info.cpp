/*
 * Lays out one label and value pair, with a copy button when the row is copyable and has text.
 * Both constructors end in the one that takes JSON, which turns the value into text once and keeps
 * it; the value label, the test for the button and the clipboard work from that copy. Colours and
 * the copy icon are set in the callback given to TiskrelTheme::keepFresh, so they are applied
 * again from the current palette.
 */
#include "products/product_info.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// An absent optional becomes JSON null, which the other constructor takes as no value; an empty
// string stays a present value, though both end up shown as the dash.
Json productInfoValue(const std::optional<QString>& value) { return value ? Json(json::str(*value)) : Json(); }

} // namespace

ProductInfo::ProductInfo(const QString& label, const std::optional<QString>& value, bool copyable, QWidget* parent)
    : ProductInfo(label, productInfoValue(value), copyable, parent)
{
}

ProductInfo::ProductInfo(const QString& label, const Json& value, bool copyable, QWidget* parent)
    : QWidget(parent), _label(label)
{
    setObjectName(QStringLiteral("product-info"));
    const bool present = !value.is_null();
    _text = present ? json::textOf(value) : QString();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);

    auto* name = new QLabel(label, this);
    name->setObjectName(QStringLiteral("product-info-label"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium));
    row->addWidget(name, 2, Qt::AlignTop);

    _value = new QLabel(present && !_text.trimmed().isEmpty() ? _text : QStringLiteral("—"), this);
    _value->setObjectName(QStringLiteral("product-info-value"));
    // Plain text keeps markup characters in a value visible as typed instead of having them
    // rendered.
    _value->setTextFormat(Qt::PlainText);
    _value->setWordWrap(true);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _value->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
    auto* valueBox = new QHBoxLayout;
    valueBox->setSpacing(4);
    valueBox->addWidget(_value, 1, Qt::AlignTop);
    if (copyable && present && !_text.isEmpty()) {
        _copy = new QToolButton(this);
        _copy->setObjectName(QStringLiteral("product-info-copy"));
        _copy->setToolTip(plain_text::toolTip(QStringLiteral("Copier ") + label));
        _copy->setAccessibleName(plain_text::toolTipText(_copy->toolTip()));
        _copy->setAutoRaise(true);
        _copy->setCursor(Qt::PointingHandCursor);
        _copy->setIconSize(QSize(16, 16));
        TiskrelTheme::setVariant(_copy, QStringLiteral("icon"));
        connect(_copy, &QToolButton::clicked, this, &ProductInfo::_copyValue);
        valueBox->addWidget(_copy, 0, Qt::AlignTop);
    }
    row->addLayout(valueBox, 3);

    // Registered after the button is made, because the callback also draws its icon; _copy stays
    // null on rows without one.
    TiskrelTheme::keepFresh(this, [this, name] {
        const FocusPalette& palette = FocusPalette::of(this);
        QPalette colours = name->palette();
        colours.setColor(QPalette::WindowText, palette.muted);
        name->setPalette(colours);
        name->setStyleSheet(QStringLiteral("color: %1;").arg(palette.muted.name()));
        if (_copy)
            _copy->setIcon(materialIcon(QStringLiteral("content_copy"), 16, palette.muted));
    });
}

QString ProductInfo::shownValue() const { return _value->text(); }

void ProductInfo::_copyValue()
{
    // Takes the stored text and not the label's, so the placeholder dash cannot reach the
    // clipboard.
    QGuiApplication::clipboard()->setText(_text);
    if (isVisible())
        showSnackBar(this, QStringLiteral("Copié"));
}
