/*
 * Two on/off settings held by the backend, each read the first time its widget is shown and
 * written when the user flips the switch. Both classes keep the last answer in _value, where empty
 * means not known yet, and a failure's text in _error; _redraw() works out from these two what is
 * visible. The switch line starts each write and passes in the handle and the wanted value. On a
 * refused write, StoreCustomersSetting keeps the text beside its row, while
 * ProductOrderSettingsSection throws the failure back to the switch line.
 */
#include "settings/settings_switches.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The switch's write, as the kit's busy action names it on the line.
const QString kSwitchWrite = QStringLiteral("switch-write");

} // namespace

StoreCustomersSetting::StoreCustomersSetting(std::shared_ptr<const ClientsService> service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("settings-store-customers"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _progress = tiskrelBusyBar(this, "settings-store-customers-progress");
    column->addWidget(_progress, 0, Qt::AlignHCenter);
    // The key must be the one isSaving() asks about, or a running write would go unnoticed there.
    _row = SettingsSwitchLine::writing(QStringLiteral("Afficher les clients des magasins et revendeurs"),
                                       QStringLiteral("Dans la liste Clients, avec un filtre par origine. La caisse et la prise de "
                                                      "commande les trouvent toujours."),
                                       [this](WriteHandle write, bool show) { return _save(write, show); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kSwitchWrite}, this);
    _row->setObjectName(QStringLiteral("settings-show-store-customers"));
    _row->control()->setObjectName(QStringLiteral("settings-show-store-customers-switch"));
    column->addWidget(_row);
    _failure = new ErrorView(ErrorView::Form::block, QString(), [this] { launch(this, _load()); }, {}, {}, this);
    _failure->withKeys(QStringLiteral("settings-store-customers-failure"), QStringLiteral("settings-store-customers-retry"),
                       QStringLiteral("settings-store-customers-error"));
    column->addWidget(_failure);
    // With neither value nor error yet, this first pass leaves only the progress bar showing.
    _redraw();
}

void StoreCustomersSetting::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget reappears, so _started limits the automatic read
    // to the first one.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

QCoro::Task<void> StoreCustomersSetting::_load()
{
    // Clearing the error first brings the progress bar back when no value is known. After a
    // refused write the row stays visible with its old value during the read.
    _error.reset();
    _redraw();
    // The local copy keeps the service alive while the coroutine is suspended, whatever happens to
    // the widget.
    const std::shared_ptr<const ClientsService> service = _service;
    try {
        const Json settings = co_await guarded(this, service->settings());
        // A reply that is not an object, lacks the key or holds something other than a boolean
        // counts as off, so a stored 1 reads as false.
        const auto found = settings.is_object() ? settings.find("show_store_customers") : settings.end();
        _value = found != settings.end() && found->is_boolean() && found->get<bool>();
    } catch (const Cancelled&) {
        // Passed on before the general handler, so a cancelled read neither becomes an error text
        // nor reaches _redraw().
        throw;
    } catch (const std::exception& failure) {
        _error = errorText(failure);
    }
    _redraw();
}

bool StoreCustomersSetting::isSaving() const { return isPressRunning(_row, kSwitchWrite); }

QCoro::Task<void> StoreCustomersSetting::_save(WriteHandle write, bool show)
{
    // The switch shows the wanted value meanwhile: only the old failure goes.
    _error.reset();
    // _redraw() would not do here: it sets the switch from _value, which still holds the old
    // state, and would flip it back during the write.
    _failure->setVisible(false);
    const std::shared_ptr<const ClientsService> service = _service;
    try {
        // The backend's answer counts, not the wanted value: if show is true and the answer is
        // false, _redraw() turns the switch off again.
        _value = co_await guarded(this, service->setShowStoreCustomers(write, show));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // No answer: the switch's write tells it and reads the setting again
        // before the switch is live; a refusal stays here, with its retry.
        if (isOutcomeUnknown(failure))
            throw;
        // _value is untouched by a refusal, so the _redraw() below puts the switch back to the
        // last known state beside the error.
        _error = errorText(failure);
    }
    _redraw();
}

// Value and error are independent: neither shows the progress bar, a value alone the row, an error
// alone the failure view, and both together the row with the failure below it.
void StoreCustomersSetting::_redraw()
{
    _progress->setVisible(!_value && !_error);
    _row->setVisible(_value.has_value());
    if (_value)
        _row->setValue(*_value);
    _failure->setVisible(_error.has_value());
    _failure->setMessage(_error.value_or(QString()));
}

const QString ProductOrderSettingsSection::kEnabledText =
    QStringLiteral("Ordre des produits activé : réglez-le dans Produits › Ordre des produits.");
const QString ProductOrderSettingsSection::kDisabledText = QStringLiteral("Ordre des produits désactivé : les produits sont rangés par nom.");

ProductOrderSettingsSection::ProductOrderSettingsSection(std::shared_ptr<const ProductsService> service, QWidget* parent)
    : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("settings-product-order-section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _progress = tiskrelBusyBar(this, "settings-product-order-progress");
    column->addWidget(_progress, 0, Qt::AlignHCenter);
    _row = SettingsSwitchLine::writing(QStringLiteral("Gérer l’ordre des produits"),
                                       QStringLiteral("Ajoute la page Produits › Ordre des produits. La production, les caisses, la "
                                                      "prise de commande et le Portail rangent alors les produits dans cet ordre, "
                                                      "catégorie par catégorie, au lieu de l’ordre alphabétique."),
                                       [this](WriteHandle write, bool enabled) { return _set(write, enabled); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kSwitchWrite}, this);
    _row->setObjectName(QStringLiteral("settings-product-order"));
    _row->control()->setObjectName(QStringLiteral("settings-product-order-switch"));
    column->addWidget(_row);
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("settings-product-order-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    column->addWidget(_errorLabel);
    _redraw();
}

void ProductOrderSettingsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

// This is the one place that sets _error, and nothing clears it, so after a failed read the row
// stays hidden.
QCoro::Task<void> ProductOrderSettingsSection::_load()
{
    const std::shared_ptr<const ProductsService> service = _service;
    try {
        _value = co_await guarded(this, service->productOrderEnabled());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _error = settingsError(failure);
    }
    _redraw();
}

bool ProductOrderSettingsSection::isSaving() const { return isPressRunning(_row, kSwitchWrite); }

QCoro::Task<void> ProductOrderSettingsSection::_set(WriteHandle write, bool enabled)
{
    // Taken before the wait, because this->window() cannot be called once the section is
    // destroyed. A QPointer turns null when its object goes, which tells the code below what it
    // may still touch.
    const QPointer<QWidget> window(this->window());
    const QPointer<ProductOrderSettingsSection> alive(this);
    const std::shared_ptr<const ProductsService> service = _service;
    std::exception_ptr failure;
    bool answer = false;
    try {
        // Awaited without guarded(), unlike the read, so that the code after it also runs when the
        // section has gone and can still report a failure.
        answer = co_await service->setProductOrderEnabled(write, enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The switch's write tells it, and reads the setting again when no
        // answer came, before the switch is live again; once the section has
        // gone, the window still tells it.
        if (alive)
            std::rethrow_exception(failure);
        if (window)
            tellFailure(window, failure);
        co_return;
    }
    // A write that succeeds after the section has gone ends silently; the members below no longer
    // exist.
    if (!alive)
        co_return;
    _value = answer;
    _redraw();
    // The text follows the answer, so asking for on and getting false back announces the disabled
    // state.
    showSnackBar(this, answer ? kEnabledText : kDisabledText);
}

// Here an error outranks a value: with both set, only the label shows. The switch is still given
// the value while hidden.
void ProductOrderSettingsSection::_redraw()
{
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _progress->setVisible(!_error && !_value);
    _row->setVisible(!_error && _value.has_value());
    if (_value)
        _row->setValue(*_value);
}
