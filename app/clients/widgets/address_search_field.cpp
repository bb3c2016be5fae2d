/*
 * Runs a delayed address lookup under a text field. A user edit goes through _onChanged, which
 * restarts a one-shot timer; when it fires, _search fetches suggestions, _rebuildBox turns them
 * into clickable rows, and a click leads through _select to _selectTask, which resolves the choice
 * and calls the owner back. _requestCounter ties the asynchronous parts together: a new search, a
 * choice or a short text raises it, and a search that returns to a different number leaves the
 * state alone. Members are changed first and drawn after, the box by _rebuildBox, the ring, clear
 * button and error by _redraw.
 */
#include "clients/widgets/address_search_field.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/form_fields.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A small turning ring, shown while a search or a resolution runs.
class AddressSearchRing : public QWidget {
public:
    explicit AddressSearchRing(int size, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(size, size);
        _turn = new QTimer(this);
        _turn->setInterval(40);
        QObject::connect(_turn, &QTimer::timeout, this, [this] {
            // 24 degrees every 40 ms make 15 steps, so a full turn takes 600 ms; the modulo brings
            // 336 + 24 back to 0.
            _angle = (_angle + 24) % 360;
            update();
        });
    }

protected:
    // The timer runs only between show and hide, so a hidden ring causes no repaints.
    void showEvent(QShowEvent*) override { _turn->start(); }
    void hideEvent(QHideEvent*) override { _turn->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(TiskrelTheme::colors(this).primary, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Pulled in by 2 pixels: the pen is 2 wide and reaches 1 pixel outside the arc, which
        // would be cut at the widget's edge.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus makes the
        // ring turn clockwise, and 270 leaves a quarter of it open.
        painter.drawArc(ring, -_angle * 16, 270 * 16);
    }

private:
    QTimer* _turn;
    int _angle = 0;
};

// One suggestion of the box: a pin and the label; a click chooses it.
class AddressSuggestionRow : public QFrame {
public:
    AddressSuggestionRow(const QString& label, std::function<void()> onChoose, QWidget* parent = nullptr)
        : QFrame(parent), _onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("address-suggestion"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("location_on"), 20, [](const TiskrelColors& c) { return c.primary; }));
        QLabel* text = plainLabel(label);
        text->setWordWrap(true);
        row->addWidget(text, 1);
    }

protected:
    // A press left unaccepted would go on to the parent, and the release with it, so the row would
    // not see the click end.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the row gives the choice up.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onChoose)
            _onChoose();
    }

private:
    std::function<void()> _onChoose;
};

// The thin line between two suggestions, in the scheme's outline colour.
class AddressSearchDivider : public QWidget {
public:
    AddressSearchDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TiskrelTheme::colors(this).outlineVariant); }
};

} // namespace

AddressSearchField::AddressSearchField(ClientsService service, std::function<void(const AddressSuggestion&)> onSelected,
                                       QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("address-search"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(6);

    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("address-search-field"));
    auto* decorated = tiskrelInputDecoration(
        _field, {.hintText = QStringLiteral("Commence à saisir l’adresse…"), .prefixIcon = QStringLiteral("search")});
    _ring = new AddressSearchRing(kRingSize);
    _ring->setObjectName(QStringLiteral("address-search-busy"));
    _clear = new QToolButton;
    _clear->setObjectName(QStringLiteral("address-search-clear"));
    _clear->setToolTip(QStringLiteral("Effacer"));
    _clear->setAccessibleName(QStringLiteral("Effacer"));
    _clear->setAutoRaise(true);
    _clear->setCursor(Qt::PointingHandCursor);
    tiskrelSetButtonIcon(_clear, QStringLiteral("close"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    connect(_clear, &QToolButton::clicked, this, [this] {
        // clear() emits textChanged but not textEdited, so _onChanged is called by hand to drop
        // the suggestions and overtake a running search.
        _field->clear();
        _onChanged(QString());
    });
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(decorated, 1);
    row->addWidget(_ring, 0, Qt::AlignVCenter);
    row->addWidget(_clear, 0, Qt::AlignVCenter);
    _column->addLayout(row);

    _errorLabel = plainLabel(QString(), nullptr, "address-search-error");
    _errorLabel->setWordWrap(true);
    _errorLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    _column->addWidget(_errorLabel);

    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, [this] { launch(this, _search(_pendingQuery)); });
    // Only the user's edits: the label written after a choice searches nothing.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) { _onChanged(text); });
    // textChanged also comes from setText and clear, which keeps the clear button in step with
    // texts the program writes.
    connect(_field, &QLineEdit::textChanged, this, [this] { _redraw(); });
    // Comes last, since it touches the ring, the clear button and the error label, which must
    // exist and sit in the layout by then.
    _redraw();
}

void AddressSearchField::_onChanged(const QString& text)
{
    // Each edit takes back the search still waiting from the edit before, so a run of quick
    // keystrokes sends one request.
    _timer->stop();
    const QString trimmed = text.trimmed();
    // "ab " trims to 2 characters and takes the short path below; "abc" has 3 and waits for the
    // timer, the earlier suggestions staying visible meanwhile.
    if (trimmed.size() > 2) {
        _pendingQuery = trimmed;
        _timer->start(kAddressSearchDelay.ms());
        return;
    }
    // A search still under way shows nothing once the text went short.
    ++_requestCounter;
    _suggestions.clear();
    // Reset here because the overtaken search will find another number and leave _busy as it is.
    _busy = false;
    _error.reset();
    _rebuildBox();
    _redraw();
}

// The query comes by value: the coroutine goes on after its caller has returned, when a reference
// could dangle.
QCoro::Task<void> AddressSearchField::_search(QString query)
{
    // If search 1 is still waiting when search 2 starts, the counter stands at 2; the answer to 1
    // then compares 1 with 2 and is dropped, whichever arrives first.
    const quint64 number = ++_requestCounter;
    _busy = true;
    _error.reset();
    _redraw();
    // The copy lives in the coroutine's frame, so the request does not lean on the member while it
    // is suspended.
    const ClientsService service = _service;
    try {
        QList<AddressSuggestion> found = co_await guarded(this, service.suggestAddresses(query));
        if (number == _requestCounter) {
            _suggestions = std::move(found);
            _rebuildBox();
        }
    } catch (const Cancelled&) {
        // Passed on at once, skipping the code after the handlers, which writes to members and
        // widgets.
        throw;
    } catch (const std::exception& failure) {
        // A failure counts only for the latest search; an overtaken one must not replace newer
        // suggestions with its error.
        if (number == _requestCounter) {
            _suggestions.clear();
            _rebuildBox();
            _error = stripExceptionPrefix(errorText(failure));
        }
    }
    // An overtaken search leaves the ring turning for the one that replaced it.
    if (number == _requestCounter) {
        _busy = false;
        _redraw();
    }
}

void AddressSearchField::_select(const AddressSuggestion& suggestion) { launch(this, _selectTask(suggestion)); }

QCoro::Task<void> AddressSearchField::_selectTask(AddressSuggestion suggestion)
{
    // Without this, a search still waiting from the last keystrokes would start after the choice
    // and open the box again.
    _timer->stop();
    // A choice supersedes a search still under way.
    ++_requestCounter;
    _busy = true;
    _suggestions.clear();
    _error.reset();
    _rebuildBox();
    _redraw();
    const ClientsService service = _service;
    try {
        AddressSuggestion resolved = suggestion;
        // A suggestion without a place id is handed on as it is, with no request.
        if (!suggestion.placeId.isEmpty())
            resolved = co_await guarded(this, service.addressDetails(suggestion.placeId));
        _field->setText(resolved.label);
        _field->setCursorPosition(int(resolved.label.size()));
        _field->clearFocus();
        // Called inside the try, so a standard exception thrown by the callback is shown as an
        // error too.
        if (_onSelected)
            _onSelected(resolved);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // When the lookup itself fails, the field keeps the text it had and _onSelected is not
        // called.
        _error = stripExceptionPrefix(errorText(failure));
    }
    _busy = false;
    _redraw();
}

void AddressSearchField::_rebuildBox()
{
    if (_box) {
        // Hidden at once, as deleteLater waits for the event loop. Deleting directly would destroy
        // the clicked row while its own mouse handler is still running.
        _box->hide();
        _box->deleteLater();
        _box = nullptr;
    }
    if (_suggestions.isEmpty())
        return;
    _box = new QFrame;
    _box->setObjectName(QStringLiteral("address-search-box"));
    TiskrelTheme::setRole(_box, QStringLiteral("popup"));
    auto* shadow = new QGraphicsDropShadowEffect(_box);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(TiskrelTheme::colors(this).shadow);
    _box->setGraphicsEffect(shadow);
    auto* outer = new QVBoxLayout(_box);
    outer->setContentsMargins(0, 4, 0, 4);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TiskrelTheme::setRole(scroll, QStringLiteral("transparent"));
    auto* list = new QWidget;
    TiskrelTheme::setRole(list, QStringLiteral("transparent"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < _suggestions.size(); ++i) {
        if (i > 0)
            rows->addWidget(new AddressSearchDivider);
        // Each row holds its own copy, because _selectTask empties _suggestions while the callback
        // of the clicked row is still in use.
        const AddressSuggestion suggestion = _suggestions[i];
        rows->addWidget(new AddressSuggestionRow(suggestion.label, [this, suggestion] { _select(suggestion); }));
    }
    QLabel* footer = plainLabel(QStringLiteral("Powered by Google"), nullptr, "address-search-attribution");
    footer->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
    TiskrelTheme::setTextRole(footer, QStringLiteral("secondary"));
    footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->setContentsMargins(12, 6, 12, 6);
    rows->addWidget(footer);
    scroll->setWidget(list);
    outer->addWidget(scroll);
    // As high as the rows, at most kBoxMaxHeight: the rest scrolls.
    list->adjustSize();
    // The 8 stands for the outer layout's margins, 4 above and 4 below. Rows of 150 keep their
    // 150; rows of 500 are cut to 272, which makes 280 with the margins.
    scroll->setFixedHeight(std::min(list->sizeHint().height(), kBoxMaxHeight - 8));
    // Index 0 is the row with the field, so the box lands between it and the error label.
    _column->insertWidget(1, _box);
}

void AddressSearchField::_redraw()
{
    _ring->setVisible(_busy);
    // The clear button and the ring exclude each other: it shows only when idle with some text to
    // clear.
    _clear->setVisible(!_busy && !_field->text().isEmpty());
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}
