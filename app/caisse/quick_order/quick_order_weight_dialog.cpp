/*
 * Asks for a weight or a number of persons, checks it against the product's bounds and closes the
 * route with a _WeightChoice. Two things drive the dialog: _mode, which decides the unit, the
 * bounds, the field's name and the price used, and the field's text, which is read afresh at each
 * call instead of being stored. Each edit runs _redraw, which recomputes the rule, the estimate,
 * the problem and the state of the add button. _submit checks again, rounds the entry and hands it
 * over.
 */
#include "caisse/quick_order/quick_order_weight_dialog.h"

#include "caisse/quick_order/quick_order_lines.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/money.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

_WeightSaleDialog::_WeightSaleDialog(Product product, std::optional<QString> saleMode, std::optional<double> quantity,
                                     FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _product(std::move(product)), _route(route)
{
    setObjectName(QStringLiteral("quick-order-weight-dialog"));
    setMinimumWidth(380);
    // Set before any text is built, since the labels and the starting quantity depend on it. A
    // request for persons on a product that doesn't allow them leaves the default, "weight".
    if (saleMode == QStringLiteral("persons") && personsAllowed())
        _mode = QStringLiteral("persons");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(10);
    QLabel* title = plainLabel(_product.name, this);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    column->addWidget(title);
    // The two mode buttons exist only when there is a choice; otherwise both pointers stay null,
    // which _redraw tests.
    if (personsAllowed()) {
        auto* chips = new QHBoxLayout();
        _byWeight = new QPushButton(QStringLiteral("Au poids (kg)"), this);
        _byWeight->setObjectName(QStringLiteral("quick-order-weight-mode-weight"));
        _byPersons = new QPushButton(QStringLiteral("À la personne"), this);
        _byPersons->setObjectName(QStringLiteral("quick-order-weight-mode-persons"));
        for (QPushButton* chip : {_byWeight, _byPersons}) {
            chip->setCheckable(true);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        // clicked, unlike toggled, isn't emitted by setChecked, so _redraw can set the buttons
        // without switching the mode again.
        connect(_byWeight, &QPushButton::clicked, this, [this] { _switchMode(QStringLiteral("weight")); });
        connect(_byPersons, &QPushButton::clicked, this, [this] { _switchMode(QStringLiteral("persons")); });
        column->addLayout(chips);
    }
    _fieldLabel = plainLabel(QString(), this);
    column->addWidget(_fieldLabel);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("quick-order-weight-field"));
    column->addWidget(_field);
    _rule = plainLabel(QString(), this, "quick-order-weight-rule");
    TiskrelTheme::setTextRole(_rule, QStringLiteral("secondary"));
    column->addWidget(_rule);
    _estimate = plainLabel(QString(), this, "quick-order-weight-estimate");
    _estimate->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
    column->addWidget(_estimate);
    _problem = plainLabel(QString(), this, "quick-order-weight-problem");
    _problem->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(this).error.name()));
    column->addWidget(_problem);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { if (_route) _route->close(); });
    buttons->addWidget(cancel);
    _add = new QPushButton(QStringLiteral("Ajouter"), this);
    _add->setObjectName(QStringLiteral("quick-order-weight-add"));
    TiskrelTheme::setVariant(_add, QStringLiteral("filled"));
    connect(_add, &QPushButton::clicked, this, &_WeightSaleDialog::_submit);
    buttons->addWidget(_add);
    column->addLayout(buttons);

    const double least = _minimum();
    // A quantity from the caller wins, then the minimum, then 1. The text is set before
    // textChanged is connected, so the first refresh is the explicit one at the end.
    _field->setText(quantityLabel(quantity ? *quantity : (least > 0 ? least : 1.0)));
    connect(_field, &QLineEdit::textChanged, this, &_WeightSaleDialog::_redraw);
    // Enter reaches _submit even while the add button is disabled, which is why _submit repeats
    // the check.
    connect(_field, &QLineEdit::returnPressed, this, &_WeightSaleDialog::_submit);
    // Queued so that focus and selection come after the constructor has returned, once the event
    // loop runs. The field is the context, so the call is dropped if the field is destroyed first.
    // With the text selected, typing replaces the proposed quantity.
    QMetaObject::invokeMethod(_field, [field = _field] { field->setFocus(); field->selectAll(); }, Qt::QueuedConnection);
    _redraw();
}

bool _WeightSaleDialog::personsAllowed() const
{
    // The sale mode isn't enough: without a positive weight per person, the estimate in persons
    // would come to 0 kg.
    return _product.saleMode == QStringLiteral("weight_or_persons") && _product.gramsPerPerson.value_or(0) > 0;
}

QString _WeightSaleDialog::_unit() const { return _mode == QStringLiteral("persons") ? QStringLiteral("pers.") : QStringLiteral("kg"); }

double _WeightSaleDialog::_minimum() const
{
    // Persons start at 1 when the product sets no minimum. For weights 0 stands for no minimum, so
    // callers test for a value above 0 before using or showing it.
    return _mode == QStringLiteral("persons") ? double(_product.personsMin.value_or(1)) : _product.weightMinKg.value_or(0.0);
}

std::optional<double> _WeightSaleDialog::_maximum() const
{
    if (_mode == QStringLiteral("persons"))
        return _product.personsMax ? std::optional<double>(double(*_product.personsMax)) : std::nullopt;
    return _product.weightMaxKg;
}

QString _WeightSaleDialog::_fieldName() const
{
    return _mode == QStringLiteral("persons") ? QStringLiteral("Nombre de personnes") : QStringLiteral("Poids en kg");
}

typed::Reading _WeightSaleDialog::_reading() const { return readOrderQuantity(_field->text(), _fieldName()); }

std::optional<double> _WeightSaleDialog::_quantity() const { return _reading().toDouble(); }

// Returns the first problem found, or nothing when the entry can be accepted. The reading is
// tested first because the later checks dereference its number.
std::optional<QString> _WeightSaleDialog::quantityProblem() const
{
    const typed::Reading reading = _reading();
    if (!reading.ok())
        return reading.refusal();
    const std::optional<double> quantity = reading.toDouble();
    const double least = _minimum();
    // The tolerance widens both bounds, so an entry that misses one only by floating-point error
    // still passes: with a tolerance t, a minimum of 2 is met from 2 - t and a maximum of 5 up to
    // 5 + t.
    if (least > 0 && *quantity + kOrderBoundTolerance < least)
        return QStringLiteral("Minimum ") + quantityLabel(least) + u' ' + _unit() + QStringLiteral(" par ligne.");
    if (const std::optional<double> most = _maximum(); most && *quantity - kOrderBoundTolerance > *most)
        return QStringLiteral("Maximum ") + quantityLabel(*most) + u' ' + _unit() + QStringLiteral(" par ligne. Ajoutez une seconde ligne au-delà.");
    // Measures the distance to the nearest whole number: 2.5 rounds to 3, a distance of 0.5, which
    // is compared with the tolerance.
    if (_mode == QStringLiteral("persons") && std::abs(*quantity - std::round(*quantity)) > kWholePersonsTolerance)
        return QStringLiteral("Indiquez un nombre entier de personnes.");
    return std::nullopt;
}

// Tests the reading and the unit price but not the bounds, so an estimate can appear beside a
// minimum or maximum message.
std::optional<QString> _WeightSaleDialog::estimate() const
{
    const std::optional<double> quantity = _quantity();
    const bool persons = _mode == QStringLiteral("persons");
    const std::optional<qint64> unitPrice = persons ? _product.pricePerPersonTtcMinor() : _product.pricePerKgTtcMinor();
    if (!quantity || !unitPrice)
        return std::nullopt;
    // Only the displayed weight is converted; the price is the unit price times the number typed.
    // For 6 persons at 250 g and 800 cents each, the weight is 6 × 250 / 1000 = 1.5 kg and the
    // price 4800 cents.
    const double kilograms = persons ? *quantity * double(_product.gramsPerPerson.value_or(0)) / 1000.0 : *quantity;
    const QString price = money(exact::times(*unitPrice, *quantity));
    const QString weight = quantityLabel(kilograms) + QStringLiteral(" kg · prix indicatif ") + price;
    return persons ? quantityLabel(*quantity) + QStringLiteral(" pers. ≈ ") + weight : weight;
}

void _WeightSaleDialog::_switchMode(const QString& mode)
{
    // The mode must change before _minimum() is called, since that reads it. The old entry is then
    // replaced, because a number of kilograms means nothing as a number of persons.
    _mode = mode;
    const double least = _minimum();
    _field->setText(quantityLabel(least > 0 ? least : 1.0));
    // Needed even though setText can trigger a refresh: when the text stays the same, as from 1 to
    // 1, textChanged isn't emitted. It also checks the active button again after a click on it has
    // unchecked it.
    _redraw();
}

void _WeightSaleDialog::_submit()
{
    if (quantityProblem())
        return;
    double quantity = *_quantity();
    // Persons are stored as a whole number, which removes the small deviation quantityProblem lets
    // through. Weights are kept to three decimals, that is to the gram: 1.2346 becomes 1.235.
    quantity = _mode == QStringLiteral("persons") ? std::round(quantity) : exact::roundedDouble(quantity, 3);
    if (_route)
        _route->closeWith(_WeightChoice{_mode, quantity});
}

void _WeightSaleDialog::_redraw()
{
    const bool persons = _mode == QStringLiteral("persons");
    if (_byWeight) {
        _byWeight->setChecked(!persons);
        _byPersons->setChecked(persons);
        TiskrelTheme::setVariant(_byWeight, persons ? QString() : QStringLiteral("filled"));
        TiskrelTheme::setVariant(_byPersons, persons ? QStringLiteral("filled") : QString());
    }
    _fieldLabel->setText(_fieldName());
    _field->setPlaceholderText(_unit());
    QStringList parts;
    if (_minimum() > 0)
        parts << QStringLiteral("min. ") + quantityLabel(_minimum()) + u' ' + _unit();
    if (const std::optional<double> most = _maximum())
        parts << QStringLiteral("max. ") + quantityLabel(*most) + u' ' + _unit();
    // Shown in both modes, as the portion weight also helps a seller who is entering kilograms.
    if (_product.gramsPerPerson.value_or(0) > 0)
        parts << QString::number(*_product.gramsPerPerson) + QStringLiteral(" g par personne");
    _rule->setText(parts.join(QStringLiteral(" · ")));
    _rule->setVisible(!parts.isEmpty());
    const std::optional<QString> estimated = estimate();
    _estimate->setText(estimated.value_or(QString()));
    _estimate->setVisible(estimated.has_value());
    const std::optional<QString> problem = quantityProblem();
    _problem->setText(problem.value_or(QString()));
    _problem->setVisible(problem.has_value());
    _add->setEnabled(!problem);
}

QCoro::Task<std::optional<_WeightChoice>> showWeightSaleDialog(QWidget* context, Product product, std::optional<QString> saleMode,
                                                               std::optional<double> quantity)
{
    std::function<QWidget*(FocusRoute*)> builder = [product, saleMode, quantity](FocusRoute* route) -> QWidget* {
        return new _WeightSaleDialog(product, saleMode, quantity, route);
    };
    // The type given here must be the one _submit passes to closeWith. Cancelling closes the route
    // without a choice.
    co_return co_await showCaisseDialog<_WeightChoice>(std::move(builder), context);
}
