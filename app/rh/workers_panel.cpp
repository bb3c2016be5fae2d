/*
 * Lists the workers known to the HR service, one card each, and opens a worker's contracts page
 * when a card is tapped. A plain reload and a synchronisation share one path, _load, and differ
 * only in the flag handed to the service; the first load is plain, while the button and F5
 * synchronise. The list returned is turned into a new content widget, and the tapped worker
 * travels to the next page as JSON text together with the service. The static text helpers also
 * serve other pages that show a worker's name.
 */
#include "rh/workers_panel.h"

#include "core/ui/icons.h"
#include "core/ui/page_intro.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/tap_frame.h"
#include "rh/rh_blocks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The worker's letter in a tinted circle, painted rather than styled: a
// list of thousands of workers would otherwise parse one style sheet each.
class RhWorkerAvatar : public QLabel {
public:
    // The letter stays the label's own text, which paintEvent reads back through text(). Plain
    // text keeps a character such as "<" from being taken as markup.
    RhWorkerAvatar(const QString& letter, QWidget* parent) : QLabel(letter, parent)
    {
        setTextFormat(Qt::PlainText);
        setFixedSize(kSize, kSize);
        setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read at each paint and not stored, so after a change of theme a repaint is enough to get
        // the new colours.
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc is filled without an outline. The pen has to be set again before the letter,
        // because text is drawn with the pen.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primaryContainer);
        painter.drawEllipse(rect());
        painter.setPen(colors.onPrimaryContainer);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static constexpr int kSize = 40;
};

} // namespace

// The area gets two callbacks, a plain reload and a synchronisation. It must exist before the
// first reload is launched, since _load uses it at once.
WorkersPanel::WorkersPanel(RhService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("rh-workers-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _area = new RhLoadArea([this] { launch(this, reload()); }, this, [this] { launch(this, synchronise()); });
    column->addWidget(_area);
    launch(this, reload());
}

QString WorkersPanel::avatarText(const Json& worker)
{
    // A worker without a first name still gets a mark in the circle, so the cards keep the same
    // layout.
    const QString first = json::text(worker, "first_name");
    if (first.isEmpty())
        return QStringLiteral("?");
    // One character as the reader sees it: a letter with its accent, or a surrogate pair.
    const int length = first.at(0).isHighSurrogate() && first.size() > 1 ? 2 : 1;
    // QString counts UTF-16 units, so a character outside the basic plane takes two and left(1)
    // would cut it in half. "Élodie" with a composed É gives "É" with a length of 1; the size test
    // covers a lone surrogate at the end of the text.
    return first.left(length);
}

QString WorkersPanel::subtitle(const Json& worker)
{
    QString text = json::text(worker, "employee_number");
    // The separator is added with the email, so a worker without one shows the employee number
    // alone.
    if (const std::optional<QString> email = json::optText(worker, "email"))
        text += QStringLiteral(" · ") + *email;
    return text;
}

// Also gives the heading of the leave balance and time history pages, so a change of format here
// shows there too.
QString WorkersPanel::fullName(const Json& worker)
{
    return json::text(worker, "first_name") + QLatin1Char(' ') + json::text(worker, "last_name");
}

// Not a coroutine itself: it hands on the task of _load, as synchronise() does.
QCoro::Task<void> WorkersPanel::reload() { return _load(false); }

QCoro::Task<void> WorkersPanel::synchronise() { return _load(true); }

// The workers are kept in this coroutine until the content is built; the panel stores no list, so
// whatever a card needs later must be copied into it.
QCoro::Task<void> WorkersPanel::_load(bool synchronize)
{
    QCoro::Task<std::optional<QList<Json>>> loading = _area->load(_service.workers(synchronize));
    const std::optional<QList<Json>> workers = co_await std::move(loading);
    // Without a result there is nothing to build, and no new content is handed to the area.
    if (workers)
        _area->showContent(_content(*workers));
}

void WorkersPanel::keyPressEvent(QKeyEvent* event)
{
    // F5 asks for a synchronisation, not the plain reload. Returning here leaves the event
    // accepted, so it does not travel on to the parent; other keys go to QWidget, which lets them
    // pass.
    if (event->key() == Qt::Key_F5) {
        launch(this, synchronise());
        return;
    }
    QWidget::keyPressEvent(event);
}

// The worker is taken by value because the list may be rebuilt, and the card that was tapped
// deleted, while the opened page is still awaited.
QCoro::Task<void> WorkersPanel::_open(Json worker)
{
    // Page arguments are variants: the service is wrapped as one, and the worker goes as JSON
    // text, which the receiving page has to parse. The dump is UTF-8, hence fromUtf8, which keeps
    // accented names intact.
    const PageArgs args{{RhPageArg::service, QVariant::fromValue(_service)},
                        {RhPageArg::worker, QString::fromUtf8(json::dump(worker))}};
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("WorkerContractsPage"), args, PageContext{fullName(worker), nullptr});
    co_await guarded(this, pushPageForResult(this, page));
}

QWidget* WorkersPanel::_content(const QList<Json>& workers)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rh-workers-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(10);

    auto* sync = new QPushButton(QStringLiteral("Synchroniser"));
    sync->setObjectName(QStringLiteral("rh-workers-sync"));
    // The style sheet holds colours as fixed names, so it has to be built again to follow the
    // theme; the callback reads the current colours whenever it runs. The border uses the same
    // colour as the background, through the repeated %1.
    TiskrelTheme::keepFresh(sync, [sync] {
        const TiskrelColors& colors = TiskrelTheme::colors(sync);
        sync->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %1; }")
                                .arg(colors.primaryContainer.name(), colors.onPrimaryContainer.name()));
    });
    tiskrelSetButtonIcon(sync, QStringLiteral("sync"), 18, [](const TiskrelColors& c) { return c.onPrimaryContainer; });
    connect(sync, &QPushButton::clicked, this, [this] { launch(this, synchronise()); });
    column->addWidget(new TiskrelPageIntro(QStringLiteral("Ressources humaines"), QStringLiteral("Travailleurs"),
                                           QStringLiteral("Consultation des profils RH de la société active."), QStringLiteral("groups"),
                                           nullptr, sync));

    int index = 0;
    for (const Json& worker : workers) {
        // The closure of the card needs its own copy, as the list ends with the load that built
        // this content, long before a tap.
        const Json copy = worker;
        auto* card = new TapFrame([this, copy] { launch(this, _open(copy)); });
        card->setObjectName(QStringLiteral("rh-worker-%1").arg(index));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        card->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        // Created with the card as parent, so it is deleted along with the card when the list is
        // replaced.
        auto* avatar = new RhWorkerAvatar(avatarText(worker), card);
        avatar->setObjectName(QStringLiteral("rh-worker-avatar-%1").arg(index));
        line->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = plainLabel(fullName(worker), card);
        name->setObjectName(QStringLiteral("rh-worker-name-%1").arg(index));
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* sub = plainLabel(subtitle(worker), card);
        sub->setObjectName(QStringLiteral("rh-worker-subtitle-%1").arg(index));
        sub->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(sub, QStringLiteral("secondary"));
        texts->addWidget(name);
        texts->addWidget(sub);
        // The stretch gives the texts the spare width, which keeps the avatar at the left and the
        // state icon at the right edge.
        line->addLayout(texts, 1);
        // Inactive workers stay in the list and can be opened like the others; they differ by the
        // archive icon and its muted colour.
        const bool active = json::isTrue(worker, "active");
        auto* state = new TiskrelIconLabel(active ? QStringLiteral("check_circle") : QStringLiteral("archive"), 22,
                                           [active](const TiskrelColors& c) { return active ? c.primary : c.onSurfaceVariant; }, card);
        state->setObjectName(QStringLiteral("rh-worker-state-%1").arg(index));
        line->addWidget(state);
        column->addWidget(card);
        // The index follows the order received and serves the object names alone. It does not
        // identify a worker, since a reload may put another one at the same place.
        ++index;
    }
    // Takes up the height left over, so a short list stays at the top instead of spreading its
    // cards.
    column->addStretch(1);
    return rhScrollColumn(content);
}
