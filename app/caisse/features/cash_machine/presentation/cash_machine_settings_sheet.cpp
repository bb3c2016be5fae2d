/*
 * Shows which cash machine the till is set up with and lets the user probe it. Everything variable
 * on screen is derived in one rebuild from the providers' settings plus three fields that the
 * connection test writes: running, failed and message. The constructor builds the lasting frame,
 * then a settings change or a step of the test changes state first and rebuilds after. The test is
 * a coroutine on the dialog, and the opening function at the end waits until the dialog is closed.
 */
#include "caisse/features/cash_machine/presentation/cash_machine_settings_sheet.h"

#include "caisse/core/providers.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/core/theme/caisse_theme.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps a configured name or an error message containing angle brackets from being read
// as markup. The label has no parent until the layout it is added to gives it one.
QLabel* settingsText(const QString& text, bool small = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (small) {
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    }
    return label;
}

} // namespace

CashMachineSettingsDialog::CashMachineSettingsDialog(FocusRoute* route, CaisseProviders* providers, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _providers(providers)
{
    setObjectName(QStringLiteral("cash-machine-settings"));
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("savings"), QStringLiteral("Monnayeur")));
    // Only this inner layout is emptied on a rebuild; the heading and the two buttons around it
    // live as long as the dialog.
    _body = new QVBoxLayout;
    layout->addLayout(_body);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _testButton = new QPushButton(QStringLiteral("Tester la connexion"));
    _testButton->setObjectName(QStringLiteral("cash-machine-test"));
    _testButton->setIcon(materialIcon(QStringLiteral("lan"), 18, TiskrelTheme::colors().primary));
    connect(_testButton, &QPushButton::clicked, this, [this] { launch(this, _test()); });
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(QStringLiteral("cash-machine-close"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    actions->addWidget(_testButton);
    actions->addWidget(close);
    layout->addLayout(actions);
    if (_providers)
        connect(&_providers->cashMachineSettings(), &CashMachineSettingsNotifier::changed, this, &CashMachineSettingsDialog::_rebuild);
    // The first rebuild comes last because it uses both _body and _testButton.
    _rebuild();
}

void CashMachineSettingsDialog::_rebuild()
{
    clearCashDialogLayout(_body);
    // The providers are held weakly, so they can be gone by now; default settings are then shown
    // instead.
    const CashMachineSettings settings = _providers ? _providers->cashMachineSettings().state() : CashMachineSettings{};
    const bool cashdro = settings.kind == CashMachineKind::cashdro;
    if (cashdro) {
        const CashdroConfig& config = settings.cashdro;
        const QString address = (config.useHttps ? QStringLiteral("https") : QStringLiteral("http")) + QStringLiteral("://") + config.host
                              + u':' + QString::number(config.port);
        auto* line = new QHBoxLayout;
        line->addWidget(new TiskrelIconLabel(QStringLiteral("savings"), 24, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* title = settingsText(settings.name.value_or(QStringLiteral("CashDro")));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
        texts->addWidget(title);
        texts->addWidget(settingsText(address));
        line->addLayout(texts, 1);
        _body->addLayout(line);
        _body->addWidget(settingsText(config.allowManualCash ? QStringLiteral("Espèces au comptoir acceptées en secours.")
                                                             : QStringLiteral("Pas d’espèces au comptoir tant que le monnayeur est relié."),
                                      true));
    } else {
        _body->addWidget(settingsText(QStringLiteral("Aucun monnayeur relié à cette caisse : les espèces sont saisies au comptoir.")));
    }
    _body->addWidget(settingsText(QStringLiteral("Se règle dans Gestion › Magasin › Paiements."), true));
    if (_message) {
        auto* message = settingsText(*_message);
        message->setObjectName(QStringLiteral("cash-machine-message"));
        message->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
        // The colour goes into the style sheet as a fixed value, so it is picked again at each
        // rebuild from the outcome of the last test.
        const QColor colour = _failed ? TiskrelTheme::colors().error : TiskrelTheme::colors().primary;
        message->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        _body->addWidget(message);
    }
    // The button lies outside the rebuilt part, so its state is set here by hand. Disabling it
    // during a test keeps a second click from starting another probe.
    _testButton->setVisible(cashdro);
    _testButton->setEnabled(!_testing);
    relayoutCashDialog(this, _route);
}

QCoro::Task<void> CashMachineSettingsDialog::_test()
{
    // This shared copy lives in the coroutine and keeps the machine alive across the wait, even if
    // the providers drop theirs meanwhile.
    const std::shared_ptr<CashMachine> machine = _providers ? _providers->sharedCashMachine() : nullptr;
    if (!machine)
        co_return;
    // The flag is set and the old result removed before the wait, so the button is already
    // disabled while the probe runs.
    _testing = true;
    _message.reset();
    _rebuild();
    std::optional<QString> failure;
    try {
        co_await guarded(this, machine->probe());
    } catch (const Cancelled&) {
        // Cancellation must leave before the catch-all below, which would turn it into a
        // connection failure and go on to rebuild the dialog.
        throw;
    } catch (const CashMachineException& error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Impossible de joindre la machine. Vérifie le réseau et l’alimentation du monnayeur.");
    }
    _testing = false;
    // An empty failure means success: _failed becomes false and the message is the fallback on the
    // next line. With a failure text, that text is shown in the error colour.
    _failed = bool(failure);
    _message = failure.value_or(QStringLiteral("Le monnayeur répond."));
    _rebuild();
}

QCoro::Task<void> cashMachineSettingsSheet(QWidget* context)
{
    // The container is read from the calling screen: the dialog is not placed yet when it is built.
    QPointer<CaisseProviders> providers = CaisseProviders::of(context);
    // The builder captures a weak pointer, so providers destroyed before it runs reach the dialog
    // as null, which it accepts.
    std::function<QWidget*(FocusRoute*)> builder = [providers](FocusRoute* route) -> QWidget* {
        return new CashMachineSettingsDialog(route, providers.data());
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}
