/*
 * Runs a four-step form (roof, equipment, layout, result) that prepares a photovoltaic design for
 * one survey and asks the service to calculate it. _load fetches the survey data into _form; the
 * step widgets then read their values from _form and write edits straight back to it. _draw throws
 * the current body and bottom buttons away and builds them again, so nothing that must last may
 * live only in a widget. Smaller changes are applied in place by _refreshFields and _refreshFace,
 * which find their widgets by object name. _calculateTask sends the payload and moves to the
 * result step.
 */
#include "devis/pv_design_page.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "devis/pv_design_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexed by step number, like kPvStepIcons below, so an entry added or moved here must be added
// or moved there too. The page's loops and clamps also assume four steps, numbered 0 to 3.
const char* const kPvStepTitles[4] = {"Toiture", "Matériel", "Calepinage", "Résultat"};
const char* const kPvStepIcons[4] = {"roofing", "solar_power", "grid_view", "checklist"};

// The orientations of a face: code and label, "" for none.
const QList<std::pair<QString, QString>>& pvOrientations()
{
    // Built once and kept for the life of the program, so handing out a reference is fine. The
    // code is what goes into the form and the label is what the list shows. The empty code comes
    // first, which makes "Choisir" the entry for a face without an orientation.
    static const QList<std::pair<QString, QString>> entries{
        {QString(), QStringLiteral("Choisir")},          {QStringLiteral("sud"), QStringLiteral("Sud")},
        {QStringLiteral("est"), QStringLiteral("Est")},   {QStringLiteral("ouest"), QStringLiteral("Ouest")},
        {QStringLiteral("nord"), QStringLiteral("Nord")}, {QStringLiteral("sud-est"), QStringLiteral("Sud-est")},
        {QStringLiteral("sud-ouest"), QStringLiteral("Sud-ouest")}};
    return entries;
}

// A step of the bar: its number and title with its icon, in the primary
// container colours when it is the current one.
class PvStepChip : public QPushButton {
public:
    // The step must be between 0 and 3, since it indexes the title and icon arrays unchecked. It
    // is shown counted from one: step 0 reads "1. Toiture". Titles hold accents and are decoded as
    // UTF-8, while the icon names are plain ASCII.
    PvStepChip(int step, QWidget* parent) : QPushButton(parent), _step(step)
    {
        setText(QString::number(step + 1) + QStringLiteral(". ") + QString::fromUtf8(kPvStepTitles[step]));
        setObjectName(QStringLiteral("pv-step-") + QString::number(step));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(36);
        TiskrelTheme::keepFresh(this, [this] { _restyle(); });
    }

    // The colours come from _selected through _restyle; the style sheet does not look at the
    // "selected" property. The flag therefore has to be set before _restyle runs.
    void setSelected(bool selected)
    {
        _selected = selected;
        setProperty("selected", selected);
        _restyle();
    }

private:
    // Text, icon and border are worked out together from the current theme and the selection. The
    // icon is made again each time because its colour is fixed when it is created and must match
    // the text.
    void _restyle()
    {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        const QColor fill = _selected ? c.primaryContainer : c.surface;
        const QColor ink = _selected ? c.onPrimaryContainer : c.onSurfaceVariant;
        const QColor border = _selected ? c.primaryContainer : c.outlineVariant;
        setIcon(materialIcon(QString::fromLatin1(kPvStepIcons[_step]), 18, ink));
        setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                     " padding: 6px 14px; min-height: 22px; font-weight: %4; }")
                          .arg(fill.name(), ink.name(), border.name(), _selected ? QStringLiteral("700") : QStringLiteral("500")));
    }

    int _step;
    bool _selected = false;
};

// Stacks the children in list order and skips null ones, so a caller may pass an optional part as
// is. The layout makes each child a child of the column, but the column itself is returned without
// a parent and the caller has to place it.
QWidget* pvColumn(const QList<QWidget*>& children, int spacing = 12)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        if (child)
            layout->addWidget(child);
    return column;
}

// Moves a widget out of the way at once (so nothing finds it) and deletes it
// once the event that may have come from it is over.
void pvDiscard(QWidget* widget)
{
    // Null is accepted because callers pass on what they are given: a scroll area has no widget to
    // take on the first drawing, and a layout item may hold none.
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// Builds the fixed frame once: the step chips, the busy bar, the scrolling body and the bottom
// bar. Their contents come from _draw. A default PvDesignService is used when the caller gives
// none.
PvDesignPage::PvDesignPage(QString surveyId, std::optional<PvDesignService> service, bool embedded, QWidget* parent)
    : QWidget(parent), _surveyId(std::move(surveyId)), _service(service.value_or(PvDesignService())), _embedded(embedded)
{
    setObjectName(QStringLiteral("pv-design-page"));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* chipsRow = new QWidget;
    auto* chips = new QHBoxLayout(chipsRow);
    chips->setContentsMargins(16, 10, 16, 10);
    chips->setSpacing(8);
    // Chips are appended in step order, so a chip's place in _chips is its step number; _draw
    // relies on this to mark the current one. _draw also casts each entry back to PvStepChip, so
    // no other kind of button may be put in this list.
    for (int step = 0; step < 4; ++step) {
        auto* chip = new PvStepChip(step, chipsRow);
        connect(chip, &QPushButton::clicked, this, [this, step] { _goTo(step); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    auto* chipsScroll = new QScrollArea;
    chipsScroll->setObjectName(QStringLiteral("pv-steps"));
    chipsScroll->setWidget(chipsRow);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is taken from the row's size hint, so this has to come after the chips are in the
    // row. Vertical scrolling is off here; a narrow window scrolls the chips sideways.
    chipsScroll->setFixedHeight(chipsRow->sizeHint().height() + 8);
    chipsScroll->viewport()->setAutoFillBackground(false);
    chipsRow->setAutoFillBackground(false);
    column->addWidget(chipsScroll);

    _busyBar = tiskrelBusyBar(content, "pv-busy");
    _busyBar->setFixedHeight(3);
    column->addWidget(_busyBar);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("pv-body"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(_scroll, 1);

    _bar = new QWidget;
    _bar->setObjectName(QStringLiteral("pv-bottom-bar"));
    _barRow = new QHBoxLayout(_bar);
    _barRow->setContentsMargins(16, 10, 16, 12);
    _barRow->setSpacing(10);
    // The bar is wrapped, and _bottom is the widget that gets placed and shown or hidden. _bar
    // only carries the row of buttons that _drawBottomBar refills.
    _bottom = new TiskrelHideWhileTyping(_bar);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // An embedded page has no scaffold, so the bottom bar goes under the body in the same column.
    // A standalone page hands the bar to the scaffold instead. Code that uses _scaffold has to
    // check it first, as _draw does.
    if (_embedded) {
        column->addWidget(_bottom);
        outer->addWidget(content);
    } else {
        _scaffold = new TiskrelScreenScaffold(QStringLiteral("Conception photovoltaïque"), content, this);
        _scaffold->setEyebrow(QStringLiteral("TIskreL"));
        _scaffold->setIcon(QStringLiteral("solar_power"));
        _scaffold->setBottomBar(_bottom);
        outer->addWidget(_scaffold);
    }
    // A calculation or a quote holds the bar, "Retour" and both writes.
    onPressRunning(this, _writeKey(), this, [this](bool) { _draw(); });
    // Comes last because _load draws at once, and _draw uses the chips, the busy bar, the scroll
    // area and the bottom row created above.
    _load();
}

// Two sources count as busy: a load, tracked by _loading, and a press running under _writeKey(),
// tracked by the press kit. The calculation sets no flag of its own, so its key must stay the one
// asked about here.
bool PvDesignPage::isBusy() const { return _loading || isPressRunning(this, _writeKey()); }

// Turns an exception into the text shown in the notices, without its technical prefix or
// surrounding spaces.
QString PvDesignPage::_message(const std::exception& failure) { return stripExceptionPrefix(errorText(failure)).trimmed(); }

// Single way to change step by hand, used by the chips, the bottom bar and the buttons in the
// steps. Out-of-range values are clamped, so 4 becomes 3 and -1 becomes 0. Moving is not blocked
// by incomplete fields; the checks come in _calculateTask.
void PvDesignPage::_goTo(int step)
{
    _form.setStep(std::clamp(step, 0, 3));
    _draw();
}

// ---- drawing

void PvDesignPage::_draw()
{
    // Rebuilds everything that depends on the form, the error or the busy state. Call it after
    // changing any of these. Because the body is replaced, a field being typed in loses its focus,
    // which is why ordinary edits go to the form without a redraw.
    for (int step = 0; step < _chips.size(); ++step)
        static_cast<PvStepChip*>(_chips[step])->setSelected(step == _form.step());
    _busyBar->setVisible(isBusy());
    if (_scaffold && _form.isLoaded())
        _scaffold->setSubtitle(json::textOf(json::at(json::at(_form.data(), "survey"), "document_number")));

    // The same step keeps its place on the page.
    const bool sameStep = _drawnStep == _form.step() && _form.isLoaded();
    // The position has to be read before the body is taken out, since the bar's range belongs to
    // the widget being replaced.
    const int scrolled = _scroll->verticalScrollBar()->value();
    pvDiscard(_scroll->takeWidget());
    _scroll->setWidget(_body());
    // -1 stands for a page without loaded data and matches none of the steps 0 to 3, so the first
    // loaded body starts at the top.
    _drawnStep = _form.isLoaded() ? _form.step() : -1;
    // The new body has not been laid out yet, so the scroll bar may still have too short a range
    // and would cut the value down. Waiting for the next turn of the event loop lets the range
    // settle. The QPointer covers a bar destroyed in the meantime.
    if (sameStep && scrolled > 0)
        QTimer::singleShot(0, _scroll, [bar = QPointer<QScrollBar>(_scroll->verticalScrollBar()), scrolled] {
            if (bar)
                bar->setValue(scrolled);
        });
    _drawBottomBar();
}

void PvDesignPage::_drawBottomBar()
{
    // takeAt hands over the layout item but not its widget, so each needs its own clean-up. The
    // button goes through pvDiscard because this may be running inside that very button's click.
    while (QLayoutItem* item = _barRow->takeAt(0)) {
        pvDiscard(item->widget());
        delete item;
    }
    // Without loaded data there is no step to move between, so the whole bar is hidden, not just
    // left empty.
    _bottom->setVisible(_form.isLoaded());
    if (!_form.isLoaded())
        return;
    const int step = _form.step();
    QList<QPushButton*> buttons;
    if (step >= 1) {
        QPushButton* back = pvButton(QStringLiteral("Retour"), QStringLiteral("arrow_back"));
        back->setObjectName(QStringLiteral("pv-back"));
        back->setEnabled(!isBusy());
        // The step is read when the button is clicked, not when it is built, and _goTo keeps the
        // result in range.
        connect(back, &QPushButton::clicked, this, [this] { _goTo(_form.step() - 1); });
        buttons.append(back);
    }
    // The main button depends on the step: 0 and 1 continue, 2 calculates, and 3 opens the quote,
    // but only when there is a result. On step 3 with an empty result, "Retour" is the only button
    // left.
    if (step <= 1) {
        QPushButton* next = pvButton(QStringLiteral("Continuer"), QStringLiteral("arrow_forward"), true);
        next->setObjectName(QStringLiteral("pv-continue"));
        connect(next, &QPushButton::clicked, this, [this] { _goTo(_form.step() + 1); });
        buttons.append(next);
    } else if (step == 2) {
        QPushButton* calculate = pvButton(QStringLiteral("Calculer"), QStringLiteral("check"), true);
        calculate->setObjectName(QStringLiteral("pv-calculate"));
        _wireCalculate(calculate);
        buttons.append(calculate);
    } else if (!_form.resultEmpty()) {
        QPushButton* open = pvButton(QStringLiteral("Ouvrir le devis"), QStringLiteral("open_in_new"), true);
        open->setObjectName(QStringLiteral("pv-open-quote"));
        // The button shows as soon as there is a result but stays grey until the form knows a
        // quote. The click handler tests the quote again before using it, since it reads the form
        // at that later moment.
        open->setEnabled(_form.existingQuote().has_value());
        connect(open, &QPushButton::clicked, this, [this] {
            if (_form.existingQuote())
                _openQuote(*_form.existingQuote());
        });
        buttons.append(open);
    }
    for (QPushButton* button : buttons) {
        _barRow->addWidget(button, 1);
        // A layout would only show it on the next turn of the event loop.
        button->setVisible(true);
    }
}

// Chooses between three states: a progress bar while nothing is loaded, the failure with a retry
// when loading failed, or the current step. Once the form is loaded, an error is only a notice
// above the step, so the user keeps the fields and can correct them.
QWidget* PvDesignPage::_body()
{
    QList<QWidget*> parts;
    if (!_form.isLoaded()) {
        if (!_error) {
            auto* progress = new QProgressBar;
            progress->setObjectName(QStringLiteral("pv-loading"));
            // Equal bounds make Qt draw a moving bar without a percentage, as the length of the
            // load is not known.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setMaximumWidth(160);
            auto* centre = new QWidget;
            auto* layout = new QVBoxLayout(centre);
            layout->setContentsMargins(0, 60, 0, 0);
            layout->addWidget(progress, 0, Qt::AlignHCenter);
            parts.append(centre);
        } else {
            auto* notice = new TiskrelNotice(*_error, true);
            notice->setObjectName(QStringLiteral("pv-error"));
            // The notice tells the failure; the view below only offers to load again.
            auto* retry = new ErrorView(ErrorView::Form::block, QString(), [this] { _load(); });
            retry->withKeys(QStringLiteral("pv-failure"), QStringLiteral("pv-retry"));
            retry->retryButton()->setEnabled(!_loading);
            parts << notice << retry;
        }
    } else {
        if (_error) {
            auto* notice = new TiskrelNotice(*_error, true);
            notice->setObjectName(QStringLiteral("pv-error"));
            parts.append(notice);
        }
        if (const std::optional<QString> catalogue = _form.catalogueError()) {
            auto* notice = new TiskrelNotice(QStringLiteral("Catalogue Produits indisponible : ") + *catalogue +
                                                 QStringLiteral(". La conception ne peut pas être enregistrée sans les fiches et les prix."),
                                             true);
            notice->setObjectName(QStringLiteral("pv-catalogue-error"));
            parts.append(notice);
        }
        switch (_form.step()) {
        case 0:
            parts.append(_roofStep());
            break;
        case 1:
            parts.append(_materialStep());
            break;
        case 2:
            parts.append(_layoutStep());
            break;
        default:
            parts.append(_resultStep());
            break;
        }
    }
    QWidget* column = pvColumn(parts, 0);
    // The cast holds because pvColumn creates its column with a QVBoxLayout. The stretch takes the
    // spare height, so a short step stays at the top instead of being spread out.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    column->layout()->setContentsMargins(16, 12, 16, 16);
    auto* workspace = new TiskrelWorkspace(column, 1040);
    // The name carries the step: "pv-step-2-body" for the layout, and "pv-step--1-body" while
    // nothing is loaded.
    workspace->setObjectName(QStringLiteral("pv-step-") + QString::number(_form.isLoaded() ? _form.step() : -1) + QStringLiteral("-body"));
    return workspace;
}

// ---- fields and choice lists

QWidget* PvDesignPage::_field(const QString& key, const QString& label, const QString& hint, bool numeric)
{
    // The starting text is set before the signal is connected, so building a field writes nothing
    // to the form. From then on each change is stored as raw text; whether it reads as a number is
    // checked by the form's refusal() before a calculation. The key is also part of the object
    // name, where _refreshFields reads it back.
    auto* edit = new QLineEdit(_form.field(key));
    edit->setObjectName(QStringLiteral("pv-field-") + key);
    if (numeric)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& text) { _form.setFieldText(key, text); });
    return tiskrelInputDecoration(edit, {.label = label, .hintText = hint});
}

QWidget* PvDesignPage::_faceField(int face, const QString& key, const QString& label, const QString& hint, bool numeric)
{
    // Same link as _field, for a value that belongs to one face. The name has the form
    // "pv-face-0-width_m", so _refreshFields, which looks for the "pv-field-" prefix, leaves these
    // fields alone.
    auto* edit = new QLineEdit(_form.faceField(face, key));
    edit->setObjectName(QStringLiteral("pv-face-%1-%2").arg(face).arg(key));
    if (numeric)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(edit, &QLineEdit::textChanged, this, [this, face, key](const QString& text) { _form.setFaceFieldText(face, key, text); });
    return tiskrelInputDecoration(edit, {.label = label, .hintText = hint});
}

// Builds the text of a catalogue entry and keeps two cases apart: a product with no price shows
// its name alone, while a price that cannot be read or rounded adds "prix à confirmer". In neither
// case is a zero price shown. A blank name becomes "Article".
QString PvDesignPage::_productEntry(const Json& product)
{
    QString name = json::textOf(json::at(product, "name"));
    if (name.trimmed().isEmpty())
        name = QStringLiteral("Article");
    const Json& price = json::at(product, "purchase_price");
    if (price.is_null())
        return name;
    const std::optional<Json> number = PvDesignForm::_numberValue(price);
    const std::optional<exact::Decimal> amount = number ? exact::Decimal::fromJson(*number) : std::nullopt;
    const std::optional<qint64> cents = amount ? amount->rounded(2) : std::nullopt;
    if (!cents)
        return name + QStringLiteral(" · prix à confirmer");
    return name + QStringLiteral(" · ") + figures::money(*cents, QStringLiteral("€ HT"));
}

// Builds the choice list for one catalogue group. The form keeps the choice as an id or nothing,
// and pick is the caller's way of storing it. The entry shown comes from current, so a redraw
// restores the choice from the form.
QWidget* PvDesignPage::_productDropdown(const char* group, const QString& label, const std::optional<QString>& current,
                                        const QString& emptyLabel, std::function<void(std::optional<QString>)> pick)
{
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("pv-product-") + QString::fromLatin1(group));
    // The first entry carries an empty id and means no choice. Its index, 0, doubles as "not
    // found" in the search below, since no product can sit there.
    box->addItem(emptyLabel.isEmpty() ? QStringLiteral("Choisir") : emptyLabel, QString());
    int chosen = 0;
    for (const Json& product : _form.group(group)) {
        // The uuid identifies a product, with its id as the fallback. The same value is stored in
        // the form and compared with the current choice, so both must be derived in this way.
        const Json& own = json::at(product, "uuid");
        const QString uuid = json::textOf(own.is_null() ? json::at(product, "id") : own);
        box->addItem(_productEntry(product), uuid);
        if (current && uuid == *current)
            chosen = box->count() - 1;
    }
    // A choice no longer in the catalogue stays chosen, as its id, until another is picked.
    if (current && chosen == 0) {
        box->addItem(*current, *current);
        chosen = box->count() - 1;
    }
    box->setCurrentIndex(chosen);
    // activated fires for the user's choices and not for setCurrentIndex, so restoring the current
    // entry does not call pick. The empty id of the first entry is turned into nullopt. pick has
    // to run before _refreshFields, which copies the form's new values into the fields.
    connect(box, &QComboBox::activated, this, [this, box, pick = std::move(pick)](int index) {
        const QString uuid = box->itemData(index).toString();
        pick(uuid.isEmpty() ? std::nullopt : std::optional<QString>(uuid));
        // The fields a choice fills change in place: the list just used stays.
        _refreshFields();
    });
    return tiskrelInputDecoration(box, {.label = label});
}

// Goes through the form first and then copies its values into the visible fields. The lists in
// _materialStep call the form directly, because _productDropdown already refreshes the fields
// after a pick.
void PvDesignPage::_selectModule(std::optional<QString> uuid)
{
    _form._selectModule(std::move(uuid));
    _refreshFields();
}

// Same order as _selectModule. The refresh also covers the verified switch, which is set again
// from the form.
void PvDesignPage::_selectInverter(std::optional<QString> uuid)
{
    _form._selectInverter(std::move(uuid));
    _refreshFields();
}

QPushButton* PvDesignPage::_moveButton(const QString& text, const QString& icon, int step, const QString& key)
{
    QPushButton* button = pvButton(text, icon);
    button->setObjectName(key);
    connect(button, &QPushButton::clicked, this, [this, step] { _goTo(step); });
    return button;
}

// The calculate button placed inside a step. It shares _wireCalculate with the one in the bottom
// bar, so the two behave alike.
QPushButton* PvDesignPage::_calculateButton(const QString& text, const QString& key)
{
    QPushButton* button = pvButton(text, QStringLiteral("check"), true);
    button->setObjectName(key);
    _wireCalculate(button);
    return button;
}

void PvDesignPage::_wireCalculate(QPushButton* button)
{
    // Both calculate buttons use the same task and the same press options, and so the same key: a
    // calculation started from one counts as running for the other.
    onPressRun(button, this, [this](WriteHandle write) { return _calculateTask(write); }, _calculatePress());
    // Worked out when the button is built. It stays right because _load and _loadTask redraw, and
    // so rebuild the buttons, when the loading state changes.
    setPressEnabled(button, !_loading && !_catalogueBlocked());
}

// Builds a card whose header shows or hides its content. open points to a flag held outside the
// card, such as _moduleOpen, so the card stays open or closed when _draw rebuilds it. The flag
// must outlive the card, because the click handler writes to it.
QWidget* PvDesignPage::_foldingCard(const QString& key, const QString& title, const QString& subtitle, QWidget* content, bool* open)
{
    auto* header = new QPushButton;
    header->setObjectName(key + QStringLiteral("-header"));
    header->setFlat(true);
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; background: transparent; }"));
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = pvText(title, header);
    titleLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(titleLabel);
    QLabel* subtitleLabel = pvText(subtitle, header);
    TiskrelTheme::setTextRole(subtitleLabel, QStringLiteral("secondary"));
    texts->addWidget(subtitleLabel);
    head->addLayout(texts, 1);
    auto* chevron = new TiskrelIconLabel(*open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 22,
                                         [](const TiskrelColors& c) { return c.onSurfaceVariant; }, header);
    head->addWidget(chevron);
    // A push button sizes itself from its own text and icon and ignores a layout placed inside it.
    // Without this minimum the two lines of text would be cut off.
    header->setMinimumHeight(head->sizeHint().height());
    content->setVisible(*open);
    // Folding is done in place, with no redraw. The content is hidden, not removed, so its fields
    // still exist and _refreshFields can still fill them.
    connect(header, &QPushButton::clicked, this, [content, chevron, open] {
        *open = !*open;
        content->setVisible(*open);
        chevron->setIconName(*open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    });
    auto* card = new TiskrelSurfacePanel(pvColumn({header, content}, 14), 14);
    card->setObjectName(key);
    return card;
}

// ---- step 0: the roof

QWidget* PvDesignPage::_roofStep()
{
    // Shows one card per face. The section badge asks loadedFaceComplete for each face, whereas
    // the badge on a card asks faceComplete in _applyFace; these are two separate tests and can
    // give different answers.
    QList<QWidget*> cards;
    bool allComplete = true;
    for (int face = 0; face < _form.faces().size(); ++face) {
        allComplete = allComplete && _form.loadedFaceComplete(face);
        cards.append(_faceCard(face));
    }
    // The lambda is called on the spot, which lets the button be named and connected inside the
    // list that receives it.
    auto* row = new PvStepButtonRow({[this] {
        QPushButton* next = pvButton(QStringLiteral("Continuer vers le matériel"), QStringLiteral("arrow_forward"), true);
        next->setObjectName(QStringLiteral("pv-to-material"));
        connect(next, &QPushButton::clicked, this, [this] { _goTo(1); });
        return next;
    }()});
    cards.append(row);
    auto* badge = allComplete ? new PvBadge(QStringLiteral("Mesures complètes"), PvTone::good)
                              : new PvBadge(QStringLiteral("À compléter"), PvTone::warning);
    badge->setObjectName(QStringLiteral("pv-roof-badge"));
    auto* section = new TiskrelWorkspaceSection(QStringLiteral("La toiture du relevé"),
                                                QStringLiteral("Les mesures sont facultatives dans le relevé, mais nécessaires pour calculer le calepinage."),
                                                QStringLiteral("roofing"), pvColumn(cards, 14), badge);
    section->setObjectName(QStringLiteral("pv-roof"));
    return section;
}

QWidget* PvDesignPage::_faceCard(int face)
{
    // value() returns a copy, and the const reference keeps that copy alive until the end of the
    // method. It is only needed for the photo count; the editable values come from faceField.
    const Json& loaded = _form.faces().value(face);

    auto* header = new QWidget;
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    QLabel* mark = pvText(QString::number(face + 1), header);
    mark->setWordWrap(false);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedSize(32, 32);
    TiskrelTheme::keepFresh(mark, [mark] {
        const TiskrelColors& c = TiskrelTheme::colors(mark);
        mark->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 16px; font-weight: 700; }")
                                .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    });
    head->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title, like the badge and the warning further down, is created without its final state.
    // _applyFace fills it in once the card is assembled, so the first drawing and later refreshes
    // follow the same rules.
    QLabel* name = pvText(QString(), header);
    name->setObjectName(QStringLiteral("pv-face-title"));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    texts->addWidget(name);
    const QString photos = json::textOf(json::at(loaded, "photo_count"));
    QLabel* photoLine = pvText((photos.isEmpty() ? QStringLiteral("0") : photos) + QStringLiteral(" photo(s) dans le relevé"), header);
    TiskrelTheme::setTextRole(photoLine, QStringLiteral("secondary"));
    texts->addWidget(photoLine);
    head->addLayout(texts, 1);
    auto* badge = new PvBadge(QString(), PvTone::warning);
    badge->setObjectName(QStringLiteral("pv-face-badge"));
    head->addWidget(badge, 0, Qt::AlignTop);

    auto* orientation = new QComboBox;
    orientation->setObjectName(QStringLiteral("pv-face-%1-orientation").arg(face));
    const QString code = _form.faceField(face, QStringLiteral("orientation"));
    // -1 means not found here, because index 0 is a real entry: a face with an empty code matches
    // "Choisir".
    int chosen = -1;
    for (const auto& [value, label] : pvOrientations()) {
        orientation->addItem(label, value);
        if (value == code)
            chosen = orientation->count() - 1;
    }
    // A code outside the list is added as its own entry and stays selected, so showing the card
    // does not change the data. For example "sud-sud-est" would become an eighth entry, at index
    // 7, with the code as its label.
    if (chosen < 0) {
        orientation->addItem(code, code);
        chosen = orientation->count() - 1;
    }
    orientation->setCurrentIndex(chosen);
    // The card is worked out again in place: the list the user just used stays.
    connect(orientation, &QComboBox::activated, this, [this, orientation, face](int index) {
        _form.setFaceFieldText(face, QStringLiteral("orientation"), orientation->itemData(index).toString());
        _refreshFace(face);
    });

    auto* grid = new TiskrelFieldGrid({_faceField(face, QStringLiteral("name"), QStringLiteral("Nom du versant"), QString(), false),
                                       tiskrelInputDecoration(orientation, {.label = QStringLiteral("Orientation")}),
                                       _faceField(face, QStringLiteral("width_m"), QStringLiteral("Largeur (m)"), QStringLiteral("10,00"), true),
                                       _faceField(face, QStringLiteral("length_on_slope_m"), QStringLiteral("Longueur de pente (m)"),
                                                  QStringLiteral("6,00"), true),
                                       _faceField(face, QStringLiteral("slope_deg"), QStringLiteral("Pente (°)"), QStringLiteral("35"), true)});
    auto* warning = new TiskrelNotice(QStringLiteral("Renseignez la largeur et la longueur de pente pour calculer le calepinage."), false,
                                      QStringLiteral("warning"));
    warning->setObjectName(QStringLiteral("pv-face-warning"));
    QList<QWidget*> parts{header, grid, warning};
    auto* card = new TiskrelSurfacePanel(pvColumn(parts, 14), 16);
    card->setObjectName(QStringLiteral("pv-face-") + QString::number(face));
    // Needs the finished card: _applyFace searches the card's children, so the title, badge and
    // warning must already be inside it.
    _applyFace(card, face);
    return card;
}

// Sets the title, badge and warning from what the form holds now, not from the loaded data. The
// widgets are found by object name, so renaming one in _faceCard without changing it here would
// quietly stop its updates. A blank name falls back to the position, so face 0 reads "Versant 1".
void PvDesignPage::_applyFace(QWidget* card, int face)
{
    const QString typedName = _form.faceField(face, QStringLiteral("name")).trimmed();
    const bool complete = _form.faceComplete(face);
    if (auto* title = card->findChild<QLabel*>(QStringLiteral("pv-face-title")))
        title->setText(typedName.isEmpty() ? QStringLiteral("Versant ") + QString::number(face + 1) : typedName);
    if (auto* badge = card->findChild<PvBadge*>(QStringLiteral("pv-face-badge")))
        badge->setState(complete ? QStringLiteral("Prêt") : QStringLiteral("À compléter"), complete ? PvTone::good : PvTone::warning);
    if (auto* warning = card->findChild<QWidget*>(QStringLiteral("pv-face-warning")))
        warning->setVisible(!complete);
}

void PvDesignPage::_refreshFace(int face)
{
    // Looks for the card in the body currently shown. When another step is on screen the search
    // finds nothing and the call has no effect.
    if (QWidget* body = _scroll->widget())
        if (auto* card = body->findChild<QWidget*>(QStringLiteral("pv-face-") + QString::number(face)))
            _applyFace(card, face);
}

// Copies the form's values into the fields already on screen, for choices that fill in other
// fields. It avoids _draw so that the list the user is working with is not destroyed.
void PvDesignPage::_refreshFields()
{
    QWidget* body = _scroll->widget();
    if (!body)
        return;
    for (QLineEdit* edit : body->findChildren<QLineEdit*>()) {
        if (!edit->objectName().startsWith(u"pv-field-"))
            continue;
        // The prefix "pv-field-" is 9 characters long, so "pv-field-module_wp" gives the key
        // "module_wp". A change to the prefix in _field has to be made here too, in the test and
        // in this number.
        const QString text = _form.field(edit->objectName().mid(9));
        // Setting the same text again would still move the cursor to the end, so unchanged fields
        // are left alone. A field that does change emits textChanged, which merely stores the same
        // text back in the form.
        if (edit->text() != text)
            edit->setText(text);
    }
    // This switch exists only on the equipment step, so the lookup comes back null on the others.
    if (auto* verified = body->findChild<SettingsSwitchLine*>(QStringLiteral("pv-verified")))
        verified->setValue(_form.verified());
}

// ---- step 1: the equipment

QWidget* PvDesignPage::_materialStep()
{
    // Builds the product lists, the quantities and the two folding cards of technical values. A
    // catalogue failure, or a catalogue with no module or no inverter, adds a notice on top, but
    // the step is still drawn and can still be filled in.
    QList<QWidget*> parts;
    const std::optional<QString> catalogue = _form.catalogueError();
    if (catalogue || _form.group("modules").isEmpty() || _form.group("inverters").isEmpty()) {
        auto* notice = new TiskrelNotice(
            catalogue ? *catalogue + QStringLiteral(" — la conception ne peut pas être enregistrée sans les fiches et les prix.")
                      : QStringLiteral("Aucun module ou onduleur disponible dans le catalogue Produits. Vérifiez le catalogue photovoltaïque avant de continuer."),
            true);
        notice->setObjectName(QStringLiteral("pv-material-notice"));
        parts.append(notice);
    }
    parts.append(new TiskrelFieldGrid(
        {_productDropdown("modules", QStringLiteral("Modules photovoltaïques *"), _form.choice(PvDesignForm::module), QString(),
                          [this](std::optional<QString> uuid) { _form._selectModule(std::move(uuid)); }),
         _productDropdown("inverters", QStringLiteral("Onduleur *"), _form.choice(PvDesignForm::inverter), QString(),
                          [this](std::optional<QString> uuid) { _form._selectInverter(std::move(uuid)); }),
         _productDropdown("batteries", QStringLiteral("Batterie (facultative)"), _form.choice(PvDesignForm::battery),
                          QStringLiteral("Sans batterie"),
                          [this](std::optional<QString> uuid) { _form.setChoice(PvDesignForm::battery, std::move(uuid)); }),
         _field(QStringLiteral("battery_quantity"), QStringLiteral("Quantité de batteries")),
         _field(QStringLiteral("module_count"), QStringLiteral("Nombre de modules *")),
         _field(QStringLiteral("modules_per_string"), QStringLiteral("Modules par chaîne"), QStringLiteral("Auto si vide")),
         _field(QStringLiteral("max_strings_per_mppt"), QStringLiteral("Chaînes max par MPPT"), QStringLiteral("Calculé si vide"))}));

    // These fields are built even when the card is closed. Choosing a module can then update them
    // out of sight, and opening the card shows the current values.
    auto* moduleGrid = new TiskrelFieldGrid({_field(QStringLiteral("module_wp"), QStringLiteral("Puissance (Wc)")),
                                             _field(QStringLiteral("module_width_mm"), QStringLiteral("Largeur (mm)")),
                                             _field(QStringLiteral("module_length_mm"), QStringLiteral("Longueur (mm)")),
                                             _field(QStringLiteral("module_v_system_v"), QStringLiteral("Tension système (V)"),
                                                    QStringLiteral("Fiche constructeur"))});
    parts.append(_foldingCard(QStringLiteral("pv-module-card"), QStringLiteral("Caractéristiques du module"),
                              QStringLiteral("Préremplies depuis la fiche Produits"), moduleGrid, &_moduleOpen));

    // Each label is paired by position with PvDesignForm::inverterKeys(), so the order must match
    // and there must be a key for each of the nine labels. A swapped pair would store a value
    // under the wrong key without any error.
    const QStringList labels{QStringLiteral("Vdc max (V)"),        QStringLiteral("MPPT min (V)"),       QStringLiteral("MPPT max (V)"),
                             QStringLiteral("Démarrage (V)"),      QStringLiteral("Imp max / MPPT (A)"), QStringLiteral("Isc max / MPPT (A)"),
                             QStringLiteral("Nombre de MPPT"),     QStringLiteral("Puissance PV max (W)"), QStringLiteral("Puissance AC (kW)")};
    auto* inverterGrid = new TiskrelFieldGrid;
    for (int i = 0; i < labels.size(); ++i)
        inverterGrid->addField(_field(QStringLiteral("inverter.") + PvDesignForm::inverterKeys()[i], labels[i]));
    QLabel* note = pvText(QStringLiteral("Sans ces valeurs, le résultat reste « à vérifier ». Aucune donnée manquante n’est remplacée par zéro."));
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    // The switch moves once the form holds the new value.
    auto line = std::make_shared<QPointer<SettingsSwitchLine>>();
    // The callback has to reach the switch that is still being built, so it goes through a shared
    // holder filled in just after construction. The QPointer inside turns null if the switch is
    // destroyed, and the test then skips it.
    auto* verified = new SettingsSwitchLine(QStringLiteral("Profil vérifié sur la fiche du modèle exact"), QString(), [this, line](bool on) {
        _form.setVerified(on);
        if (*line)
            (*line)->setValue(on);
    });
    *line = verified;
    verified->setObjectName(QStringLiteral("pv-verified"));
    verified->control()->setObjectName(QStringLiteral("pv-verified-switch"));
    verified->setValue(_form.verified());
    auto* inverterContent = pvColumn({note, inverterGrid, verified}, 14);
    parts.append(_foldingCard(QStringLiteral("pv-inverter-card"), QStringLiteral("Profil électrique de l’onduleur"),
                              QStringLiteral("À contrôler sur la fiche du modèle exact"), inverterContent, &_inverterOpen));

    parts.append(new PvStepButtonRow({_moveButton(QStringLiteral("Toiture"), QStringLiteral("arrow_back"), 0, QStringLiteral("pv-to-roof")),
                                      [this] {
                                          QPushButton* next = pvButton(QStringLiteral("Calepinage"), QStringLiteral("arrow_forward"), true);
                                          next->setObjectName(QStringLiteral("pv-to-layout"));
                                          connect(next, &QPushButton::clicked, this, [this] { _goTo(2); });
                                          return next;
                                      }()}));
    auto* section = new TiskrelWorkspaceSection(QStringLiteral("Le matériel"),
                                                QStringLiteral("Choisissez les fiches du catalogue Produits. Une fiche incomplète ne devient jamais un feu vert."),
                                                QStringLiteral("solar_power"), pvColumn(parts, 16));
    section->setObjectName(QStringLiteral("pv-material"));
    return section;
}

// ---- step 2: the layout

QWidget* PvDesignPage::_layoutStep()
{
    // Index 0 is portrait and 1 is landscape, both here and in the callback. Any stored value
    // other than "landscape" shows as portrait.
    auto* orientation = new ProductSegments({{QStringLiteral("Portrait"), QStringLiteral("pv-orientation-portrait")},
                                             {QStringLiteral("Paysage"), QStringLiteral("pv-orientation-landscape")}},
                                            _form.orientation() == u"landscape" ? 1 : 0, [this](int index) {
                                                _form.setOrientation(index == 1 ? QStringLiteral("landscape") : QStringLiteral("portrait"));
                                            });
    orientation->setObjectName(QStringLiteral("pv-orientation"));
    auto* orientationRow = new QWidget;
    auto* orientationLayout = new QHBoxLayout(orientationRow);
    orientationLayout->setContentsMargins(0, 0, 0, 0);
    orientationLayout->addWidget(orientation);
    orientationLayout->addStretch(1);

    // Paired by position with PvDesignForm::layoutKeys(), as the inverter labels are with their
    // keys; the order and the number of entries must agree.
    const QStringList labels{QStringLiteral("Marge de rive (m)"), QStringLiteral("Espace entre modules (m)"),
                             QStringLiteral("Espace entre rangées (m)"), QStringLiteral("Longueur de rail (m)"),
                             QStringLiteral("Entraxe fixations (m)")};
    auto* grid = new TiskrelFieldGrid;
    for (int i = 0; i < labels.size(); ++i)
        grid->addField(_field(QStringLiteral("layout.") + PvDesignForm::layoutKeys()[i], labels[i]));

    QLabel* heading = pvText(QStringLiteral("Fixations à chiffrer"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    // Produces the pick function for one kind of fixing. The inner lambda copies which, so it
    // stays valid after this method has returned, when the user finally picks an entry.
    const auto setter = [this](PvDesignForm::Choice which) {
        return [this, which](std::optional<QString> uuid) { _form.setChoice(which, std::move(uuid)); };
    };
    // Fixings may be left unchosen: the first entry reads "Non chiffré" or "Non chiffrée" instead
    // of "Choisir", and picking it stores no choice.
    auto* fixings = new TiskrelFieldGrid(
        {_productDropdown("rails", QStringLiteral("Rail"), _form.choice(PvDesignForm::rail), QStringLiteral("Non chiffré"), setter(PvDesignForm::rail)),
         _productDropdown("hooks", QStringLiteral("Crochet / fixation"), _form.choice(PvDesignForm::hook), QStringLiteral("Non chiffré"),
                          setter(PvDesignForm::hook)),
         _productDropdown("end_clamps", QStringLiteral("Clame de fin"), _form.choice(PvDesignForm::endClamp), QStringLiteral("Non chiffrée"),
                          setter(PvDesignForm::endClamp)),
         _productDropdown("mid_clamps", QStringLiteral("Clame de milieu"), _form.choice(PvDesignForm::midClamp), QStringLiteral("Non chiffrée"),
                          setter(PvDesignForm::midClamp))});

    auto* buttons = new PvStepButtonRow({_moveButton(QStringLiteral("Matériel"), QStringLiteral("arrow_back"), 1, QStringLiteral("pv-to-material-back")),
                                         _calculateButton(QStringLiteral("Calculer la conception"), QStringLiteral("pv-calculate-design"))});
    auto* section = new TiskrelWorkspaceSection(
        QStringLiteral("Le calepinage et les fixations"),
        QStringLiteral("Le calcul déduit les rails, crochets et clames par versant. Une quantité inconnue bloque le devis."), QStringLiteral("grid_view"),
        pvColumn({orientationRow, grid, heading, fixings, buttons}, 16));
    section->setObjectName(QStringLiteral("pv-layout"));
    return section;
}

// ---- loading and calculating

void PvDesignPage::_load()
{
    // Each load gets its own number, which _loadTask compares after waiting. The flag is set and
    // the old error cleared before drawing, so the page shows the progress at once, also after a
    // click on the retry button.
    const int request = ++_loads;
    _loading = true;
    _error.reset();
    _draw();
    launch(this, _loadTask(request));
}

QCoro::Task<void> PvDesignPage::_loadTask(int request)
{
    // The service and the survey id are copied into the coroutine, so the call does not depend on
    // the page's members while it is suspended.
    const PvDesignService service = _service;
    const QString surveyId = _surveyId;
    try {
        Json data = co_await guarded(this, service.load(surveyId));
        // Drops an answer that a newer load has overtaken. If load 1 answers after load 2 has
        // started, _loads is 2 and the two differ, so neither the data nor _loading is touched;
        // both now belong to load 2.
        if (request != _loads)
            co_return;
        _form._applyData(std::move(data));
        _loading = false;
        _draw();
    } catch (const Cancelled&) {
        // Passed on without touching the page: a cancelled load is not a failure to show. This
        // handler stands before the general one so that it is tried first.
        throw;
    } catch (const std::exception& failure) {
        // The same test as after a success, so an old failure cannot put its error over a newer
        // load.
        if (request != _loads)
            co_return;
        _error = _message(failure);
        _loading = false;
        _draw();
    }
}

// Options shared by both ways of starting a calculation, the buttons and _calculate(). The key is
// the one isBusy and the constructor watch, which is what makes the busy bar appear during the
// write.
PressOptions PvDesignPage::_calculatePress()
{
    // The server keeps the design it calculated: read again, it shows.
    return {.unknown = AfterUnknown::reload([this] { return _readBack(); }), .key = _writeKey()};
}

// Starts the same calculation without a button, hence the null first argument. It uses the same
// task and options as _wireCalculate.
void PvDesignPage::_calculate() { runPress(nullptr, this, [this](WriteHandle write) { return _calculateTask(write); }, _calculatePress()); }

QCoro::Task<void> PvDesignPage::_calculateTask(WriteHandle write)
{
    // Checks run from the simplest to the most detailed, and each one ends the task before
    // anything is sent. A module and an inverter are required; the battery and the fixings are not
    // tested here.
    if (!_form.choice(PvDesignForm::module) || !_form.choice(PvDesignForm::inverter)) {
        _error = QStringLiteral("Choisissez un module et un onduleur avant de calculer.");
        _draw();
        co_return;
    }
    // A number that does not read is refused, never sent as null or cut.
    if (const QString refusal = _form.refusal(); !refusal.isEmpty()) {
        _error = refusal;
        _draw();
        co_return;
    }
    // Built only once refusal() has come back empty, and before the wait, so edits made while the
    // calculation runs do not change what is sent.
    Json payload = _form._payload();
    _error.reset();
    _draw();
    const PvDesignService service = _service;
    const QString surveyId = _surveyId;
    try {
        const Json answer = co_await guarded(this, service.calculate(write, surveyId, std::move(payload)));
        const Json& design = json::at(answer, "design");
        // An answer without a design object is applied as an empty object, so applyDesign receives
        // an object in either case.
        _form.applyDesign(design.is_object() ? design : Json::object());
        // The step is set directly on the form, not through _goTo, so that the design and the new
        // step appear in a single redraw.
        _form.setStep(3);
        _draw();
        const std::optional<QString> message = PvDesignForm::_string(json::at(answer, "message"));
        showSnackBar(this, message.value_or(QStringLiteral("Conception calculée.")));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A lost answer is the kit's to tell, and reads back what was kept.
        if (isOutcomeUnknown(failure))
            throw;
        // An ordinary failure leaves the step and the entered values as they were and adds a
        // notice above them, so the user can correct and try again.
        _error = _message(failure);
        _draw();
    }
}

// Runs when the outcome of a calculation is unknown, to find out what the server holds. It applies
// only the design and the quote, each one only if it is an object, and does not go through
// _applyData as a first load does. The step stays the same. A failure here is not caught and goes
// back to the caller.
QCoro::Task<void> PvDesignPage::_readBack()
{
    const PvDesignService service = _service;
    const QString surveyId = _surveyId;
    const Json data = co_await guarded(this, service.load(surveyId));
    const Json& design = json::at(data, "design");
    if (design.is_object())
        _form.applyDesign(design);
    const Json& quote = json::at(data, "existing_quote");
    if (quote.is_object())
        _form.applyQuote(quote);
    _draw();
}
