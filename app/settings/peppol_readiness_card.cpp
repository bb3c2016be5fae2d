/*
 * Draws the Peppol readiness of a company from one JSON answer: the checks, then the access-point
 * account with its form, participants, license quota and webhook addresses. The first show starts
 * refresh(), which loads the answer into _readiness, and _redraw() then throws the old body away
 * and builds a new one from the members. A save builds its request with _accountBody() and takes
 * the reply as the new readiness, without a second load. _generation settles which answer may
 * still change the card when loads and saves overlap. Choices not yet sent live in _environment,
 * _active and the _key field, outside the rebuilt body, so a redraw does not lose them.
 */
#include "settings/peppol_readiness_card.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_load_panel.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// The settings card keeps its light fill in both schemes: its inks are the light scheme's.
QColor peppolInk(QColor TiskrelColors::*role) { return TiskrelColors::light().*role; }
// The amber of the "warning" license level, the one level colour not taken from the light scheme.
// This QColor constructor ignores the alpha byte, so the colour is opaque.
const QColor kPeppolWarning(0xFFE07B00);

// A weight of 0 or less leaves font-weight out of the sheet. With #1B1C22 and 700 the label gets
// "color: #1b1c22; font-weight: 700;".
void peppolColour(QLabel* label, const QColor& colour, int weight = -1)
{
    QString sheet = QStringLiteral("color: %1;").arg(colour.name());
    if (weight > 0)
        sheet += QStringLiteral(" font-weight: %1;").arg(weight);
    // This replaces the label's whole style sheet, so colour and weight have to be given in the
    // same call: a second call would drop what the first one set.
    label->setStyleSheet(sheet);
}

// A text button as high as a check row.
QString peppolCompactButton(const QColor& colour, int weight)
{
    // The first arg() fills %1 and the second %2, so the weight must come before the colour.
    return QStringLiteral("QPushButton { min-height: 26px; padding: 0px 8px; font-weight: %1; color: %2; }").arg(weight).arg(colour.name());
}

QLabel* peppolTitle(const QString& text, QWidget* parent) { return settingsTitleLabel(text, parent); }

// Installs the layout on owner, which must not have one yet. Widgets added later become children
// of owner, which is why several callers can create theirs without a parent.
QVBoxLayout* peppolColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A quota bar with rounded ends, filled to a share in one colour.
class PeppolQuotaBar : public QWidget {
public:
    // Expects a share from 0 to 1 and does not limit it itself; _licenseView() clamps it first.
    // The share is also set as a property, so it can be read from outside by name.
    PeppolQuotaBar(double share, QColor colour, QWidget* parent) : QWidget(parent), _share(share), _colour(std::move(colour))
    {
        setObjectName(QStringLiteral("peppol-license-bar"));
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setProperty("share", share);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The track is the fill colour at 18 % opacity, so it changes with the license level
        // without a second colour to keep in step.
        QColor track = _colour;
        track.setAlphaF(0.18);
        painter.setBrush(track);
        painter.drawRoundedRect(rect(), 4, 4);
        // A share of 0 leaves the bare track. Otherwise the fill is a part of the current width:
        // 200 pixels at a share of 0.25 give 50, worked out again at each paint so it follows a
        // resize.
        if (_share > 0) {
            painter.setBrush(_colour);
            painter.drawRoundedRect(QRectF(0, 0, width() * _share, height()), 4, 4);
        }
    }

private:
    double _share;
    QColor _colour;
};

// A small chip: a mark and a word.
QWidget* peppolChip(const QString& text, bool yes, QWidget* parent)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(yes ? QStringLiteral("peppol-chip-yes") : QStringLiteral("peppol-chip-no"));
    // A QFrame rule also matches classes derived from QFrame, QLabel among them, so the border
    // reaches labels inside the chip unless they override it.
    chip->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #DBE0EF; border-radius: 10px; }"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(4);
    const QColor colour = yes ? peppolInk(&TiskrelColors::primary) : peppolInk(&TiskrelColors::error);
    auto* mark = new TiskrelIconLabel(yes ? QStringLiteral("check") : QStringLiteral("close"), 14);
    mark->setFixedColor(colour);
    row->addWidget(mark);
    auto* label = settingsPlainText(text, chip);
    label->setWordWrap(false);
    // Cancels the border that the chip's QFrame rule would otherwise draw around the word as well.
    label->setStyleSheet(QStringLiteral("border: none;"));
    row->addWidget(label);
    return chip;
}

} // namespace

void settingsScrollIntoView(QWidget* target)
{
    if (!target)
        return;
    QScrollArea* area = nullptr;
    // Starts at the parent, so a target that is itself a scroll area is moved within the one
    // around it. With nested areas only the innermost is scrolled.
    for (QWidget* up = target->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    if (!area || !area->widget())
        return;
    QScrollBar* bar = area->verticalScrollBar();
    // Measured from the top of the scrolled content, not of the viewport, so it compares directly
    // with the bar's value.
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    const int visible = area->viewport()->height();
    // Starting from the current value means a target already in full view leaves the goal
    // unchanged, and the function returns before it creates an animation.
    int goal = bar->value();
    if (top < goal)
        goal = top;
    else if (top + target->height() > goal + visible)
        goal = std::min(top, top + target->height() - visible);
    // Aligning the target's bottom edge is enough when it fits: top 900, height 200 and a viewport
    // of 500 give min(900, 600) = 600. A target taller than the viewport, say height 800, gives
    // min(900, 1200) = 900, so its top shows first. The clamp then keeps the goal within what the
    // bar can reach.
    goal = std::clamp(goal, bar->minimum(), bar->maximum());
    if (goal == bar->value())
        return;
    // The bar owns the animation, so it goes with the bar if the page closes midway; otherwise
    // DeleteWhenStopped frees it at the end.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kSettingsScrollDuration.ms());
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(goal);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The parameter has been moved from once the body runs, so the rows are read from _webhooks. They
// are built once here: new addresses need a new view.
PeppolWebhooksView::PeppolWebhooksView(Json webhooks, QWidget* parent) : QWidget(parent), _webhooks(std::move(webhooks))
{
    setObjectName(QStringLiteral("peppol-webhooks"));
    QVBoxLayout* column = peppolColumn(this, 8);
    auto* title = settingsPlainText(QStringLiteral("Webhooks Peppyrus"), this);
    peppolColour(title, QColor(0xFF1B1C22), 700);
    column->addWidget(title);
    auto* help = settingsPlainText(QStringLiteral("Recopiez ces deux adresses dans l’espace client Peppyrus : les documents reçus et le "
                                           "statut des envois arrivent alors aussitôt. Une relève de secours a lieu toutes les "
                                           "trois heures."),
                            this);
    TiskrelTheme::setTextRole(help, QStringLiteral("secondary"));
    column->addWidget(help);
    const QList<QPair<const char*, QString>> kinds{{"incoming", QStringLiteral("Documents reçus (incoming)")},
                                                   {"outgoing", QStringLiteral("Statut des envois (outgoing)")}};
    for (const auto& [key, label] : kinds) {
        const QString address = json::text(_webhooks, key);
        // An address that is missing or empty gets no row, so no "Copier" button ever puts an
        // empty text on the clipboard.
        if (address.isEmpty())
            continue;
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("peppol-webhook-") + QLatin1String(key));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = settingsPlainText(label, row);
        peppolColour(name, QColor(0xFF1B1C22), 600);
        texts->addWidget(name);
        auto* value = settingsPlainText(address, row, QStringLiteral("peppol-webhook-address"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(value);
        line->addLayout(texts, 1);
        auto* copy = new QPushButton(QStringLiteral("Copier"), row);
        copy->setObjectName(QStringLiteral("peppol-webhook-copy"));
        TiskrelTheme::setVariant(copy, QStringLiteral("text"));
        // The address is captured by value because the loop's local is gone by the time of the
        // click. Using the view as context ends the connection when the view is destroyed.
        connect(copy, &QPushButton::clicked, this, [this, address] {
            QGuiApplication::clipboard()->setText(address);
            showSnackBar(this, QStringLiteral("Adresse copiée."));
        });
        line->addWidget(copy, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
}

// _column and _key must both exist before the first _redraw(), which uses them. As _pending starts
// out true, that first draw already shows the loading bar, although the request itself waits until
// the card is shown.
PeppolReadinessCard::PeppolReadinessCard(BusinessSettingsService service, FixHandler onFix, FillHandler onFill, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _onFix(std::move(onFix)), _onFill(std::move(onFill))
{
    setObjectName(QStringLiteral("peppol-readiness-card"));
    _column = peppolColumn(this, 0);
    // The key outlives every redraw, so a reload keeps what was typed.
    _key = new QLineEdit(this);
    _key->setObjectName(QStringLiteral("peppol-api-key"));
    _key->setEchoMode(QLineEdit::Password);
    // Qt reads this number as the Unicode code point of the masking character; 8226 is U+2022, the
    // bullet.
    _key->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    _key->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _key->hide();
    _redraw();
    // A key typed and not yet sent is what would be lost.
    TiskrelLeaveGuard::trackField(_key);
}

void PeppolReadinessCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes each time the card is shown again, as on a return to its page, but only
    // the first may load. refresh() sets _started too, so a refresh asked for before the first
    // show is not followed by a second one.
    if (!_started)
        _start();
}

void PeppolReadinessCard::_start()
{
    _started = true;
    launch(this, refresh());
}

// Static, with the service taken by value: the coroutine frame holds its own copy and never
// touches the card, which may be destroyed while the request runs.
QCoro::Task<Json> PeppolReadinessCard::_load(GestionSettingsService service)
{
    const Json answer = co_await service.peppol();
    co_return json::objectAt(answer, "data");
}

QCoro::Task<void> PeppolReadinessCard::refresh()
{
    _started = true;
    // The card can be destroyed during the await. This pointer then turns null, and it has to be
    // tested before any member is read again.
    const QPointer<PeppolReadinessCard> alive(this);
    // Each load takes a number and compares it after the await. If load 1 is still waiting when
    // load 2 starts, _generation is 2, so the answer to load 1 is dropped whichever of the two
    // arrives first.
    const quint64 generation = ++_generation;
    _pending = true;
    _failure.reset();
    // Shows the loading bar at once, in place of the earlier checks or failure text.
    _redraw();
    const GestionSettingsService service = _service;
    std::optional<Json> loaded;
    QString failure;
    try {
        loaded = co_await _load(service);
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    // Gone, or a later reload took over: nothing to show here.
    if (!alive || generation != _generation)
        co_return;
    _pending = false;
    // A failed load leaves the previous _readiness in place, but _redraw() tests _failure first,
    // so the old checks are not shown as if they were current.
    if (loaded)
        _readiness = std::move(*loaded);
    else
        _failure = failure;
    _redraw();
}

QString PeppolReadinessCard::_checkLabel(const Json& check)
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("vat"), QStringLiteral("TVA de la société renseignée")},
        {QStringLiteral("participant"), QStringLiteral("Identifiant Peppol valide")},
        {QStringLiteral("address"), QStringLiteral("Adresse de la société complète")},
        {QStringLiteral("iban"), QStringLiteral("IBAN renseigné")},
        {QStringLiteral("access"), QStringLiteral("Compte Peppyrus connecté")},
        {QStringLiteral("network"), QStringLiteral("Inscrite sur le réseau Peppol")},
        {QStringLiteral("license"), QStringLiteral("Licence active et quota disponible")},
    };
    const QString key = json::text(check, "key");
    // A known key wins over the label in the answer: a check with the key "iban" reads "IBAN
    // renseigné" whatever its own label says. The answer's label serves for keys that are not in
    // this list.
    for (const auto& [known, label] : labels)
        if (known == key)
            return label;
    return json::text(check, "label");
}

Json PeppolReadinessCard::_accountBody(const Json& account, const std::optional<QString>& environment, std::optional<bool> active,
                                       const QString& key)
{
    // _accountView() picks the environment it shows by the same order of fallbacks. Change both
    // together, or the card would send something other than what it displays.
    QString chosen = environment.value_or(json::text(account, "environment"));
    if (chosen.isEmpty())
        chosen = QStringLiteral("test");
    Json body = Json::object();
    body["environment"] = json::str(chosen);
    const QString trimmed = key.trimmed();
    // A blank key is left out of the body rather than sent as an empty text, in line with the
    // placeholder that says to leave the field empty to keep the stored key.
    if (!trimmed.isEmpty())
        body["api_key"] = json::str(trimmed);
    const bool configured = json::at(account, "configured") == Json(true);
    // Without a choice, a configured account keeps its own setting, while an account not yet
    // configured defaults to on, even if it carries "active": false. With a choice made on the
    // switch, neither is looked at.
    body["active"] = active.value_or(configured ? json::at(account, "active") == Json(true) : true);
    return body;
}

// The account comes by value because the redraw below discards the view, and with it the button
// whose handler held the original. The copy lives in the coroutine frame until the save ends.
QCoro::Task<void> PeppolReadinessCard::_saveAccount(WriteHandle write, Json account)
{
    const QPointer<PeppolReadinessCard> alive(this);
    const TiskrelLeaveGuard::Writing writing(this);
    _error.reset();
    _redraw();
    // The body is fixed before the await, so typing or switching while the request runs does not
    // alter what is sent.
    const Json body = _accountBody(account, _environment, _active, _key->text());
    const GestionSettingsService service = _service;
    std::optional<Json> answer;
    QString failure;
    // Holds an exception that isOutcomeUnknown() singles out, so it can be rethrown after the card
    // has been redrawn. Other failures become text for _error.
    std::exception_ptr unknown;
    try {
        answer = co_await service.savePeppolAccount(write, body);
    } catch (const std::exception& error) {
        if (isOutcomeUnknown(error))
            unknown = std::current_exception();
        else
            failure = settingsError(error);
    }
    // Past this point members are read and written. If the card is gone, the result is dropped, an
    // unknown outcome included.
    if (!alive)
        co_return;
    if (answer) {
        // Cleared on success only: after a refusal the typed key stays in the field to be
        // corrected and sent again.
        _key->clear();
        // The answer is the new readiness: no second read.
        ++_generation;
        // The new generation makes a refresh() still in flight return before it resets _pending.
        // The loading state must therefore end here, or the bar would stay in place of the saved
        // account.
        _pending = false;
        _failure.reset();
        _readiness = json::objectAt(*answer, "data");
        showSnackBar(this, QStringLiteral("Compte Peppyrus vérifié et enregistré."));
    } else if (!unknown) {
        _error = failure;
    }
    _redraw();
    // A refusal is told on the card; an answer that never came is the
    // press's alone to tell, which reads the readiness again before
    // "Enregistrer et vérifier" is offered.
    if (unknown)
        std::rethrow_exception(unknown);
}

// The key must match the one given to onPressRun() in _accountView(), or the button text would not
// follow the save.
bool PeppolReadinessCard::isSaving() const { return isPressRunning(this, QStringLiteral("account-save")); }

void PeppolReadinessCard::showAccount()
{
    if (_account)
        settingsScrollIntoView(_account);
}

void PeppolReadinessCard::_redraw()
{
    // The key field stays the card's own while the rest is rebuilt.
    _key->hide();
    // Must happen before the old body is released: _key may sit inside the account view, and a
    // QWidget deletes its children along with itself.
    _key->setParent(this);
    if (_body) {
        _body->hide();
        _body->setParent(nullptr);
        // Deletion waits for the event loop because a redraw can be set off by the save button,
        // which lives in this very body. Deleting at once would destroy a widget still handling
        // its own click.
        _body->deleteLater();
    }
    // Stays null unless the last branch below builds the account part, so showAccount() does
    // nothing during a load or after a failure. Without the reset it could point into the old body
    // until that is deleted.
    _account = nullptr;
    auto* body = new QWidget(this);
    QVBoxLayout* column = peppolColumn(body, kGap);
    // Loading goes before failure, and failure before content. Only the last branch reads
    // _readiness.
    if (_pending) {
        auto* holder = new QWidget();
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QProgressBar(holder);
        bar->setObjectName(QStringLiteral("peppol-loading"));
        // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage,
        // as the length of the load is not known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        line->addWidget(bar);
        column->addWidget(new SettingsSurface(holder));
    } else if (_failure) {
        auto* text = settingsPlainText(QStringLiteral("Checklist indisponible : ") + *_failure, nullptr, QStringLiteral("peppol-failure"));
        TiskrelTheme::setTextRole(text, QStringLiteral("error"));
        column->addWidget(new SettingsSurface(text));
    } else {
        column->addWidget(new SettingsSurface(_checks()));
        auto* account = new SettingsSurface(_accountView());
        account->setObjectName(QStringLiteral("peppol-account"));
        _account = account;
        column->addWidget(account);
    }
    _body = body;
    _column->addWidget(body);
}

QWidget* PeppolReadinessCard::_checks()
{
    auto* checks = new QWidget();
    checks->setObjectName(QStringLiteral("peppol-checks"));
    QVBoxLayout* column = peppolColumn(checks, 8);
    column->addWidget(peppolTitle(QStringLiteral("Prêt pour Peppol ?"), checks));
    const Json& listed = json::at(_readiness, "checks");
    // Without a list of checks the title stands alone.
    if (!listed.is_array())
        return checks;
    const bool canFill = json::at(_readiness, "can_fill_from_vat") == Json(true);
    for (const Json& check : listed) {
        if (!check.is_object())
            continue;
        // Only a JSON true passes. A check without "ok" is drawn as an error and offers a button
        // to put it right.
        const bool ok = json::at(check, "ok") == Json(true);
        const QString key = json::text(check, "key");
        auto* row = new QWidget(checks);
        row->setObjectName(QStringLiteral("peppol-check-") + key);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(10);
        auto* icon = new TiskrelIconLabel(ok ? QStringLiteral("check_circle") : QStringLiteral("error"), 20);
        icon->setFixedColor(ok ? peppolInk(&TiskrelColors::primary) : peppolInk(&TiskrelColors::error));
        line->addWidget(icon, 0, Qt::AlignVCenter);
        line->addWidget(settingsPlainText(_checkLabel(check), row, QStringLiteral("peppol-check-label")), 1);
        if (ok) {
            auto* done = settingsPlainText(QStringLiteral("OK"), row);
            peppolColour(done, peppolInk(&TiskrelColors::primary), 700);
            line->addWidget(done);
        } else if (key == QLatin1String("address") && canFill) {
            // Offered for the address alone, and only when the answer says it can be filled from
            // the VAT number. A failed address check with can_fill_from_vat false falls through to
            // "À compléter →" like the others.
            auto* fill = new QPushButton(QStringLiteral("Remplir depuis la TVA"), row);
            fill->setObjectName(QStringLiteral("peppol-check-fill"));
            TiskrelTheme::setVariant(fill, QStringLiteral("text"));
            fill->setStyleSheet(peppolCompactButton(peppolInk(&TiskrelColors::primary), 600));
            connect(fill, &QPushButton::clicked, this, [this] {
                // The handler may be an empty std::function, and calling one throws
                // std::bad_function_call.
                if (_onFill)
                    _onFill();
            });
            line->addWidget(fill);
        } else {
            auto* fix = new QPushButton(QStringLiteral("À compléter →"), row);
            fix->setObjectName(QStringLiteral("peppol-check-fix"));
            TiskrelTheme::setVariant(fix, QStringLiteral("text"));
            fix->setStyleSheet(peppolCompactButton(peppolInk(&TiskrelColors::error), 700));
            // The key is copied into the handler so that the owner of the card learns which check
            // was pressed.
            connect(fix, &QPushButton::clicked, this, [this, key] {
                if (_onFix)
                    _onFix(key);
            });
            line->addWidget(fix);
        }
        column->addWidget(row);
    }
    return checks;
}

QWidget* PeppolReadinessCard::_accountView()
{
    const Json account = json::objectAt(_readiness, "account");
    auto* view = new QWidget();
    QVBoxLayout* column = peppolColumn(view, 10);
    // Only an explicit false counts as unreachable; an answer without this field goes on to the
    // form. On this path _key is not placed in the view: it stays hidden on the card and keeps its
    // text.
    if (json::at(account, "reachable") == Json(false)) {
        QString text = json::text(account, "error");
        if (text.isEmpty())
            text = QStringLiteral("Le moteur de communication ne répond pas.");
        auto* line = settingsPlainText(text, view, QStringLiteral("peppol-unreachable"));
        TiskrelTheme::setTextRole(line, QStringLiteral("error"));
        column->addWidget(line);
        return view;
    }
    const bool configured = json::at(account, "configured") == Json(true);
    column->addWidget(peppolTitle(QStringLiteral("Compte Peppyrus"), view));

    auto* environmentLabel = settingsPlainText(QStringLiteral("Environnement"), view);
    TiskrelTheme::setTextRole(environmentLabel, QStringLiteral("secondary"));
    column->addWidget(environmentLabel);
    auto* environment = new QComboBox(view);
    environment->setObjectName(QStringLiteral("peppol-environment"));
    environment->addItem(QStringLiteral("Test (aucune vraie facture)"), QStringLiteral("test"));
    environment->addItem(QStringLiteral("Production"), QStringLiteral("production"));
    QString shownEnvironment = _environment.value_or(json::text(account, "environment"));
    if (shownEnvironment.isEmpty())
        shownEnvironment = QStringLiteral("test");
    // findData() gives -1 for an environment that is not listed, which leaves the box without a
    // selection. _accountBody() would still send the account's own value until the user picks one.
    environment->setCurrentIndex(environment->findData(shownEnvironment));
    // activated fires on a user's pick and not on setCurrentIndex(), so redrawing never turns the
    // account's value into a choice. Once made, a choice wins over the account's value in later
    // redraws and saves.
    connect(environment, &QComboBox::activated, this, [this, environment](int index) {
        _environment = environment->itemData(index).toString();
    });
    column->addWidget(environment);

    auto* keyLabel = settingsPlainText(QStringLiteral("Clé API Peppyrus"), view);
    TiskrelTheme::setTextRole(keyLabel, QStringLiteral("secondary"));
    column->addWidget(keyLabel);
    // Set again on each build because the field outlives the view while the account may have
    // gained a stored key since.
    _key->setPlaceholderText(json::at(account, "api_key_set") == Json(true)
                                 ? QStringLiteral("Clé enregistrée — laisser vide pour la garder")
                                 : QString());
    _key->setParent(view);
    // _redraw() hid the field explicitly, so it would stay invisible in its new parent without
    // this call.
    _key->show();
    column->addWidget(_key);
    if (_error) {
        auto* error = settingsPlainText(*_error, view, QStringLiteral("peppol-account-error"));
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        // Caps a long refusal at three lines plus 2 pixels, so it cannot push the rest of the form
        // far down: a line spacing of 16 gives 50.
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 3 + 2);
        column->addWidget(error);
    }

    auto* activeRow = new QHBoxLayout();
    activeRow->addWidget(settingsPlainText(QStringLiteral("Envoyer et recevoir par ce compte"), view), 1);
    // Uses the same fallback as _accountBody(), so the switch shows what a save would send. The
    // state goes in through the constructor, before toggled is connected, so _active stays empty
    // until the user moves the switch.
    auto* active = new SettingsSwitch(_active.value_or(configured ? json::at(account, "active") == Json(true) : true), view);
    active->setObjectName(QStringLiteral("peppol-active"));
    connect(active, &QAbstractButton::toggled, this, [this](bool on) { _active = on; });
    activeRow->addWidget(active, 0, Qt::AlignVCenter);
    column->addLayout(activeRow);

    auto* saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    // The text is chosen when the button is built. The busy callback passed below calls _redraw()
    // for that reason: a new button is what shows the changed state.
    auto* save = new QPushButton(isSaving() ? QStringLiteral("Vérification…") : QStringLiteral("Enregistrer et vérifier"), view);
    save->setObjectName(QStringLiteral("peppol-account-save"));
    TiskrelTheme::setVariant(save, QStringLiteral("filled"));
    // Held by its press while the account is sent, drawn again or not.
    onPressRun(save, this, [this, account](WriteHandle write) { return _saveAccount(write, account); }, {.unknown = AfterUnknown::reload([this] { return refresh(); }),
                                                                         .key = QStringLiteral("account-save"),
                                                                         .busy = [this](bool) { _redraw(); }});
    saveRow->addWidget(save);
    column->addLayout(saveRow);

    // What follows describes a stored account, so an account not yet configured ends with the
    // form.
    if (!configured)
        return view;
    auto* divider = new QFrame(view);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #DBE0EF;"));
    column->addWidget(divider);
    // This error comes with the account in the loaded answer. _error, shown under the key field,
    // is the refusal of the last save made on this card.
    const QString lastError = json::text(account, "error");
    if (!lastError.isEmpty()) {
        auto* line = settingsPlainText(lastError, view, QStringLiteral("peppol-account-last-error"));
        TiskrelTheme::setTextRole(line, QStringLiteral("error"));
        column->addWidget(line);
    }
    const Json& organization = json::at(account, "organization");
    if (organization.is_object()) {
        QString name = json::text(organization, "name");
        if (name.isEmpty())
            name = QStringLiteral("—");
        auto* line = settingsPlainText(name + QStringLiteral("  ·  ") + json::text(organization, "vat_number"), view,
                                QStringLiteral("peppol-organization"));
        peppolColour(line, QColor(0xFF1B1C22), 600);
        column->addWidget(line);
    }
    // Counts the rows really drawn, not the length of the list. A missing list, an empty one or
    // one holding no objects all lead to the "not registered" line below.
    int participants = 0;
    const Json& listed = json::at(account, "participants");
    if (listed.is_array())
        for (const Json& participant : listed) {
            if (!participant.is_object())
                continue;
            ++participants;
            auto* row = new QWidget(view);
            row->setObjectName(QStringLiteral("peppol-participant"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addWidget(settingsPlainText(json::text(participant, "participant_id"), row), 1);
            // A flag that is missing or not true shows as "no", so a participant always gets both
            // chips.
            line->addWidget(peppolChip(QStringLiteral("Réception"), json::at(participant, "can_receive") == Json(true), row));
            line->addWidget(peppolChip(QStringLiteral("Envoi"), json::at(participant, "can_send") == Json(true), row));
            column->addWidget(row);
        }
    if (participants == 0) {
        auto* line = settingsPlainText(QStringLiteral("Pas encore inscrite sur le réseau Peppol : activez l’inscription dans votre espace "
                                               "Peppyrus (") +
                                    json::text(_readiness, "portal_url") + QStringLiteral(")."),
                                view, QStringLiteral("peppol-no-participant"));
        TiskrelTheme::setTextRole(line, QStringLiteral("error"));
        column->addWidget(line);
    }
    const Json& license = json::at(account, "license");
    if (license.is_object())
        column->addWidget(_licenseView(license));
    const Json& webhooks = json::at(account, "webhooks");
    if (webhooks.is_object())
        column->addWidget(new PeppolWebhooksView(webhooks, view));
    return view;
}

// Two values steer this view separately: plan chooses the heading, while level chooses the bar's
// colour and whether a message follows. An expired plan whose level is "ok" thus changes the
// heading alone.
QWidget* PeppolReadinessCard::_licenseView(const Json& license)
{
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("peppol-license"));
    QVBoxLayout* column = peppolColumn(view, 6);
    const QString plan = json::text(license, "plan");
    QString level = json::text(license, "level");
    if (level.isEmpty())
        level = QStringLiteral("ok");
    // Any plan other than the two named here, an empty one included, reads as the free license.
    auto* planLine = settingsPlainText(plan == QLatin1String("active")               ? QStringLiteral("Licence payante active")
                                : plan == QLatin1String("expired_quarantine") ? QStringLiteral("Licence expirée")
                                                                               : QStringLiteral("Licence gratuite"),
                                view, QStringLiteral("peppol-license-plan"));
    peppolColour(planLine, QColor(0xFF1B1C22), 600);
    column->addWidget(planLine);
    const QColor colour = level == QLatin1String("blocked")   ? peppolInk(&TiskrelColors::error)
                          : level == QLatin1String("warning") ? kPeppolWarning
                                                              : peppolInk(&TiskrelColors::primary);
    const qint64 sent = json::optInt(license, "messages_sent").value_or(0);
    const qint64 limit = json::optInt(license, "messages_limit").value_or(0);
    // A limit that is missing or 0 hides both the bar and the count, which also keeps the division
    // below from dividing by zero.
    if (limit > 0) {
        // The casts avoid integer division, which would turn 50 of 200 into 0 instead of 0.25.
        // Going over the quota, 250 of 200, gives 1.25 and is clamped to a full bar, while the
        // count beside it still reads "250 / 200".
        column->addWidget(new PeppolQuotaBar(std::clamp(double(sent) / double(limit), 0.0, 1.0), colour, view));
        auto* count = settingsPlainText(QString::number(sent) + QStringLiteral(" / ") + QString::number(limit) +
                                     QStringLiteral(" envois ce mois"),
                                 view, QStringLiteral("peppol-license-count"));
        TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
        column->addWidget(count);
    }
    QString message;
    // Being blocked has two causes with different remedies, so the expired plan is tested first;
    // otherwise its user would be told to wait for next month's quota.
    if (level == QLatin1String("blocked") && plan == QLatin1String("expired_quarantine"))
        message = QStringLiteral("Licence Peppyrus expirée : renouvelez-la pour envoyer à nouveau.");
    else if (level == QLatin1String("blocked"))
        message = QStringLiteral("Quota du mois atteint (%1/%2) : les envois Peppol sont bloqués jusqu’au mois prochain ou à "
                                 "l’extension de la licence.")
                      .arg(sent)
                      .arg(limit);
    else if (level == QLatin1String("warning")) {
        // A null remainder is written as 0, so the sentence keeps a number.
        const Json& remaining = json::at(license, "messages_remaining");
        message = QStringLiteral("Quota bientôt atteint : encore ") + (remaining.is_null() ? QStringLiteral("0") : json::textOf(remaining)) +
                  QStringLiteral(" envois sur ") + QString::number(limit) + QStringLiteral(" ce mois.");
    }
    // Empty for any level but "blocked" and "warning", in which case no line is added.
    if (!message.isEmpty()) {
        auto* line = settingsPlainText(message, view, QStringLiteral("peppol-license-message"));
        peppolColour(line, colour);
        column->addWidget(line);
    }
    return view;
}
