/*
 * Builds the small widgets from which the rights screens are made, and the card of one rights
 * profile. The profile card reads its JSON and the shared data once, in its constructor, and keeps
 * neither, so a changed profile needs a new card. The choice chips hold just their own checked
 * state and report clicks through a callback; the set of chosen roles belongs to the caller, which
 * can update it with toggleUserRole. Colours are read from TiskrelTheme inside keepFresh callbacks
 * instead of being stored, so each run uses the current ones. The confirmation at the end is a
 * coroutine that resumes its caller once the dialog has closed.
 */
#include "settings/user_profiles_parts.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/widgets/notices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString rightsCss(const QColor& color) { return color.name(QColor::HexArgb); }

// The text format is fixed because QLabel would otherwise guess it, and a name or description
// holding markup would be rendered instead of shown as typed.
QLabel* rightsPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A round tile with the glyph in the middle.
class RightsAvatar : public QWidget {
public:
    RightsAvatar(const QString& icon, bool tertiary, QWidget* parent) : QWidget(parent), _tertiary(tertiary)
    {
        setFixedSize(40, 40);
        auto* centre = new QHBoxLayout(this);
        centre->setContentsMargins(0, 0, 0, 0);
        _glyph = new TiskrelIconLabel(icon, 22, {}, this);
        centre->addWidget(_glyph, 0, Qt::AlignCenter);
        TiskrelTheme::keepFresh(this, [this] {
            // The glyph is recoloured here, while the disc takes its colours in paintEvent;
            // update() is what makes the disc follow in the same step.
            const TiskrelColors& c = TiskrelTheme::colors(this);
            _glyph->setFixedColor(_tertiary ? c.onTertiaryContainer() : c.onPrimaryContainer);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_tertiary ? c.tertiaryContainer() : c.primaryContainer);
        // The half pixel taken off each side turns the 40 by 40 tile into a disc from 0.5 to 39.5,
        // which leaves its smoothed edge inside the widget instead of cut off.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    bool _tertiary;
    TiskrelIconLabel* _glyph;
};

} // namespace

SettingsChoiceChip::SettingsChoiceChip(const QString& label, bool selected, QWidget* parent) : QPushButton(label, parent)
{
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    TiskrelTheme::keepFresh(this, [this] { _refresh(); });
    // The colours of the checked state come from the style sheet, but the tick is an icon set by
    // code, so each toggle has to run _refresh, also when the state changes by setChecked.
    connect(this, &QPushButton::toggled, this, [this] { _refresh(); });
}

// Builds the whole sheet from the current colours, then sets the icon for the current state. The
// five values go in through one arg call; %3 is used twice, so a checked chip has a border of the
// same colour as its fill.
void SettingsChoiceChip::_refresh()
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QColor muted = c.onSurface;
    // Disabled text is the normal text colour at 38 % opacity. rightsCss writes the alpha first,
    // so an opaque #112233 becomes #61112233 here.
    muted.setAlphaF(0.38);
    const QString sheet =
        QStringLiteral("QPushButton { min-height: 30px; max-height: 30px; border-radius: 8px; padding: 0px 12px; font-weight: 500;"
                       " border: 1px solid %1; background-color: transparent; color: %2; }\n"
                       "QPushButton:checked { background-color: %3; border-color: %3; color: %4; }\n"
                       "QPushButton:disabled { color: %5; }\n")
            .arg(rightsCss(c.outlineVariant), rightsCss(c.onSurfaceVariant), rightsCss(c.primaryContainer),
                 rightsCss(c.onPrimaryContainer), rightsCss(muted));
    // Setting a style sheet makes Qt style the button again even when the text is equal, so an
    // unchanged one is skipped. A toggle alone gives the same sheet and then changes just the
    // icon.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    setIcon(isChecked() ? materialIcon(QStringLiteral("check"), 16, c.onPrimaryContainer) : QIcon());
}

QLabel* settingsInfoChip(const QString& text, bool struckThrough, QWidget* parent)
{
    auto* chip = new QLabel(text, parent);
    chip->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelMedium);
    font.setStrikeOut(struckThrough);
    chip->setFont(font);
    // The callback gets the label itself as its owner and captures nothing else, so it holds no
    // pointer to a widget with another lifetime.
    TiskrelTheme::keepFresh(chip, [chip] {
        const TiskrelColors& c = TiskrelTheme::colors(chip);
        chip->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px; padding: 4px 10px; color: %2; background: %3; }")
                                .arg(rightsCss(c.outlineVariant), rightsCss(c.onSurfaceVariant), rightsCss(c.surfaceContainerLow)));
    });
    return chip;
}

QWidget* settingsLoadingRow(QWidget* parent, const char* key)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(24, 24, 24, 24);
    QProgressBar* bar = tiskrelBusyBar(holder, key);
    bar->setFixedSize(140, 4);
    line->addWidget(bar, 0, Qt::AlignCenter);
    return holder;
}

void toggleUserRole(UserRoleSets& roles, const QString& applicationCode, const QString& roleCode, bool selected)
{
    // The subscript creates the application's entry in both cases: removing a role from an
    // application not yet present leaves an empty set behind. Adding a code twice or removing an
    // absent one changes nothing.
    QSet<QString>& codes = roles[applicationCode];
    if (selected)
        codes.insert(roleCode);
    else
        codes.remove(roleCode);
}

// Reads the application and the chosen set only while building, so both may be temporaries. Later
// clicks change the chip and call onChange; the group keeps no record of the choice. When "roles"
// is not an array just the title is shown, and entries that are not objects are skipped.
UserRoleGroup::UserRoleGroup(const Json& application, const QSet<QString>& chosen, OnChange onChange, bool enabled, QWidget* parent)
    : QWidget(parent)
{
    const QString code = json::text(application, "code");
    setObjectName(QStringLiteral("role-group-") + code);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* title = rightsPlainLabel(json::text(application, "nom", code), this);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, 600));
    column->addWidget(title);
    auto* chips = new QWidget(this);
    auto* flow = new TiskrelFlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const Json& roles = json::at(application, "roles");
    if (roles.is_array()) {
        for (const Json& role : roles) {
            if (!role.is_object())
                continue;
            const QString roleCode = json::text(role, "code");
            auto* chip = new SettingsChoiceChip(json::text(role, "nom", roleCode), chosen.contains(roleCode), chips);
            // Both codes go in through one arg call, so a "%1" inside the application code is not
            // taken for a placeholder.
            chip->setObjectName(QStringLiteral("role-chip-%1-%2").arg(code, roleCode));
            chip->setEnabled(enabled);
            const QString description = json::text(role, "description");
            if (!description.isEmpty())
                chip->setToolTip(plain_text::toolTip(description));
            // clicked is used, not toggled, because it is sent for the user's action and not when
            // code calls setChecked. Each chip keeps its own copy of onChange and of its role
            // code.
            connect(chip, &QPushButton::clicked, this, [onChange, roleCode](bool selected) {
                if (onChange)
                    onChange(roleCode, selected);
            });
            flow->addWidget(chip);
        }
    }
    column->addWidget(chips);
}

// Both conditions are needed: a profile without a template, or with a null one, has nothing to
// differ from, and only an explicit false in "conforme_au_modele" counts as a difference. The
// result decides both the "Modifié" mark and the reset button.
bool UserProfileCard::isModified(const Json& profile)
{
    return json::has(profile, "modele") && !json::at(profile, "modele").is_null() &&
           json::at(profile, "conforme_au_modele") == Json(false);
}

// Joins just the parts that exist, so there is no stray separator. A description "Comptabilité"
// with 3 users and a changed template gives "Comptabilité · 3 utilisateur(s) · Modifié"; without a
// description or a user count it is "0 utilisateur(s)".
QString UserProfileCard::subtitleOf(const Json& profile)
{
    QStringList parts;
    const QString description = json::text(profile, "description");
    if (!description.isEmpty())
        parts << description;
    parts << QString::number(json::optInt(profile, "utilisateurs").value_or(0)) + QStringLiteral(" utilisateur(s)");
    if (isModified(profile))
        parts << QStringLiteral("Modifié");
    return parts.join(QStringLiteral(" · "));
}

UserProfileCard::UserProfileCard(const Json& profile, const UserProfilesData& data, bool enabled, Action onEdit, Action onReset,
                                 Action onDelete, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("user-profile-") + json::text(profile, "id"));
    // Only a JSON true counts here. It chooses the avatar's icon and colours as well as the extra
    // line in the body.
    const bool allAccess = json::at(profile, "tous_les_acces") == Json(true);
    auto* frame = new QFrame(this);
    TiskrelTheme::setRole(frame, QStringLiteral("card"));
    auto* outer = new QVBoxLayout(this);
    // The 10 pixels below the frame belong to the card itself, so cards stacked without spacing
    // still stand apart.
    outer->setContentsMargins(0, 0, 0, 10);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 12, 12);
    column->setSpacing(10);

    _header = new QWidget(frame);
    _header->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget without a click signal, so its mouse events are caught in
    // eventFilter. The arrow is a button inside it and handles its own clicks.
    _header->installEventFilter(this);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new RightsAvatar(allAccess ? QStringLiteral("admin_panel_settings") : QStringLiteral("badge"), allAccess, _header));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* name = rightsPlainLabel(json::text(profile, "nom"), _header);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 600));
    texts->addWidget(name);
    _subtitle = rightsPlainLabel(subtitleOf(profile), _header);
    _subtitle->setObjectName(QStringLiteral("user-profile-subtitle"));
    TiskrelTheme::setTextRole(_subtitle, QStringLiteral("secondary"));
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _arrow = new QToolButton(_header);
    _arrow->setObjectName(QStringLiteral("user-profile-expand"));
    TiskrelTheme::setVariant(_arrow, QStringLiteral("icon"));
    _arrow->setAutoRaise(true);
    connect(_arrow, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    row->addWidget(_arrow, 0, Qt::AlignVCenter);
    column->addWidget(_header);

    _body = new QWidget(frame);
    auto* body = new QVBoxLayout(_body);
    // The left margin is the avatar's width plus the row's spacing, 40 + 12 = 52, so the body
    // starts under the name. Change it together with either of them.
    body->setContentsMargins(52, 0, 0, 0);
    body->setSpacing(10);
    if (allAccess) {
        QLabel* line = rightsPlainLabel(
            QStringLiteral("Administration de chaque application de la société, y compris celles ajoutées plus tard."), _body);
        body->addWidget(line);
    }
    const Json& roles = json::at(profile, "roles");
    if (roles.is_array() && !roles.empty()) {
        auto* chips = new QWidget(_body);
        auto* flow = new TiskrelFlowLayout(chips, 6, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Json& role : roles) {
            if (!role.is_object())
                continue;
            const QString application = json::text(role, "application");
            const QString text = data.applicationName(application) + QStringLiteral(" · ") +
                                 data.roleName(application, json::text(role, "role"));
            // Only an explicit false in "disponible" strikes the role through; the role stays
            // listed either way.
            flow->addWidget(settingsInfoChip(text, json::at(role, "disponible") == Json(false), chips));
        }
        body->addWidget(chips);
    }
    if (enabled) {
        auto* actions = new QHBoxLayout();
        actions->setSpacing(8);
        actions->addStretch(1);
        // This helper captures by reference and so may be called only within the constructor. The
        // lambdas it hands on live longer and therefore capture by value.
        const auto addAction = [&](const QString& label, const QString& icon, const char* key, Action action, bool danger) {
            auto* button = new QPushButton(label, _body);
            button->setObjectName(QString::fromLatin1(key));
            TiskrelTheme::setVariant(button, QStringLiteral("text"));
            tiskrelSetButtonIcon(button, icon, 18, [danger](const TiskrelColors& c) { return danger ? c.error : c.primary; });
            if (danger)
                TiskrelTheme::keepFresh(button, [button] {
                    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(rightsCss(TiskrelTheme::colors(button).error)));
                });
            // The action runs now, once, with the new button, so that the caller can connect it;
            // it is not called on a click. An empty action leaves the button without effect.
            if (action)
                action(button);
            actions->addWidget(button);
        };
        addAction(QStringLiteral("Modifier"), QStringLiteral("edit"), "user-profile-edit", onEdit, false);
        if (isModified(profile))
            addAction(QStringLiteral("Remettre comme le modèle"), QStringLiteral("restart_alt"), "user-profile-reset", onReset, false);
        addAction(QStringLiteral("Supprimer"), QStringLiteral("delete"), "user-profile-delete", onDelete, true);
        body->addLayout(actions);
    }
    column->addWidget(_body);
    // Must come after _arrow and _body are made, since setExpanded uses both. It also gives the
    // arrow its first icon.
    setExpanded(false);
}

// isHidden tells whether the body itself was hidden. isVisible would also be false while a parent
// is not shown, and an opened card would then count as collapsed.
bool UserProfileCard::isExpanded() const { return !_body->isHidden(); }

void UserProfileCard::setExpanded(bool expanded)
{
    _body->setVisible(expanded);
    tiskrelSetButtonIcon(_arrow, expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                         [](const TiskrelColors& c) { return c.onSurfaceVariant; });
}

QString UserProfileCard::subtitle() const { return _subtitle->text(); }

// Toggles on the left button's release over the header and passes on whatever it does not handle,
// other buttons included.
bool UserProfileCard::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (watched == _header && (press || event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The press is taken so that the release comes here too.
        if (!press)
            setExpanded(!isExpanded());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The strings are taken by value because the coroutine is suspended while the dialog is open;
// references could outlive the caller's temporaries.
QCoro::Task<bool> askSettingsConfirmation(QWidget* context, QString title, QString question, QString confirmLabel)
{
    QLabel* body = rightsPlainLabel(question, nullptr);
    body->setObjectName(QStringLiteral("settings-confirm-question"));
    QPushButton* cancel = settingsCancelButton(QStringLiteral("settings-confirm-cancel"), body);
    QPushButton* confirm = settingsDialogButton(confirmLabel, QStringLiteral("settings-confirm-ok"), QStringLiteral("filled"), body);
    // The route is looked up at the click because the dialog is opened only further down, after
    // the buttons exist.
    QObject::connect(confirm, &QPushButton::clicked, body, [body] {
        if (FocusRoute* route = FocusRoute::of(body))
            route->closeWith(Json(true));
    });
    QList<QWidget*> actions;
    actions << cancel << confirm;
    // The width left for the content once the dialog's padding is taken off on both sides.
    const int width = FocusDialog::kWidth - 2 * FocusDialog::kPadding;
    const std::optional<Json> answer = co_await showSettingsModal(context, title, body, std::move(actions), width);
    // The presence of an answer is the yes; its value is not looked at. A new button that closes
    // the route with any value, even false, would therefore count as confirming.
    co_return answer.has_value();
}
