/*
 * Edits the markup of a plain text field through a row of buttons and shows the formatted result
 * in a read-only frame. Each click takes a snapshot of the text and selection, has a markup
 * function turn it into a new one, and writes that back with apply(). Link and colour first wait
 * for a dialog, keeping the snapshot taken before it opened. The toolbar and the preview don't
 * know each other: the preview redraws when setBody() hands it a text.
 */
#include "communication/communication_markup_editor.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace {

struct MarkupAction {
    // UTF-8 because of the accents, so it is read with fromUtf8; it also serves as the button's
    // accessible name.
    const char* tooltip;
    const char* icon;
    // Ends the button's object name and selects the branch run on a click.
    const char* key;
};

// The order here is the order of the buttons and of tooltips(). A new key also needs its own
// branch in the click handler, whose last else opens the colour choice.
const MarkupAction kMarkupActions[] = {
    {"Gras", "format_bold", "bold"},
    {"Italique", "format_italic", "italic"},
    {"Souligné", "format_underlined", "underline"},
    {"Barré", "format_strikethrough", "strike"},
    {"Titre", "title", "heading"},
    {"Sous-titre", "text_fields", "subheading"},
    {"Liste à puces", "format_list_bulleted", "bullet"},
    {"Citation", "format_quote", "quote"},
    {"Lien", "link", "link"},
    {"Couleur", "palette", "colour"},
};

// A round swatch of one colour.
class MarkupSwatch : public QAbstractButton {
public:
    explicit MarkupSwatch(const QColor& colour) : _colour(colour)
    {
        setCursor(Qt::PointingHandCursor);
        // The swatch has no text, so its colour code stands in: QColor(255, 136, 0) reads
        // "#FF8800".
        setToolTip(plain_text::toolTip(colour.name().toUpper()));
        setAccessibleName(colour.name().toUpper());
    }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TiskrelTheme::colors(this).outlineVariant, 1));
        painter.setBrush(_colour);
        // The inset of 2 leaves a 40 by 40 circle in the 44 by 44 hint, with room for the outline
        // inside the widget's edges.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }

private:
    QColor _colour;
};

} // namespace

CommunicationMarkupToolbar::CommunicationMarkupToolbar(QPlainTextEdit* field, QWidget* parent) : QScrollArea(parent), _field(field)
{
    setObjectName(QStringLiteral("communication-markup-toolbar"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Read before the filter is installed: a field that already has the focus sends no FocusIn to
    // learn it from.
    _focused = field->hasFocus();
    field->installEventFilter(this);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const MarkupAction& action : kMarkupActions) {
        const QString key = QLatin1String(action.key);
        // Parts the four markers that wrap a selection from the buttons after them. It hangs on
        // the key, so it follows "heading" if the table is reordered.
        if (key == u"heading") {
            auto* divider = new QFrame;
            divider->setObjectName(QStringLiteral("communication-markup-divider"));
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedHeight(22);
            layout->addWidget(divider);
        }
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("communication-markup-") + key);
        button->setToolTip(plain_text::toolTip(QString::fromUtf8(action.tooltip)));
        button->setAccessibleName(QString::fromUtf8(action.tooltip));
        button->setAutoRaise(true);
        // The field keeps its selection while a button is pressed.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        tiskrelSetButtonIcon(button, QLatin1String(action.icon), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        connect(button, &QToolButton::clicked, this, [this, key] {
            // Read at the click, not when the button is made, so that each action starts from the
            // current text and selection.
            const MarkupField state = fieldState();
            if (key == u"bold")
                apply(markupWrap(state, QStringLiteral("**"), QStringLiteral("**")));
            else if (key == u"italic")
                apply(markupWrap(state, QStringLiteral("*"), QStringLiteral("*")));
            else if (key == u"underline")
                apply(markupWrap(state, QStringLiteral("<u>"), QStringLiteral("</u>")));
            else if (key == u"strike")
                apply(markupWrap(state, QStringLiteral("~~"), QStringLiteral("~~")));
            else if (key == u"heading")
                apply(markupPrefixLines(state, QStringLiteral("## ")));
            else if (key == u"subheading")
                apply(markupPrefixLines(state, QStringLiteral("### ")));
            else if (key == u"bullet")
                apply(markupPrefixLines(state, QStringLiteral("- ")));
            else if (key == u"quote")
                apply(markupPrefixLines(state, QStringLiteral("> ")));
            else if (key == u"link")
                launch(this, _insertLink());
            else
                launch(this, _chooseColour());
        });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    setWidget(row);
    // Measured once the buttons are in the row, as an empty layout would give too small a height.
    setFixedHeight(row->sizeHint().height() + 4);
}

QStringList CommunicationMarkupToolbar::tooltips()
{
    QStringList texts;
    for (const MarkupAction& action : kMarkupActions)
        texts << QString::fromUtf8(action.tooltip);
    return texts;
}

// Only notes the first focus and lets the event through. The flag isn't cleared when the focus
// leaves, so a selection still counts while a dialog is open.
bool CommunicationMarkupToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && event->type() == QEvent::FocusIn)
        _focused = true;
    return QScrollArea::eventFilter(watched, event);
}

// Without a past focus, start and end keep the defaults of MarkupField, as the cursor's position 0
// would look like a place the user chose.
MarkupField CommunicationMarkupToolbar::fieldState() const
{
    MarkupField state{_field->toPlainText()};
    if (_focused) {
        const QTextCursor cursor = _field->textCursor();
        // selectionStart() is the smaller end even when the text was selected backwards, so start
        // never exceeds end here.
        state.start = cursor.selectionStart();
        state.end = cursor.selectionEnd();
    }
    return state;
}

// Replaces the whole text, then rebuilds the selection, which setPlainText() loses. With start 2
// and end 5 the anchor is put at 2 and the cursor moved to 5, leaving three characters selected.
// Negative offsets become 0.
void CommunicationMarkupToolbar::apply(const MarkupField& state)
{
    _field->setPlainText(state.text);
    QTextCursor cursor = _field->textCursor();
    cursor.setPosition(std::max(0, state.start));
    cursor.setPosition(std::max(0, state.end), QTextCursor::KeepAnchor);
    _field->setTextCursor(cursor);
    _field->setFocus(Qt::OtherFocusReason);
    // Set by hand because FocusIn may not come at once, for instance in an inactive window; the
    // next fieldState() must still use the cursor placed here.
    _focused = true;
}

QCoro::Task<void> CommunicationMarkupToolbar::_insertLink()
{
    // Taken before the dialog opens, so the link goes where the selection was at the click.
    const MarkupField state = fieldState();
    const QString address = co_await guarded(this, askMarkupLink(this));
    // Cancelling and confirming a blank address both end here, with the field untouched.
    if (address.isEmpty())
        co_return;
    apply(markupLink(state, address));
}

QCoro::Task<void> CommunicationMarkupToolbar::_chooseColour()
{
    // Same order as for the link: snapshot first, dialog after.
    const MarkupField state = fieldState();
    const std::optional<QColor> colour = co_await guarded(this, chooseMarkupColour(this));
    if (!colour)
        co_return;
    apply(markupColour(state, *colour));
}

// The builder fills the dialog and ties its buttons to the route; closing the route resumes this
// coroutine with the typed text, or with no value.
QCoro::Task<QString> askMarkupLink(QWidget* context)
{
    FocusRoute::Builder builder = [](FocusRoute* route) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(plainLabel(QStringLiteral("Adresse")));
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("communication-link-address"));
        field->setAccessibleName(QStringLiteral("Adresse"));
        field->setPlaceholderText(QStringLiteral("https://…"));
        field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
        column->addWidget(field);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("communication-link-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* insert = new QPushButton(QStringLiteral("Insérer"));
        insert->setObjectName(QStringLiteral("communication-link-insert"));
        TiskrelTheme::setVariant(insert, QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        // Trimmed before closing, so an address of spaces alone comes back empty and counts as a
        // cancel for the toolbar.
        QObject::connect(insert, &QPushButton::clicked, route, [route, field] { route->closeWith(field->text().trimmed()); });
        auto* dialog = new FocusDialog(QStringLiteral("Insérer un lien"), body, {cancel, insert});
        dialog->setObjectName(QStringLiteral("communication-link-dialog"));
        field->setFocus();
        return dialog;
    };
    const std::optional<QString> address = co_await showFocusDialog<QString>(context, std::move(builder));
    // Folds "no value" into an empty string, so callers have one case to test.
    co_return address.value_or(QString());
}

// Keeps the optional, unlike askMarkupLink(): any colour is a real choice, so only a missing value
// can mean dismissal.
QCoro::Task<std::optional<QColor>> chooseMarkupColour(QWidget* context)
{
    FocusRoute::Builder builder = [](FocusRoute* route) {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(12);
        int index = 0;
        for (const QColor& colour : markupColours()) {
            auto* swatch = new MarkupSwatch(colour);
            swatch->setObjectName(QStringLiteral("communication-colour-%1").arg(index++));
            // The colour is captured by copy, since the click comes long after the loop's
            // reference has gone.
            QObject::connect(swatch, &QAbstractButton::clicked, route, [route, colour] { route->closeWith(colour); });
            row->addWidget(swatch);
        }
        row->addStretch(1);
        auto* sheet = new FocusDialog(QStringLiteral("Couleur"), body);
        sheet->setObjectName(QStringLiteral("communication-colour-sheet"));
        sheet->setProperty(FocusRoute::kMaxHeightShareProperty, 0.5);
        return sheet;
    };
    co_return co_await showFocusDialog<QColor>(context, std::move(builder));
}

CommunicationMarkupPreview::CommunicationMarkupPreview(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("communication-markup-preview"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(6);
    QLabel* title = plainLabel(QStringLiteral("APERÇU"), nullptr, "communication-markup-preview-title");
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold));
    TiskrelTheme::setTextRole(title, QStringLiteral("secondary"));
    column->addWidget(title);
    _view = new QTextEdit;
    _view->setObjectName(QStringLiteral("communication-markup-preview-text"));
    _view->setReadOnly(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setTextInteractionFlags(Qt::NoTextInteraction);
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the card behind show through instead of the viewport's own background.
    _view->viewport()->setAutoFillBackground(false);
    // No field's border and padding: the view is as high as its text, and stays so as the width changes.
    _view->setStyleSheet(QStringLiteral("QTextEdit#communication-markup-preview-text { background: transparent; border: none; padding: 0; }"));
    // Wrapping depends on the width, so a resize can change the height without a new body.
    // Rounding up keeps the last line whole with the scroll bar off: 40.3 with a frame width of 0
    // gives 41.
    connect(_view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this](const QSizeF& size) {
        _view->setFixedHeight(qCeil(size.height()) + 2 * _view->frameWidth());
    });
    column->addWidget(_view);
    // Comes after _view is made, since _redraw() uses it. The text's font and colours are passed
    // in at each drawing, so changing them takes a new fill.
    TiskrelTheme::keepFresh(this, [this] { _redraw(); });
    hide();
}

void CommunicationMarkupPreview::setBody(const QString& body)
{
    _body = body;
    // Only the test is trimmed: a body of spaces and line breaks hides the frame, while _body
    // keeps the text as given.
    setVisible(!_body.trimmed().isEmpty());
    _redraw();
}

void CommunicationMarkupPreview::_redraw()
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    fillMarkupPreview(_view->document(), _body, {TiskrelTheme::font(TiskrelTextStyle::bodyMedium), colors.onSurface, colors.primary});
    // QTextDocument takes a width of -1 as "don't wrap", so the floor of 1 keeps a real wrapping
    // width even when the viewport has none yet. It is set before the height is read, which
    // depends on it.
    _view->document()->setTextWidth(std::max(1, _view->viewport()->width()));
    // The same sum as in the constructor's size handler; change both together.
    _view->setFixedHeight(qCeil(_view->document()->size().height()) + 2 * _view->frameWidth());
}
