/*
 * Builds the widgets a discussion thread is drawn with: message bubbles, the composer, tags,
 * pills, day separators, and the closed bar and header around them. A widget takes its data in its
 * constructor and lays itself out once, so a changed state, such as a flipped note or a new file
 * list, needs a newly built widget. Colours are read from the theme at paint time or inside
 * keepFresh callbacks. The composer borrows its text field from the page, reports presses through
 * the Actions callbacks, and sends nothing itself.
 */
#include "communication/discussions/discussion_thread_elements.h"

#include "communication/discussions/discussion_avatar.h"
#include "communication/discussions/discussion_format.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Mixes channel by channel: share 0 gives the surface, 1 the tint. A channel at 1.0 with a tint of
// 0.5 and a share of 0.10 gives 1.0 + (0.5 - 1.0) * 0.10 = 0.95. The result is opaque, so what
// lies behind the widget does not show through.
QColor elementsOver(const QColor& surface, const QColor& tint, qreal share)
{
    return QColor::fromRgbF(surface.redF() + (tint.redF() - surface.redF()) * share, surface.greenF() + (tint.greenF() - surface.greenF()) * share,
                            surface.blueF() + (tint.blueF() - surface.blueF()) * share);
}

QColor elementsAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

QString elementsRgba(const QColor& colour)
{
    // Needed where a colour is translucent, since QColor::name() writes no alpha by default. An
    // alpha of 0.45 is written "0.450", with a dot whatever the locale, as a style sheet expects.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alphaF(), 0, 'f', 3);
}

// The bubble's own shape: 16 round, 4 at one bottom corner.
class BubbleFrame : public QFrame {
public:
    BubbleFrame(bool mine, DiscussionMessageBubble::Look look) : _mine(mine), _look(look)
    {
        setObjectName(QStringLiteral("discussion-bubble"));
        setMaximumWidth(DiscussionMessageBubble::kMaxWidth);
        // The background comes from paintEvent, so the style sheet must not paint a second, square
        // one under it.
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read at each paint and not stored, so a repaint is enough to pick up changed theme
        // colours.
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QColor fill;
        QColor border;
        switch (_look) {
        case DiscussionMessageBubble::Look::note:
            fill = elementsOver(c.surface, kDiscussionNoteAmber, 0.10);
            border = elementsAlpha(kDiscussionNoteAmber, 0.45);
            break;
        case DiscussionMessageBubble::Look::mine:
            fill = elementsOver(c.surface, c.primary, 0.10);
            border = elementsAlpha(c.primary, 0.22);
            break;
        case DiscussionMessageBubble::Look::other:
            fill = c.surfaceContainerHigh;
            border = c.outlineVariant;
            break;
        }
        // Half a pixel inside the widget, so the 1 px outline falls on whole pixels and is not
        // clipped at the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal big = 16;
        const qreal small = 4;
        // The tight corner sits on the speaker's side: bottom right for the user's own messages,
        // bottom left for the others.
        const qreal bottomLeft = _mine ? big : small;
        const qreal bottomRight = _mine ? small : big;
        QPainterPath path;
        // Goes clockwise from the top left. Qt measures arc angles counter-clockwise from three
        // o'clock, so each corner sweeps -90, and its rectangle is twice the radius wide: 32 for a
        // radius of 16, 8 for a radius of 4.
        path.moveTo(box.left() + big, box.top());
        path.lineTo(box.right() - big, box.top());
        path.arcTo(QRectF(box.right() - 2 * big, box.top(), 2 * big, 2 * big), 90, -90);
        path.lineTo(box.right(), box.bottom() - bottomRight);
        path.arcTo(QRectF(box.right() - 2 * bottomRight, box.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0, -90);
        path.lineTo(box.left() + bottomLeft, box.bottom());
        path.arcTo(QRectF(box.left(), box.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
        path.lineTo(box.left(), box.top() + big);
        path.arcTo(QRectF(box.left(), box.top(), 2 * big, 2 * big), 180, -90);
        path.closeSubpath();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawPath(path);
    }

private:
    bool _mine;
    DiscussionMessageBubble::Look _look;
};

// The body of a bubble: as wide as its longest line wants, up to the
// bubble's limit, narrower when the row has less room.
class BubbleBody : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        // Measures the raw message kept in the "plainText" property, because text() holds the HTML
        // wrapper and its tags would count as width. Whoever sets the text must set this property
        // too, or the hint falls to 4 px.
        const QFontMetrics metrics(font());
        int natural = 0;
        for (const QString& line : property("plainText").toString().split(u'\n'))
            natural = std::max(natural, metrics.horizontalAdvance(line));
        // The 24 stands for the bubble column's left and right margins of 12 each, so body and
        // margins together stay within kMaxWidth. The height then follows from the wrapped text at
        // that width.
        const int width = std::min(natural + 4, DiscussionMessageBubble::kMaxWidth - 24);
        return {width, heightForWidth(width)};
    }
};

QWidget* elementsRule(QWidget* parent = nullptr)
{
    // Callers may leave the parent out: the layout that receives the rule gives it one.
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setFixedHeight(1);
    // The callback looks the colours up when it runs instead of capturing them, so a later run
    // takes the theme of that moment.
    TiskrelTheme::keepFresh(rule, [rule] {
        rule->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(TiskrelTheme::colors(rule).outlineVariant.name()));
    });
    return rule;
}

// A file chip under the composer's field: a paper clip, the name, a cross.
QWidget* composerFileChip(const QString& name, std::function<void()> remove)
{
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("discussion-composer-file"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 2, 2, 2);
    row->setSpacing(4);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("attach_file"), 14, [](const TiskrelColors& c) { return c.primary; }));
    auto* label = new TiskrelElidedLabel(name);
    label->setObjectName(QStringLiteral("discussion-composer-file-name"));
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    // A long file name is shortened on screen past this width, so one chip cannot take the whole
    // row.
    label->setMaximumWidth(220);
    row->addWidget(label);
    auto* cross = new QToolButton;
    cross->setObjectName(QStringLiteral("discussion-composer-file-remove"));
    // The tooltip is the same on each cross, so the accessible name carries the file name to tell
    // several chips apart in a screen reader.
    cross->setAccessibleName(QStringLiteral("Retirer ") + name);
    cross->setToolTip(QStringLiteral("Retirer"));
    cross->setAutoRaise(true);
    TiskrelTheme::keepFresh(cross, [cross] {
        cross->setIcon(materialIcon(QStringLiteral("close"), 14, TiskrelTheme::colors(cross).onSurfaceVariant));
    });
    // The callback is called without a check, so it must not be empty: an empty std::function
    // throws. With the chip as context, the connection ends when the chip is destroyed.
    QObject::connect(cross, &QToolButton::clicked, chip, [remove = std::move(remove)] { remove(); });
    row->addWidget(cross);
    TiskrelTheme::keepFresh(chip, [chip] {
        const TiskrelColors& c = TiskrelTheme::colors(chip);
        // Selected by object name because a bare QFrame rule would also reach child frames, QLabel
        // among them, and give them a border of their own.
        chip->setStyleSheet(QStringLiteral("QFrame#discussion-composer-file{background:%1;border:1px solid %2;border-radius:12px;}")
                                .arg(c.surfaceContainerHigh.name(), c.outlineVariant.name()));
    });
    return chip;
}

} // namespace

QString discussionStatusLabel(const QString& status)
{
    if (status == u"open")
        return QStringLiteral("Ouverte");
    if (status == u"closed")
        return QStringLiteral("Close");
    if (status == u"archived")
        return QStringLiteral("Archivée");
    // An unknown status is shown as received rather than hidden. DiscussionClosedBar::text tests
    // for the three known words first, so this raw value does not reach its sentence.
    return status;
}

QString discussionFileName(const QString& path) { return url::baseName(path); }

// --- tag and pill ---

DiscussionTag::DiscussionTag(const QString& label, const QString& icon, bool muted, QWidget* parent) : QFrame(parent), _label(label)
{
    setObjectName(QStringLiteral("discussion-tag"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    // The icon picks its colour by the same muted rule as the label's ink below; change both
    // together or they will differ.
    if (!icon.isEmpty())
        row->addWidget(new TiskrelIconLabel(icon, 13, [muted](const TiskrelColors& c) { return muted ? c.onSurfaceVariant : c.primary; }));
    auto* text = new TiskrelElidedLabel(label);
    text->setObjectName(QStringLiteral("discussion-tag-label"));
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::DemiBold));
    row->addWidget(text);
    TiskrelTheme::keepFresh(this, [this, text, muted] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        const QColor ink = muted ? c.onSurfaceVariant : c.primary;
        // The unmuted ground is a 9 % primary that lets the background through, which is why the
        // style sheet gets rgba and not a plain colour name.
        const QColor ground = muted ? c.surfaceContainerHigh : elementsAlpha(c.primary, 0.09);
        setStyleSheet(QStringLiteral("QFrame#discussion-tag{background:%1;border-radius:10px;}").arg(elementsRgba(ground)));
        text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(ink.name()));
    });
}

DiscussionPill::DiscussionPill(const QString& label, const QString& icon, QWidget* parent) : QFrame(parent), _label(label)
{
    setObjectName(QStringLiteral("discussion-pill"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(3);
    if (!icon.isEmpty())
        row->addWidget(new TiskrelIconLabel(icon, 11, [](const TiskrelColors& c) { return c.onTertiaryContainer(); }));
    QLabel* text = plainLabel(label, nullptr, "discussion-pill-label");
    text->setWordWrap(false);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold);
    // A fixed pixel size replaces the one from the text style, so the pill stays small enough to
    // sit beside the author's name.
    font.setPixelSize(10);
    text->setFont(font);
    row->addWidget(text);
    TiskrelTheme::keepFresh(this, [this, text] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        setStyleSheet(QStringLiteral("QFrame#discussion-pill{background:%1;border-radius:8px;}").arg(c.tertiaryContainer().name()));
        text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(c.onTertiaryContainer().name()));
    });
}

// --- message bubble ---

DiscussionMessageBubble::DiscussionMessageBubble(const Json& message, bool mine, QWidget* parent) : QWidget(parent), _mine(mine)
{
    // The id is part of the object name, so the bubble of a given message can be looked up among
    // the children.
    setObjectName(QStringLiteral("discussion-message-") + json::textOf(json::at(message, "id")));
    const Json author = json::objectAt(message, "author");
    // Bidirectional control characters in a name could reorder the text shown around it, so they
    // are removed before it is used for the avatar or the label.
    const QString name = plain_text::withoutBidiControls(json::text(author, "name", QStringLiteral("—")));
    const bool note = json::isTrue(message, "internal_note");
    // A note wins over authorship for the colours, while `mine` still decides the side and the
    // tight corner. The user's own internal note is therefore amber, on the right.
    _look = note ? Look::note : (mine ? Look::mine : Look::other);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch comes before the bubble for the user's own messages and after it for the others,
    // which pushes the bubble to its side of the row.
    if (mine) {
        row->addStretch(1);
    } else {
        const QString ref = json::text(author, "ref");
        // The author's ref is handed to the avatar when there is one, and the name stands in for
        // it otherwise.
        auto* avatar = new DiscussionAvatar(ref.isEmpty() ? name : ref, name, 15);
        avatar->setObjectName(QStringLiteral("discussion-bubble-avatar"));
        row->addWidget(avatar, 0, Qt::AlignBottom);
    }

    _bubble = new BubbleFrame(mine, _look);
    auto* column = new QVBoxLayout(_bubble);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    if (!mine) {
        auto* who = new TiskrelElidedLabel(name);
        who->setObjectName(QStringLiteral("discussion-bubble-author"));
        who->setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge, QFont::Bold));
        first->addWidget(who, 0);
    }
    if (json::text(author, "kind") == u"external")
        first->addWidget(new DiscussionPill(QStringLiteral("client")));
    if (note)
        first->addWidget(new DiscussionPill(QStringLiteral("note interne"), QStringLiteral("lock")));
    // A missing or unreadable date leaves the time out and the rest of the bubble is still built.
    if (const std::optional<QDateTime> at = discussionLocalDate(json::at(message, "created_at"))) {
        QLabel* time = plainLabel(discussionTime(*at), nullptr, "discussion-bubble-time");
        time->setWordWrap(false);
        time->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
        TiskrelTheme::setTextRole(time, QStringLiteral("secondary"));
        first->addWidget(time);
    }
    first->addStretch(1);
    column->addLayout(first);

    const QString body = json::text(message, "body");
    // Trimming serves this test alone: the body is shown with its own blanks and line breaks. A
    // message made of files and no words gets no body label.
    if (!body.trimmed().isEmpty()) {
        _body = body;
        // Escaped whole, so nothing in it is read as markup: rich text only
        // carries the line height.
        auto* text = new BubbleBody;
        text->setObjectName(QStringLiteral("discussion-bubble-body"));
        text->setTextFormat(Qt::RichText);
        // The escaped body goes in with the last arg(), so a "%1" typed by a user is not taken for
        // a marker and replaced. pre-wrap keeps line breaks and runs of spaces, which HTML would
        // otherwise fold.
        text->setText(QStringLiteral("<div style=\"line-height:%1%;white-space:pre-wrap;\">%2</div>")
                          .arg(int(kLineHeight * 100))
                          .arg(body.toHtmlEscaped()));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium));
        // Gives BubbleBody::sizeHint the text as typed, so "<b>" is measured as the three
        // characters the reader sees.
        text->setProperty("plainText", body);
        column->addWidget(text);
    }

    QWidget* files = nullptr;
    for (const Json& attachment : json::listAt(message, "attachments")) {
        if (!attachment.is_object())
            continue;
        // Created at the first usable attachment, so a message without files, or whose entries are
        // not objects, gets no empty strip under its body.
        if (!files) {
            files = new QWidget;
            files->setObjectName(QStringLiteral("discussion-bubble-attachments"));
            new TiskrelFlowLayout(files, 10, 4);
            files->layout()->setContentsMargins(0, 2, 0, 0);
        }
        // File names come with the message like author names, so they get the same removal of
        // bidirectional controls, which could otherwise make an extension appear elsewhere in the
        // name.
        const QString fileName = plain_text::withoutBidiControls(json::text(attachment, "name", QStringLiteral("pièce")));
        _attachments << fileName;
        auto* label = new QWidget;
        label->setObjectName(QStringLiteral("discussion-bubble-attachment"));
        auto* line = new QHBoxLayout(label);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(3);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("attach_file"), 14, [](const TiskrelColors& c) { return c.primary; }));
        QLabel* text = plainLabel(fileName, nullptr, "discussion-bubble-attachment-name");
        text->setWordWrap(false);
        text->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
        TiskrelTheme::setTextRole(text, QStringLiteral("primary"));
        line->addWidget(text);
        files->layout()->addWidget(label);
    }
    // The strip has no parent until this call, where the bubble's layout takes it over.
    if (files)
        column->addWidget(files);

    row->addWidget(_bubble, 0);
    if (!mine)
        row->addStretch(1);
}

// --- composer ---

DiscussionComposer::DiscussionComposer(QPlainTextEdit* field, bool note, const QStringList& files, bool sending, Actions actions,
                                       QWidget* parent)
    : QFrame(parent), _field(field), _actions(std::move(actions))
{
    // The field belongs to the page and is placed in this composer for a time, so a draft can
    // outlive the bar. What the constructor sets on it, such as the placeholder, stays on the
    // field until the next composer sets it again.
    setObjectName(QStringLiteral("discussion-composer"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(elementsRule());

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(12, 8, 12, 10);
    inner->setSpacing(6);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("discussion-composer-box"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 4, 10, 4);
    _field->setPlaceholderText(note ? QStringLiteral("Note interne — jamais visible du client") : QStringLiteral("Écrire un message…"));
    _field->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the buttons instead of typing a tab character, so the bar can be used from
    // the keyboard.
    _field->setTabChangesFocus(true);
    _field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Changing a widget's parent hides it, hence the show() that follows.
    _field->setParent(box);
    _field->show();
    // Lets eventFilter see the field's key presses first. The destructor takes the filter off
    // again.
    _field->installEventFilter(this);
    // The document lives on with the field, so the connection names this composer as its context
    // and ends with it; otherwise an old composer would still be called as the user types.
    connect(_field->document(), &QTextDocument::contentsChanged, this, [this] { _fitField(); });
    boxLayout->addWidget(_field);
    TiskrelTheme::keepFresh(box, [box, note] {
        const TiskrelColors& c = TiskrelTheme::colors(box);
        // The amber ground and border tell the user, while typing, that the text will be an
        // internal note.
        const QColor fill = note ? elementsOver(c.surface, kDiscussionNoteAmber, 0.07) : c.surfaceContainerLow;
        const QColor border = note ? kDiscussionNoteAmber : c.outlineVariant;
        box->setStyleSheet(QStringLiteral("QFrame#discussion-composer-box{background:%1;border:1px solid %2;border-radius:14px;}"
                                          "QPlainTextEdit{background:transparent;border:none;}")
                               .arg(fill.name(), border.name()));
    });
    inner->addWidget(box);

    if (!files.isEmpty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("discussion-composer-files"));
        auto* flow = new TiskrelFlowLayout(chips, 6, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        // The index is captured by value and means a position in the list given to this
        // constructor. After file 0 of two is removed, the second chip would still say 1, so the
        // page has to build the composer again.
        for (int index = 0; index < files.size(); ++index)
            flow->addWidget(composerFileChip(discussionFileName(files.at(index)), [this, index] {
                // Callbacks may be left empty, and calling an empty std::function throws, so they
                // are tested before use throughout the composer.
                if (_actions.removeFile)
                    _actions.removeFile(index);
            }));
        inner->addWidget(chips);
    }

    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    _attach = new QToolButton;
    _attach->setObjectName(QStringLiteral("discussion-composer-attach"));
    _attach->setToolTip(QStringLiteral("Joindre une photo ou un PDF"));
    _attach->setAccessibleName(QStringLiteral("Joindre une photo ou un PDF"));
    _attach->setAutoRaise(true);
    _attach->setIconSize(QSize(22, 22));
    // Greyed while a message is going out, as is the send button below; the note switch stays
    // enabled.
    _attach->setEnabled(!sending);
    TiskrelTheme::keepFresh(_attach, [this] {
        _attach->setIcon(materialIcon(QStringLiteral("attach_file"), 22, TiskrelTheme::colors(_attach).onSurfaceVariant));
    });
    connect(_attach, &QToolButton::clicked, this, [this] {
        if (_actions.pickFiles)
            _actions.pickFiles();
    });
    bar->addWidget(_attach);
    _note = new QToolButton;
    _note->setObjectName(QStringLiteral("discussion-composer-note"));
    _note->setToolTip(QStringLiteral("Note interne : jamais visible du client"));
    _note->setAccessibleName(QStringLiteral("Note interne : jamais visible du client"));
    _note->setAutoRaise(true);
    _note->setCheckable(true);
    // A click flips the checked state by itself, but the icon, placeholder and ground follow the
    // `note` given here. They change when the page answers flipNote with a new composer.
    _note->setChecked(note);
    _note->setIconSize(QSize(22, 22));
    TiskrelTheme::keepFresh(_note, [this, note] {
        _note->setIcon(note ? materialIcon(QStringLiteral("lock"), 22, kDiscussionNoteAmber)
                            : materialIcon(QStringLiteral("lock_open"), 22, TiskrelTheme::colors(_note).onSurfaceVariant));
    });
    connect(_note, &QToolButton::clicked, this, [this] {
        if (_actions.flipNote)
            _actions.flipNote();
    });
    bar->addWidget(_note);
    bar->addStretch(1);
    _send = new QPushButton(QStringLiteral("Envoyer"));
    _send->setObjectName(QStringLiteral("discussion-composer-send"));
    TiskrelTheme::setVariant(_send, QStringLiteral("filled"));
    _send->setEnabled(!sending);
    if (sending) {
        // A small ring in place of the icon while the message goes.
        auto* ring = new QProgressBar(_send);
        ring->setObjectName(QStringLiteral("discussion-composer-sending"));
        // A range of 0 to 0 puts a QProgressBar in its busy state, which suits a send whose
        // progress is not measured.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(16, 4);
        // The button has no layout of its own, so the ring is placed by hand near its left edge,
        // where the icon would be.
        ring->move(12, 20);
    } else {
        tiskrelSetButtonIcon(_send, QStringLiteral("send"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    }
    connect(_send, &QPushButton::clicked, this, [this] {
        if (_actions.send)
            _actions.send();
    });
    bar->addWidget(_send);
    inner->addLayout(bar);
    outer->addLayout(inner);
    // The field may arrive with a draft in it, and contentsChanged reports later edits only, so
    // the first height is set here.
    _fitField();
}

// The field is a child of the composer's box, and Qt deletes children with their parent. That is
// why it must have been given another parent by now if it is to be kept.
DiscussionComposer::~DiscussionComposer()
{
    // The page takes its field back before the bar goes; the filter goes with the bar.
    if (_field)
        _field->removeEventFilter(this);
}

// Grows the field with its text between kMinLines and kMaxLines, beyond which it scrolls. With
// three lines of 18 px, a document margin of 4 and no contents margins, the height is 3 * 18 + 8 +
// 2 = 64. It does not edit the document, so it cannot trigger itself through contentsChanged.
void DiscussionComposer::_fitField()
{
    // The plain-text layout measures its document in lines.
    const int lines = std::clamp(int(_field->document()->size().height()), kMinLines, kMaxLines);
    const QFontMetrics metrics(_field->font());
    const int margins = int(_field->document()->documentMargin() * 2) + _field->contentsMargins().top() + _field->contentsMargins().bottom();
    _field->setFixedHeight(lines * metrics.lineSpacing() + margins + 2);
}

bool DiscussionComposer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Plain Enter is left to the field and starts a new line; with Ctrl or Meta it sends. The
        // test looks for one of these bits and not for an exact match, so Ctrl+Shift+Enter sends
        // too. On macOS Qt reports the Command key as Ctrl and the Control key as Meta.
        if (enter && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            if (_actions.send)
                _actions.send();
            // Reports the key as handled even when there is no send callback, so the shortcut does
            // not add a line break to the text.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// --- small pieces ---

DiscussionDaySeparator::DiscussionDaySeparator(const QString& label, QWidget* parent) : QWidget(parent), _label(label)
{
    setObjectName(QStringLiteral("discussion-day"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 4);
    row->setSpacing(10);
    // Both rules have the same stretch, which keeps the label in the middle whatever its length.
    row->addWidget(elementsRule(), 1);
    QLabel* text = plainLabel(label, nullptr, "discussion-day-label");
    text->setWordWrap(false);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold));
    TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
    row->addWidget(text);
    row->addWidget(elementsRule(), 1);
}

DiscussionEmptyThread::DiscussionEmptyThread(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("discussion-empty-thread"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* disc = new QLabel;
    disc->setFixedSize(64, 64);
    disc->setAlignment(Qt::AlignCenter);
    TiskrelTheme::keepFresh(disc, [disc] {
        const TiskrelColors& c = TiskrelTheme::colors(disc);
        // A radius of 32 on a 64 px square makes a full circle; change the two together.
        disc->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:32px;}").arg(elementsRgba(elementsAlpha(c.primary, 0.10))));
        // Drawn for the screen's pixel ratio so that the icon stays sharp on a dense display. It
        // is redone in the callback because its colour is baked into the pixmap.
        disc->setPixmap(materialPixmap(QStringLiteral("forum"), 30, c.primary, disc->devicePixelRatioF()));
    });
    column->addWidget(disc, 0, Qt::AlignHCenter);
    QLabel* text = plainLabel(QStringLiteral("Aucun message"), nullptr, "discussion-empty-text");
    text->setAlignment(Qt::AlignCenter);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(text);
    column->addStretch(1);
}

QString DiscussionClosedBar::text(const QString& status)
{
    // "archived" gives "Archivée", then "Discussion archivée". Another word, or an empty one,
    // reads "Discussion fermée" instead of showing a raw code to the user.
    const QString word = (status == u"open" || status == u"closed" || status == u"archived") ? discussionStatusLabel(status).toLower()
                                                                                               : QStringLiteral("fermée");
    return QStringLiteral("Discussion ") + word;
}

DiscussionClosedBar::DiscussionClosedBar(const QString& status, bool mayManage, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("discussion-closed-bar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(elementsRule());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addStretch(1);
    QLabel* label = plainLabel(text(status), nullptr, "discussion-closed-text");
    label->setWordWrap(false);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    row->addWidget(label);
    if (mayManage) {
        // Without the right to manage, the bar has its text and no button, and _reopen is not
        // assigned. The click is not wired here: whoever builds the bar connects it.
        auto* button = new QPushButton(status == u"archived" ? QStringLiteral("Désarchiver") : QStringLiteral("Rouvrir"));
        button->setObjectName(QStringLiteral("discussion-closed-reopen"));
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        _reopen = button;
        row->addWidget(button);
    }
    row->addStretch(1);
    outer->addLayout(row);
}

DiscussionEmbeddedHeader::DiscussionEmbeddedHeader(const QString& title, const Json& discussion, const QList<QWidget*>& actions,
                                                   QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("discussion-embedded-header"));
    // A discussion without a status counts as open and so gets no status tag.
    const QString status = json::text(discussion, "status", QStringLiteral("open"));
    const QString subject = json::text(json::at(discussion, "subject"), "label");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = new TiskrelElidedLabel(title);
    name->setObjectName(QStringLiteral("discussion-embedded-title"));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    texts->addWidget(name);
    // An open discussion without a subject gets no tag row at all, which spares the title the
    // spacing of an empty line.
    if (!subject.isEmpty() || status != u"open") {
        auto* tags = new QWidget;
        tags->setObjectName(QStringLiteral("discussion-embedded-tags"));
        auto* flow = new TiskrelFlowLayout(tags, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        if (!subject.isEmpty())
            flow->addWidget(new DiscussionTag(subject, QStringLiteral("link")));
        // The status tag is muted and has no icon, which sets it apart from the subject's tag next
        // to it.
        if (status != u"open")
            flow->addWidget(new DiscussionTag(discussionStatusLabel(status), {}, true));
        texts->addWidget(tags);
    }
    // The texts take the spare width, so the actions sit at the right edge and a long title is
    // shortened before it pushes them out.
    row->addLayout(texts, 1);
    // Adding them to the row makes the header their parent, so they are destroyed with it unless
    // the caller moves them elsewhere first.
    for (QWidget* action : actions)
        row->addWidget(action, 0, Qt::AlignVCenter);
}
