/*
 * Loads one message from the service and lays out its recipient, state, text, events and replies
 * in a dialog. The sheet opens with a busy bar, and its first showing starts the load. The answer
 * or an error then replaces the bar, after which the route is asked to size the sheet again. The
 * two functions at the end open the sheet and wait until it closes.
 */
#include "communication/communication_message_sheet.h"

#include "communication/services/communication_formats.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/notices.h"
#include "core/utils/received_formats.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QFrame* messageDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("communication-message-divider"));
    // The style sheet holds a fixed colour name, so the callback reads the theme again each time
    // it runs.
    TiskrelTheme::keepFresh(line, [line] {
        line->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(line).outlineVariant.name()));
    });
    return line;
}

QLabel* messageText(const QString& text, TiskrelTextStyle style, int weight, const QString& key)
{
    QLabel* label = plainLabel(text);
    label->setObjectName(key);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// A dense row: the icon, the label, and under it the date and detail line.
QWidget* messageRow(const QString& icon, const QString& title, const QString& line, const QString& key)
{
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both labels take their names from the row's key: "communication-message-event-0" gives
    // "communication-message-event-0-label" and "communication-message-event-0-line".
    texts->addWidget(messageText(title, TiskrelTextStyle::bodyMedium, QFont::Medium, key + QStringLiteral("-label")));
    QLabel* below = messageText(line, TiskrelTextStyle::bodySmall, QFont::Normal, key + QStringLiteral("-line"));
    TiskrelTheme::setTextRole(below, QStringLiteral("secondary"));
    texts->addWidget(below);
    layout->addLayout(texts, 1);
    return row;
}

// The date of a value, then " · " and the detail when there is one.
QString messageDateLine(const Json& at, const std::optional<QString>& detail)
{
    QString line = frenchDateOfIso(at);
    // The separator is added with the detail, so a date alone has no trailing dot.
    if (detail)
        line += QStringLiteral(" · ") + *detail;
    return line;
}

} // namespace

// The empty widget passed to the base becomes the body, which is filled through _column once the
// base is built.
CommunicationMessageSheet::CommunicationMessageSheet(CommunicationService service, QString messageId, QWidget* parent)
    : FocusDialog(QString(), new QWidget, {}, kWidth, parent), _service(std::move(service)), _messageId(std::move(messageId))
{
    setObjectName(QStringLiteral("communication-message-sheet"));
    setProperty(FocusRoute::kMaxHeightShareProperty, kHeightShare);
    setProperty("messageId", _messageId);
    _column = new QVBoxLayout(body());
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    _column->addWidget(tiskrelBusyBar(nullptr, "communication-message-progress"));
    _loading = true;
}

void CommunicationMessageSheet::showEvent(QShowEvent* event)
{
    FocusDialog::showEvent(event);
    // A widget gets a show event each time it reappears; the flag keeps the load to the first one.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

QCoro::Task<void> CommunicationMessageSheet::_load()
{
    // The copy lives in the coroutine, so the call doesn't lean on the sheet's member while it
    // waits.
    const CommunicationService service = _service;
    try {
        const Json answer = co_await guarded(this, service.message(_messageId));
        _loading = false;
        // Inside the try, so an exception while drawing is reported like a failed request.
        _showMessage(json::objectAt(answer, "data"));
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancellation isn't drawn as an error.
        // Rethrowing also skips the sizing below.
        throw;
    } catch (const std::exception& failure) {
        _loading = false;
        _clear();
        QLabel* error = plainLabel(settingsError(failure), nullptr, "communication-message-failure");
        TiskrelTheme::setTextRole(error, QStringLiteral("error"));
        _column->addWidget(error);
        // Qt shows a child added to a visible parent only later, and a layout ignores hidden
        // widgets. Shown now, the label counts when the layout is activated below.
        error->show();
    }
    // The route sizes the sheet from its content, now grown.
    _column->activate();
    updateGeometry();
    // The sheet may stand outside a route, in which case there is nothing to size again.
    if (FocusRoute* route = FocusRoute::of(this))
        route->relayout();
}

void CommunicationMessageSheet::_clear()
{
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop, so the widget is hidden at once to leave the
            // screen before its replacement comes.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it doesn't delete the widget it held.
        delete item;
    }
}

void CommunicationMessageSheet::_showMessage(const Json& message)
{
    _clear();
    // Built apart and shown at once, so that the sheet is sized on all of it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        messageText(json::text(message, "recipient"), TiskrelTextStyle::titleLarge, QFont::Bold, QStringLiteral("communication-message-recipient")));
    // A message without a count reads as "0 tentative(s)".
    const QString attempts = json::text(message, "attempts", QStringLiteral("0"));
    QLabel* summary = messageText(communicationChannelLabel(json::text(message, "channel")) + QStringLiteral(" · ") +
                                      communicationStatusLabel(json::text(message, "status")) + QStringLiteral(" · ") + attempts +
                                      QStringLiteral(" tentative(s)"),
                                  TiskrelTextStyle::bodyMedium, QFont::Normal, QStringLiteral("communication-message-summary"));
    TiskrelTheme::setTextRole(summary, QStringLiteral("secondary"));
    column->addWidget(summary);
    if (const std::optional<QString> error = json::optText(message, "error")) {
        QLabel* label = messageText(*error, TiskrelTextStyle::bodyMedium, QFont::Normal, QStringLiteral("communication-message-error"));
        TiskrelTheme::setTextRole(label, QStringLiteral("error"));
        column->addWidget(label);
    }

    const QString body = json::text(message, "body");
    // A blank body leaves out the divider, the subject and the box together.
    if (!body.trimmed().isEmpty()) {
        column->addWidget(messageDivider());
        const QString subject = json::text(message, "subject");
        if (!subject.isEmpty())
            column->addWidget(messageText(subject, TiskrelTextStyle::titleMedium, QFont::Medium, QStringLiteral("communication-message-subject")));
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("communication-message-box"));
        TiskrelTheme::keepFresh(box, [box] {
            // The selector names the box, so the background and radius don't spread to the label
            // inside it.
            box->setStyleSheet(QStringLiteral("#communication-message-box { background: %1; border-radius: 12px; }")
                                   .arg(TiskrelTheme::colors(box).surfaceContainerLow.name()));
        });
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(14, 12, 14, 12);
        // Any format other than "text" passes true here, so plain text is the case that has to be
        // declared.
        QLabel* text = plainLabel(readableEmailText(body, json::text(message, "format") != u"text"), nullptr, "communication-message-body");
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        inside->addWidget(text);
        column->addWidget(box);
    }

    column->addWidget(messageDivider());
    const Json events = json::listAt(message, "events");
    int index = 0;
    for (const Json& event : events) {
        // Skipped before index moves on, so names have no gaps: an object, a string and an object
        // give event-0 and event-1.
        if (!event.is_object())
            continue;
        column->addWidget(messageRow(QStringLiteral("history"), communicationEventLabel(json::text(event, "type")),
                                      messageDateLine(json::at(event, "at"), json::optText(event, "detail")),
                                      QStringLiteral("communication-message-event-%1").arg(index++)));
    }

    // Sorted out before drawing, so that the divider and "Réponses" don't appear over a list with
    // no usable entry.
    QList<Json> replies;
    for (const Json& reply : json::listAt(message, "replies"))
        if (reply.is_object())
            replies.append(reply);
    if (!replies.isEmpty()) {
        column->addWidget(messageDivider());
        column->addWidget(messageText(QStringLiteral("Réponses"), TiskrelTextStyle::titleMedium, QFont::Medium,
                                       QStringLiteral("communication-message-replies")));
        // Replies count from 0 again, since their names have their own prefix.
        index = 0;
        for (const Json& reply : replies)
            column->addWidget(messageRow(QStringLiteral("reply"), json::text(reply, "choice", QStringLiteral("Réponse libre")),
                                          messageDateLine(json::at(reply, "responded_at"), json::optText(reply, "body")),
                                          QStringLiteral("communication-message-reply-%1").arg(index++)));
    }
    // Gives the parentless content an owner; showing it right after lets _load() measure it in
    // full.
    _column->addWidget(content);
    content->show();
}

QCoro::Task<void> showCommunicationMessage(QWidget* screen, CommunicationService service, QString id)
{
    // The builder keeps its own copies of the service and the id for whenever the route calls it.
    // The dialog's result is dropped, as the sheet only informs.
    FocusRoute::Builder builder = [service, id](FocusRoute*) { return new CommunicationMessageSheet(service, id); };
    (void)co_await showFocusDialog<bool>(screen, std::move(builder));
}

// Adapts the sheet to a dialog opened with page arguments: it makes its own service, waits for the
// sheet to close and returns an empty QVariant, there being no result to pass on.
QCoro::Task<QVariant> communicationMessageDialog(QWidget* screen, PageArgs args)
{
    QCoro::Task<void> sheet = showCommunicationMessage(screen, CommunicationService(), args.value(PageArg::id).toString());
    co_await std::move(sheet);
    co_return QVariant();
}
