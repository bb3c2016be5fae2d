#include "stock/screens/quick_stock_editor.h"

#include "core/ui/leave_guard.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/widgets/quantity_text.h"
#include "products/services/product_format.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The received quantity, exact; what does not read is 0.
exact::Decimal quickStockNumber(const Json& value)
{
    return exact::Decimal::fromJson(value).value_or(exact::Decimal());
}

bool quickStockWhole(const exact::Decimal& value) { return value.exactly(0).has_value(); }

bool quickStockDiffers(const exact::Decimal& a, const exact::Decimal& b) { return a.compare(b) != 0; }

// One save, on copies: it outlives the editor that started it, and its
// outcome still reaches the callbacks.
struct QuickStockSave {
    qint64 productId;
    Json record;
    StockService service;
    exact::Decimal target;
    exact::Decimal base;
    // The movement's key; a movement whose answer never came goes again
    // under its own, so that the backend takes it once.
    QString reference = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

QCoro::Task<void> quickStockSend(QuickStockSave save)
{
    // Saved a moment after the last step of the stepper, at once for a typed
    // quantity, and as the editor goes: no control is pressed. A failure,
    // an unknown outcome included, is told and the shown quantity goes back
    // to the one last saved.
    const BackgroundWrite job("enregistrement automatique du stock rapide d’un produit");
    const QString depotType = json::text(save.record, "warehouse_type");
    if (depotType == u"webshop") {
        const QString code = json::text(save.record, "warehouse_code");
        if (!code.startsWith(QStringLiteral("prestashop-")))
            throw Exception(QStringLiteral("Boutique non reconnue pour cet entrepôt."));
        if (!quickStockWhole(save.target) || !quickStockWhole(save.base))
            throw Exception(QStringLiteral("Le stock de cette boutique est un nombre entier."));
        QCoro::Task<Json> count = save.service.countWebshopPhysical(job.handle(), save.productId, code.mid(11), *save.target.exactly(0), *save.base.exactly(0));
        co_await std::move(count);
        co_return;
    }
    const qint64 depot = json::textOf(json::at(save.record, "warehouse_id")).toLongLong();
    QCoro::Task<Json> movement =
        save.service.adjustPhysical(job.handle(), save.productId, save.reference, depot, save.target - save.base, save.base);
    co_await std::move(movement);
}

QCoro::Task<void> quickStockLastSave(QList<QuickStockSave> saves, QuickStockEditor::Changed onChanged, QuickStockEditor::Failed onError)
{
    for (QuickStockSave& save : saves) {
        const exact::Decimal target = save.target;
        try {
            QCoro::Task<void> send = quickStockSend(std::move(save));
            co_await std::move(send);
            if (onChanged)
                onChanged(target.toDouble());
        } catch (const std::exception& failure) {
            if (onError)
                onError(settingsError(failure));
            co_return;
        }
    }
}

} // namespace

typed::Reading readQuickStockQuantity(const QString& typed)
{
    typed::Rules rules = stockQuantityRules();
    rules.required = false;
    return typed::read(typed, QStringLiteral("Stock physique"), rules);
}

QuickStockEditor::QuickStockEditor(qint64 productId, Json record, StockService service, Changed onChanged, Failed onError, QWidget* parent)
    : QWidget(parent), _productId(productId), _record(std::move(record)), _service(std::move(service)), _onChanged(std::move(onChanged)),
      _onError(std::move(onError))
{
    _base = _target = quickStockNumber(json::at(_record, "physical"));
    const QString suffix = QStringLiteral("%1-%2").arg(productId).arg(json::textOf(json::at(_record, "warehouse_id")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _minus = new QPushButton(QStringLiteral("−"));
    _minus->setObjectName(QStringLiteral("quick-stock-minus-") + suffix);
    _minus->setToolTip(QStringLiteral("Retirer 1"));
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("quick-stock-field-") + suffix);
    _field->setFixedWidth(64);
    _field->setAlignment(Qt::AlignCenter);
    _field->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 900));
    const bool webshop = json::text(_record, "warehouse_type") == u"webshop";
    _field->setInputMethodHints(webshop ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    _field->installEventFilter(this);
    _plus = new QPushButton(QStringLiteral("+"));
    _plus->setObjectName(QStringLiteral("quick-stock-plus-") + suffix);
    _plus->setToolTip(QStringLiteral("Ajouter 1"));
    for (QPushButton* button : {_minus, _plus}) {
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        button->setFixedWidth(44);
    }
    _ring = new QProgressBar;
    _ring->setRange(0, 0);
    _ring->setFixedSize(18, 18);
    _ring->setTextVisible(false);
    _ring->setVisible(false);
    row->addWidget(_minus);
    row->addWidget(_field);
    row->addWidget(_plus);
    row->addWidget(_ring);

    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { launch(this, _save()); });
    connect(_minus, &QPushButton::clicked, this, [this] { _set(_target - exact::Decimal::of(1), false); });
    connect(_plus, &QPushButton::clicked, this, [this] { _set(_target + exact::Decimal::of(1), false); });
    connect(_field, &QLineEdit::editingFinished, this, &QuickStockEditor::_submit);
    // Each change is saved by itself, and the last one when the editor goes.
    TiskrelLeaveGuard::optOut(this);
    _show();
}

QuickStockEditor::~QuickStockEditor()
{
    _timer.stop();
    // Leaving during a save hands the latest change to it; otherwise an
    // unsaved change is saved once more.
    if (_busy && _leftBehind) {
        *_leftBehind = _target;
    } else if (!_busy && quickStockDiffers(_target, _base)) {
        // A movement whose answer never came goes first, under its own key.
        QList<QuickStockSave> saves;
        exact::Decimal base = _base;
        if (_unsettled) {
            saves.append(QuickStockSave{_productId, _record, _service, _unsettled->target, _unsettled->base, _unsettled->reference});
            base = _unsettled->target;
        }
        if (quickStockDiffers(_target, base))
            saves.append(QuickStockSave{_productId, _record, _service, _target, base});
        (void)quickStockLastSave(std::move(saves), _onChanged, _onError);
    }
}

void QuickStockEditor::_show()
{
    if (!_field->hasFocus())
        _field->setText(productNumber(Json(_target.toDouble())));
    const bool unsaved = quickStockDiffers(_target, _base);
    _field->setStyleSheet(unsaved ? QStringLiteral("color: %1;").arg(TiskrelTheme::colors().primary.name()) : QString());
    _minus->setEnabled(_target > exact::Decimal());
    _ring->setVisible(_busy);
}

void QuickStockEditor::_set(exact::Decimal value, bool typed)
{
    if (!value.isValid())
        return;
    _target = value.isNegative() ? exact::Decimal() : value;
    _timer.stop();
    _show();
    if (typed)
        launch(this, _save());
    else
        _timer.start(kQuickStockSaveDelay.ms());
}

void QuickStockEditor::_submit()
{
    // A refusal is told and what was typed stays, for the user to mend.
    const typed::Reading reading = readQuickStockQuantity(_field->text());
    if (!reading.ok()) {
        if (_onError)
            _onError(reading.refusal());
        return;
    }
    const std::optional<exact::Decimal>& typed = reading.value();
    if (!typed) { // emptied: the shown value comes back
        _field->setText(productNumber(Json(_target.toDouble())));
        return;
    }
    const exact::Decimal value = *typed;
    if (value == _target && _target == _base)
        return;
    _set(value, true);
}

QCoro::Task<void> QuickStockEditor::_save()
{
    if (_busy || _target == _base)
        co_return;
    const exact::Decimal target = _target;
    _busy = true;
    _show();
    // The save outlives the editor (its row may be rebuilt meanwhile): past the
    // send it reads only these copies until it knows the editor is still there.
    QPointer<QuickStockEditor> alive(this);
    // A movement whose answer never came goes again first, under the same
    // key and from the same quantity: the backend takes it once, and the
    // change made since follows from what it left.
    const QuickStockSave save = _unsettled ? QuickStockSave{_productId, _record, _service, _unsettled->target, _unsettled->base, _unsettled->reference}
                                           : QuickStockSave{_productId, _record, _service, target, _base};
    const Changed onChanged = _onChanged;
    const Failed onError = _onError;
    const auto leftBehind = std::make_shared<std::optional<exact::Decimal>>();
    _leftBehind = leftBehind;
    std::optional<QString> failure;
    bool unknown = false;
    try {
        QCoro::Task<void> send = quickStockSend(save);
        co_await std::move(send);
    } catch (const std::exception& refused) {
        failure = settingsError(refused);
        unknown = isOutcomeUnknown(refused);
    }
    if (alive) {
        if (failure) {
            _target = _base;
            if (unknown)
                _unsettled = _Unsettled{save.reference, save.target, save.base};
        } else {
            _base = save.target;
            _unsettled.reset();
        }
    }
    if (failure) {
        if (onError)
            onError(*failure);
    } else if (onChanged) {
        onChanged(save.target.toDouble());
    }
    if (!alive) {
        // A change made while the request ran still goes, from what was saved.
        if (!failure && *leftBehind && quickStockDiffers(**leftBehind, save.target)) {
            QCoro::Task<void> last =
                quickStockLastSave({QuickStockSave{save.productId, save.record, save.service, **leftBehind, save.target}}, onChanged, onError);
            co_await std::move(last);
        }
        co_return;
    }
    _busy = false;
    _leftBehind.reset();
    _show();
    // A change made while the request ran goes as one more movement.
    if (isVisible() && quickStockDiffers(_target, _base) && !_timer.isActive())
        co_await _save();
}

void QuickStockEditor::setRecord(Json record)
{
    if (_busy || _timer.isActive() || quickStockDiffers(_target, _base))
        return;
    _record = std::move(record);
    // Read again: what was recorded shows, a movement left unknown included.
    _unsettled.reset();
    _base = _target = quickStockNumber(json::at(_record, "physical"));
    _show();
}

bool QuickStockEditor::eventFilter(QObject* watched, QEvent* event)
{
    // A tap in the field selects its whole text.
    if (watched == _field && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, _field, [field = _field] { field->selectAll(); });
    return QWidget::eventFilter(watched, event);
}

StockFigures::StockFigures(Json physical, Json reserved, Json available, std::optional<Json> inTransit, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stock-figures"));
    QList<std::tuple<QString, Json, bool>> tiles{{QStringLiteral("Physique total"), physical, false},
                                                 {QStringLiteral("Réservé"), reserved, false},
                                                 {QStringLiteral("Disponible"), available, true}};
    if (inTransit)
        tiles.append({QStringLiteral("En transit"), *inTransit, false});
    for (const auto& [label, value, standsOut] : tiles) {
        auto* tile = new QFrame(this);
        tile->setObjectName(QStringLiteral("stock-figure"));
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(12, 10, 12, 10);
        QLabel* caption = plainLabel(label);
        caption->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        QLabel* figure = plainLabel(productNumber(value));
        figure->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
        column->addWidget(caption);
        column->addWidget(figure);
        _tiles.append(tile);
        // The colours of where the tiles are shown (a dialog of the shell keeps its own).
        const bool highlighted = standsOut;
        TiskrelTheme::keepFresh(tile, [tile, figure, highlighted] {
            const TiskrelColors& colors = TiskrelTheme::colors(tile);
            QColor ground = highlighted ? colors.primaryContainer : colors.surfaceContainerHigh;
            if (highlighted)
                ground.setAlphaF(0.5);
            tile->setStyleSheet(QStringLiteral("QFrame#stock-figure { background: %1; border-radius: 14px; }").arg(ground.name(QColor::HexArgb)));
            if (highlighted)
                figure->setStyleSheet(QStringLiteral("color: %1;").arg(colors.primary.name()));
        });
    }
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(10);
    _place(width());
}

void StockFigures::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _place(width());
}

void StockFigures::_place(int width)
{
    const int columns = width >= kWideFrom ? int(_tiles.size()) : 2;
    if (columns == _columns)
        return;
    _columns = columns;
    for (QFrame* tile : _tiles)
        _grid->removeWidget(tile);
    for (int i = 0; i < _tiles.size(); ++i)
        _grid->addWidget(_tiles[i], i / columns, i % columns);
    for (int c = 0; c < 4; ++c)
        _grid->setColumnStretch(c, c < columns ? 1 : 0);
}
