/*
 * Shows a form where a risk is described and sent under one of several decisions. The description
 * and the notified tile both feed _redraw, which opens the decision buttons once both are given. A
 * press goes through the press runner to _submit, which builds the JSON with body(), waits for the
 * service and closes the page with the answer. The press key shared by the buttons is also what
 * isBusy() asks about, so a send under a different key would go unseen there.
 */
#include "prevention/safety_risk_page.h"

#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "prevention/safety_flows.h"
#include "prevention/safety_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The decision buttons send one report between them.
const QString kDecisionSend = QStringLiteral("risk-decision");

// Each arg() call fills the lowest marker left, so the calls must keep the order of the numbers in
// the text. darker(112) divides the colour's brightness by 1.12 for the hover: a value of 224
// becomes 200. The disabled state takes the three channels apart because name() gives a colour
// without its opacity.
QString riskButtonSheet(const QColor& tone)
{
    QColor faded = tone;
    faded.setAlphaF(0.35);
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: %2px;"
                          " font-weight: 700; padding: 0px 16px; }"
                          " QPushButton:hover { background-color: %3; }"
                          " QPushButton:disabled { background-color: rgba(%4, %5, %6, 0.35); color: rgba(255, 255, 255, 0.85); }")
        .arg(tone.name())
        .arg(TiskrelTheme::kButtonRadius)
        .arg(tone.darker(112).name())
        .arg(faded.red())
        .arg(faded.green())
        .arg(faded.blue());
}

} // namespace

// A base that is not an object becomes an empty one, because body() adds its fields by name to a
// copy of it.
SafetyRiskPage::SafetyRiskPage(std::shared_ptr<SafetyService> service, QList<QPair<QString, QString>> decisions, Json base,
                               QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Signaler un risque"), nullptr, parent), _service(std::move(service)),
      _decisions(std::move(decisions)), _base(base.is_object() ? std::move(base) : Json::object())
{
    setObjectName(QStringLiteral("safety-risk-page"));
    setEyebrow(QStringLiteral("LMRA"));
    setIcon(QStringLiteral("warning"));
    if (!_service)
        _service = std::make_shared<SafetyService>();

    // Built without a parent: the scroll area takes ownership in setWidget below.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);

    // The slot connected to this field runs _redraw, which uses _notifiedTile. That tile is
    // created further down, so no text may be put in the field before it exists.
    _description = new SafetyTextArea(3, 6, content);
    _description->setObjectName(QStringLiteral("safety-risk-description"));
    // Every keystroke: the decision buttons follow what is typed.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { _redraw(); });
    column->addWidget(safetyLabelledArea(QStringLiteral("Quel est le risque ? *"), _description));
    _action = new SafetyTextArea(2, 4, content);
    _action->setObjectName(QStringLiteral("safety-risk-action"));
    column->addWidget(safetyLabelledArea(QStringLiteral("Action associée"), _action));
    // The tile holds no state of its own for the page: the press flips _notified and _redraw shows
    // it with setSelected.
    _notifiedTile = new SafetyChoice(QStringLiteral("J’ai prévenu mon responsable"), {}, false, false, std::nullopt,
                                     [this] {
                                         _notified = !_notified;
                                         _redraw();
                                     },
                                     content);
    _notifiedTile->setObjectName(QStringLiteral("safety-risk-notified"));
    column->addWidget(_notifiedTile);

    QLabel* title = plainLabel(QStringLiteral("Décision"), content);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    column->addWidget(title);
    for (const auto& [key, label] : _decisions) {
        auto* button = new QPushButton(label, content);
        button->setObjectName(QStringLiteral("safety-risk-") + key);
        button->setMinimumHeight(52);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(riskButtonSheet(safetyTone(key)));
        // The press comes long after this loop has ended, so the lambda keeps its own copy of the
        // key.
        const QString decision = key;
        onPressRun(button, this, [this, decision](WriteHandle write) { return _submit(write, decision); },
                   {.unknown = AfterUnknown::notOfferedAgain("a reported risk has no key to look it up by"), .key = kDecisionSend});
        column->addWidget(button);
        _buttons.append({key, button});
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    setBody(scroll);
    TiskrelLeaveGuard::trackInputs(content);
    // Brings the buttons in line with the empty form: no description and _notified false, so they
    // start disabled.
    _redraw();
}

SafetyRiskPage::~SafetyRiskPage() = default;

bool SafetyRiskPage::isBusy() const
{
    return isPressRunning(this, kDecisionSend);
}

// Gives nullptr for a key that was not among the decisions, so callers must check the result.
QPushButton* SafetyRiskPage::decisionButton(const QString& key) const
{
    for (const auto& [decision, button] : _buttons)
        if (decision == key)
            return button;
    return nullptr;
}

void SafetyRiskPage::_redraw()
{
    // Spaces alone do not count: "   " with the tile ticked leaves the buttons disabled. The
    // action text is not looked at, so it stays optional.
    const bool ready = !_description->text().trimmed().isEmpty() && _notified;
    for (const auto& [key, button] : _buttons)
        button->setEnabled(ready);
    _notifiedTile->setSelected(_notified);
}

Json SafetyRiskPage::body(const QString& decision) const
{
    // Works on a copy, so _base can serve again after a refusal. A field of the same name in the
    // base is overwritten by the form's value. The notified flag is written as true without
    // reading the tile, since _submit returns before this call when it is not ticked.
    Json body = _base;
    body["description"] = _description->text().trimmed().toStdString();
    body["action"] = _action->text().trimmed().toStdString();
    body["manager_notified"] = true;
    body["decision"] = decision.toStdString();
    return body;
}

QCoro::Task<void> SafetyRiskPage::_submit(WriteHandle write, QString decision)
{
    // Same condition as in _redraw, checked again because _submit is public and can be called
    // without a button.
    if (_description->text().trimmed().isEmpty() || !_notified) {
        showSnackBar(this, QStringLiteral("Décrivez le risque et prévenez votre responsable."));
        co_return;
    }
    // The LMRA must learn what was recorded (a stop ends it): the page stays until the answer.
    // A refusal is told by the press, the decisions offered again.
    const TiskrelLeaveGuard::Writing writing(this);
    // The local pointer keeps the service alive while the coroutine waits, even if the page and
    // its member go away.
    const std::shared_ptr<SafetyService> service = _service;
    // The body is built before the wait, so what is sent is the form as it stood at the press.
    QCoro::Task<Json> sending = service->reportRisk(write, body(decision));
    // A failure leaves by exception, so the page is closed with a result after a success and not
    // otherwise.
    const Json saved = co_await guarded(this, std::move(sending));
    closePageWithResult(this, QString::fromUtf8(json::dump(saved)));
}
