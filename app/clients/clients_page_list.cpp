/*
 * Draws the client rows, the alphabet rail beside them and the page shown while the list is
 * loading, failed or empty. State comes in through ClientsList::setInputs and requests go out
 * through the callbacks in _actions, each tested before it is called. The paged model is given row
 * numbers only; the row builder looks each client up in _inputs, so the two must stay in step. The
 * same inputs give the letter indexes, which decide the enabled rail buttons and where a letter
 * scrolls to. Scrolling and newly arrived rows both end in _loadMoreIfNeeded, which asks for the
 * next page near the bottom.
 */
#include "clients/clients_page_list.h"

#include "core/ui/elided_label.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/paged_list.h"

#include <QAction>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The text keeps the full colour while the background is the same colour at 14 % opacity, written
// as HexArgb because a plain colour name would drop the alpha. Both are fixed in the style sheet
// when the pill is made.
QLabel* clientsListPill(const QString& text, const QColor& color, QWidget* parent)
{
    auto* pill = new QLabel(text, parent);
    pill->setTextFormat(Qt::PlainText);
    QColor fill = color;
    fill.setAlphaF(0.14);
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 8px; font-size: 12px; font-weight: 600; }")
                            .arg(color.name(), fill.name(QColor::HexArgb)));
    return pill;
}

// Accented capitals folded to their base letter.
QChar clientsFoldedCapital(QChar c)
{
    // Built once, on the first call. It holds composed capitals only, so the caller must uppercase
    // and compose the character first; a character not in the table comes back unchanged.
    static const QHash<QChar, QChar> table = [] {
        QHash<QChar, QChar> folded;
        const auto add = [&folded](const QString& from, QChar to) {
            for (const QChar f : from)
                folded.insert(f, to);
        };
        add(QStringLiteral("ÀÂÄÁÃÅ"), u'A');
        add(QStringLiteral("Ç"), u'C');
        add(QStringLiteral("ÉÈÊË"), u'E');
        add(QStringLiteral("ÎÏÍÌ"), u'I');
        add(QStringLiteral("ÔÖÓÒÕ"), u'O');
        add(QStringLiteral("ÙÛÜÚ"), u'U');
        add(QStringLiteral("ŸÝ"), u'Y');
        return folded;
    }();
    return table.value(c, c);
}

} // namespace

// ---- ClientRow ---------------------------------------------------------------

QString ClientRow::subtitleOf(const ClientItem& client)
{
    // A blank address or phone is left out before joining, so the separator appears only between
    // two real parts: "Lyon" and "0102" give "Lyon · 0102", the phone alone gives "0102", and
    // neither gives an empty string.
    QStringList parts;
    if (const std::optional<ClientAddress> address = client.defaultAddress()) {
        const QString compact = address->compact();
        if (!compact.trimmed().isEmpty())
            parts << compact;
    }
    if (!client.phone().trimmed().isEmpty())
        parts << client.phone();
    return parts.join(QStringLiteral(" · "));
}

// Copies what it shows into child widgets and keeps only the id, so a row does not follow later
// changes of the client. The palette is looked up from the parent.
ClientRow::ClientRow(const ClientItem& client, QWidget* parent) : QAbstractButton(parent), _id(client.id)
{
    setObjectName(QStringLiteral("clients-row-%1").arg(client.id));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setAccessibleName(client.displayName);
    const FocusPalette& palette = FocusPalette::of(parent);

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(12);
    line->addWidget(new FocusSymbol(client.isCompany() ? QStringLiteral("business") : QStringLiteral("person"), false, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    auto* name = new TiskrelElidedLabel(client.displayName, this);
    name->setObjectName(QStringLiteral("clients-row-name"));
    QFont nameFont = TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::DemiBold);
    name->setFont(nameFont);
    texts->addWidget(name);
    const QString subtitle = subtitleOf(client);
    if (!subtitle.isEmpty()) {
        auto* below = new TiskrelElidedLabel(subtitle, this);
        below->setObjectName(QStringLiteral("clients-row-subtitle"));
        TiskrelTheme::setTextRole(below, QStringLiteral("secondary"));
        texts->addWidget(below);
    }
    texts->addStretch();
    // The stretch of 1 gives the texts all the spare width, so the pills and the chevron keep
    // their size and a long name is the part that gets shortened.
    line->addLayout(texts, 1);

    if (client.isReseller)
        line->addWidget(clientsListPill(QStringLiteral("Revendeur"), palette.accent, this), 0, Qt::AlignVCenter);
    if (client.isProvisional())
        line->addWidget(clientsListPill(QStringLiteral("À vérifier"), QColor(0xB26A00), this), 0, Qt::AlignVCenter);
    line->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this));
}

// Paints only the rounded background of a hovered or pressed row; the labels, pills and icons are
// child widgets that draw themselves on top.
void ClientRow::paintEvent(QPaintEvent*)
{
    if (!underMouse() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, FocusPalette::of(this).hover);
}

// ---- Alphabet rail -------------------------------------------------------------

AlphabetLetterButton::AlphabetLetterButton(const QString& letter, QWidget* parent) : QAbstractButton(parent), _letter(letter)
{
    setObjectName(QStringLiteral("clients-letter-") + letter);
    setText(letter);
    setFixedSize(28, 18);
    setCursor(Qt::PointingHandCursor);
    // Keeps the rail's buttons out of the Tab order and leaves the focus where it was when a
    // letter is clicked.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(letter);
}

void AlphabetLetterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QFont face = font();
    face.setPixelSize(11);
    face.setWeight(isEnabled() ? QFont::Bold : QFont::Normal);
    painter.setFont(face);
    QColor ink = isEnabled() ? colors.primary : colors.onSurfaceVariant;
    if (!isEnabled())
        ink.setAlphaF(0.35);
    // The highlight is drawn before the letter so that it lies beneath it, and a disabled letter
    // never gets one.
    if (isEnabled() && (underMouse() || isDown())) {
        QColor fill = colors.primary;
        fill.setAlphaF(0.12);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, _letter);
}

// The order here is also the order of the rail's buttons, which button() relies on to turn a
// position in this list into a button: "A" is 0, "Z" is 25 and "#" is 26.
const QStringList& AlphabetRail::letters()
{
    static const QStringList all = [] {
        QStringList list;
        for (char c = 'A'; c <= 'Z'; ++c)
            list << QString(QChar::fromLatin1(c));
        list << QStringLiteral("#");
        return list;
    }();
    return all;
}

AlphabetRail::AlphabetRail(std::function<void(const QString&)> onLetter, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clients-alphabet-rail"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 4, 3, 4);
    column->setSpacing(0);
    column->addStretch(1);
    for (const QString& letter : letters()) {
        auto* button = new AlphabetLetterButton(letter, this);
        // A letter stays disabled until setIndexed reports a client for it.
        button->setEnabled(false);
        connect(button, &QAbstractButton::clicked, this, [onLetter, letter] { onLetter(letter); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        _buttons.append(button);
    }
    auto* arrow = new TiskrelIconLabel(QStringLiteral("arrow_downward"), 14, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, this);
    column->addWidget(arrow, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void AlphabetRail::setIndexed(const QHash<QString, int>& indexes)
{
    for (AlphabetLetterButton* button : std::as_const(_buttons))
        button->setEnabled(indexes.contains(button->letter()));
}

AlphabetLetterButton* AlphabetRail::button(const QString& letter) const
{
    // An unknown letter gives a null pointer, so callers must test the result.
    const qsizetype at = letters().indexOf(letter);
    return at < 0 ? nullptr : _buttons.value(at);
}

// ---- ClientsList ---------------------------------------------------------------

std::optional<QString> ClientsList::_firstLetter(const QString& name)
{
    // A blank name has no letter at all, which differs from "#": such a client is left out of the
    // letter indexes.
    const QString upper = name.trimmed().toUpper();
    if (upper.isEmpty())
        return std::nullopt;
    // The first visible character may span several code units, so the whole grapheme is taken and
    // then composed. An E followed by a combining acute accent becomes the single É, which folds
    // to "E". Whatever still needs more than one unit, such as an emoji, goes under "#".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, upper);
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = upper.left(end > 0 ? end : 1).normalized(QString::NormalizationForm_C);
    if (first.size() != 1)
        return QStringLiteral("#");
    const QChar folded = clientsFoldedCapital(first.at(0));
    // Digits, signs and letters that the folding table does not bring back to A–Z share "#": "3M"
    // and "Œuvre" both land there.
    if (folded >= u'A' && folded <= u'Z')
        return QString(folded);
    return QStringLiteral("#");
}

// Maps each letter to the first row that carries it; later rows with the same letter are ignored.
// Abel, Alba, Éric give A at 0 and E at 2. Only the clients listed so far count, so a letter may
// become available when a further page arrives.
QHash<QString, int> ClientsList::_letterIndexes(const QList<ClientItem>& clients)
{
    QHash<QString, int> indexes;
    for (int i = 0; i < clients.size(); ++i)
        if (const std::optional<QString> letter = _firstLetter(clients.at(i).displayName); letter && !indexes.contains(*letter))
            indexes.insert(*letter, i);
    return indexes;
}

QString ClientsList::countText(int listed, int total)
{
    // With 50 of 120 loaded this reads "50 sur 120 clients"; once all are listed only the total is
    // shown. Zero takes the singular, as French does: "0 client", "1 client", "2 clients".
    if (listed < total)
        return QStringLiteral("%1 sur %2 clients").arg(listed).arg(total);
    return QStringLiteral("%1 client%2").arg(total).arg(total >= 2 ? QStringLiteral("s") : QString());
}

// Builds a centred icon above a message and hands the label back through message, so that the
// caller can set its text. The pane has no parent yet; adding it to the stack gives it one.
QWidget* ClientsList::_pane(const QString& icon, QLabel** message)
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->addStretch();
    column->addWidget(new TiskrelIconLabel(icon, 40, [](const TiskrelColors& c) { return c.onSurfaceVariant; }), 0, Qt::AlignHCenter);
    *message = new QLabel;
    (*message)->setTextFormat(Qt::PlainText);
    (*message)->setWordWrap(true);
    (*message)->setAlignment(Qt::AlignCenter);
    column->addWidget(*message);
    column->addStretch();
    return pane;
}

ClientsList::ClientsList(ClientsListActions actions, QWidget* parent) : QWidget(parent), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("clients-list"));
    _stack = new QStackedLayout(this);

    _loadingPage = new QWidget;
    auto* spinner = new QVBoxLayout(_loadingPage);
    auto* ring = new QProgressBar;
    ring->setObjectName(QStringLiteral("clients-loading"));
    // An equal minimum and maximum puts the bar in its busy state, as no progress figure exists.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedWidth(160);
    spinner->addWidget(ring, 0, Qt::AlignCenter);
    _stack->addWidget(_loadingPage);

    _errorPage = new ErrorView(QString(), [this] {
        if (_actions.retry)
            _actions.retry();
    });
    _errorPage->setObjectName(QStringLiteral("clients-error"));
    _errorPage->messageLabel()->setObjectName(QStringLiteral("clients-error-text"));
    _errorPage->retryButton()->setObjectName(QStringLiteral("clients-retry"));
    _stack->addWidget(_errorPage);
    _emptyPage = _pane(QStringLiteral("people"), &_emptyText);
    _emptyPage->setObjectName(QStringLiteral("clients-empty"));
    _emptyText->setText(QStringLiteral("Aucun client ne correspond au filtre actuel."));
    _stack->addWidget(_emptyPage);

    _listPage = new QWidget;
    auto* column = new QVBoxLayout(_listPage);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    _count = new QLabel;
    _count->setObjectName(QStringLiteral("clients-count"));
    _count->setTextFormat(Qt::PlainText);
    _count->setContentsMargins(kSide + 4, 0, 0, 0);
    TiskrelTheme::setTextRole(_count, QStringLiteral("secondary"));
    column->addWidget(_count);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    _model = new PagedListModel(this);
    _view = new PagedListView(
        _model,
        [this](const Json& item, QWidget* parentWidget) -> QWidget* {
            // An item without a row number reads as -1, and a number beyond the current clients is
            // refused as well, so the lookup below never leaves the list.
            const int row = item.value("row", -1);
            if (row < 0 || row >= _inputs.clients.size())
                return nullptr;
            auto* widget = new ClientRow(_inputs.clients.at(row), parentWidget);
            // The click handler keeps its own copy: a later setInputs replaces _inputs, after
            // which a stored index or reference could point at another client or at nothing.
            const ClientItem client = _inputs.clients.at(row);
            connect(widget, &QAbstractButton::clicked, this, [this, client] {
                if (_actions.open)
                    _actions.open(client);
            });
            return widget;
        },
        1, QMargins(kSide, kInset, kSide, kInset));
    _view->setObjectName(QStringLiteral("clients-list-view"));
    // Lets eventFilter draw the dividers on the viewport, which the rows are laid out on.
    _view->viewport()->installEventFilter(this);
    _footer = new QWidget;
    _footer->setObjectName(QStringLiteral("clients-more"));
    _footer->setFixedHeight(72);
    auto* footerLine = new QHBoxLayout(_footer);
    auto* more = new QProgressBar;
    more->setRange(0, 0);
    more->setTextVisible(false);
    more->setFixedWidth(120);
    footerLine->addWidget(more, 0, Qt::AlignCenter);
    _view->setFooter(_footer);
    connect(_view, &PagedListView::scrolled, this, &ClientsList::_loadMoreIfNeeded);
    body->addWidget(_view, 1);
    _rail = new AlphabetRail([this](const QString& letter) { _jumpToLetter(letter); });
    body->addWidget(_rail);
    column->addLayout(body, 1);
    _stack->addWidget(_listPage);

    // The desktop form of pulling the list down.
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence::Refresh);
    // The shortcut answers only while the focus is in this list or one of its children, and it
    // needs the addAction call below to be active at all.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        if (_actions.refresh)
            _actions.refresh();
    });
    addAction(refresh);

    // Must come last, since setInputs touches the model, the view, the footer, the rail, the count
    // and the error page.
    setInputs({});
}

void ClientsList::setInputs(ClientsListInputs inputs)
{
    const qsizetype kept = _model->rowCount();
    // A new generation or a shorter list means the rows on show no longer match, so all are
    // replaced. Otherwise the first kept clients are taken to be unchanged: a caller that alters
    // or reorders them without changing the generation leaves the model's rows as they are.
    const bool replaced = inputs.generation != _inputs.generation || inputs.clients.size() < kept;
    // Must precede the model changes below, because the row builder reads the clients from
    // _inputs.
    _inputs = std::move(inputs);
    _indexes = _letterIndexes(_inputs.clients);

    if (replaced) {
        QList<Json> rows;
        rows.reserve(_inputs.clients.size());
        for (qsizetype i = 0; i < _inputs.clients.size(); ++i)
            rows.append(Json{{"row", i}});
        _model->replace(std::move(rows));
    } else if (_inputs.clients.size() > kept) {
        QList<Json> rows;
        // Adds only the new tail, leaving the earlier rows alone: with 50 rows kept and 80 clients
        // given, rows 50 to 79 are appended.
        for (qsizetype i = kept; i < _inputs.clients.size(); ++i)
            rows.append(Json{{"row", i}});
        _model->append(std::move(rows));
    }
    // A list that does not fill the view yet asks for more without a scroll;
    // only when rows came, so that a failed page is not asked again at once.
    if (_model->rowCount() != kept || replaced)
        QTimer::singleShot(0, this, &ClientsList::_loadMoreIfNeeded);
    _footer->setVisible(_inputs.hasMore);
    _view->relayout();
    _rail->setIndexed(_indexes);
    _count->setText(countText(int(_inputs.clients.size()), _inputs.total));
    _errorPage->setMessage(_inputs.error ? stripExceptionPrefix(*_inputs.error) : QString());

    // The order sets the priority: loading hides an error, and an error hides clients already
    // listed. The empty text therefore shows only when a load has ended without an error and
    // without clients.
    if (_inputs.loading)
        _stack->setCurrentWidget(_loadingPage);
    else if (_inputs.error)
        _stack->setCurrentWidget(_errorPage);
    else if (_inputs.clients.isEmpty())
        _stack->setCurrentWidget(_emptyPage);
    else
        _stack->setCurrentWidget(_listPage);
}

void ClientsList::_loadMoreIfNeeded()
{
    const QScrollBar* bar = _view->verticalScrollBar();
    // Pixels left below the visible part. A list shorter than the view has a maximum of 0, so
    // nothing remains and the next page is requested at once.
    const int remaining = std::max(0, bar->maximum() - bar->value());
    // The hasMore and loadingMore tests read the last inputs given, so the owner must report a
    // running request through setInputs to hold back further calls while the user keeps scrolling.
    if (_stack->currentWidget() == _listPage && remaining <= kPrefetchPixels && _inputs.hasMore && !_inputs.loadingMore && _actions.loadMore)
        _actions.loadMore();
}

void ClientsList::_jumpToLetter(const QString& letter)
{
    const auto found = _indexes.constFind(letter);
    if (found == _indexes.cend() || _stack->currentWidget() != _listPage)
        return;
    QScrollBar* bar = _view->verticalScrollBar();
    // Near the end of the list a row cannot reach the top of the view, so the target stops at the
    // scroll bar's maximum: a row at 5000 with a maximum of 4600 scrolls to 4600.
    const int target = std::clamp(rowOffset(found.value()), 0, bar->maximum());
    // A jump still running is stopped first; otherwise two animations would both set the scroll
    // position.
    if (_jump)
        _jump->stop();
    // A duration of zero or less moves straight to the target, with no animation created.
    if (kClientsLetterJump.ms() <= 0) {
        _view->scrollToOffset(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(kClientsLetterJump.ms());
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { _view->scrollToOffset(value.toInt()); });
    _jump = animation;
    // The animation deletes itself when it ends or is stopped by the next jump.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ClientsList::eventFilter(QObject* watched, QEvent* event)
{
    // The 1-pixel dividers between the rows built, drawn under them.
    if (watched == _view->viewport() && event->type() == QEvent::Paint) {
        QPainter painter(_view->viewport());
        const QColor line = TiskrelTheme::colors(this).outlineVariant;
        // Stops before the last row, so no line follows it, and skips rows that have no widget at
        // the moment. QRect's bottom() is the last pixel inside the row: for a row at y 10 and 60
        // high it is 69, and the line lies at 70, in the gap below.
        for (int i = 0; i + 1 < _model->rowCount(); ++i)
            if (QWidget* row = _view->rowWidget(i))
                painter.fillRect(row->x(), row->geometry().bottom() + 1, row->width(), 1, line);
    }
    // The event is passed on rather than consumed, so the viewport still does its own painting
    // after the dividers.
    return QWidget::eventFilter(watched, event);
}
