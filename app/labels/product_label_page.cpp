/*
 * Lets the user find a product, previews its label, and prints or shares the label PDF. Typing
 * restarts a delay timer, the timer starts a search, and a chosen result loads the label for the
 * current product, copies and date. Changing the date or the copies loads it again. Searches and
 * label loads each carry a rising request number, and a reply whose number is no longer the latest
 * is dropped without touching the state. Handlers change members first and then call _redraw,
 * which rebuilds everything below the search row from those members.
 */
#include "labels/product_label_page.h"

#include "core/utils/typed_number.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/pdf_viewer_page.h"

#include <QAction>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The key becomes the object name by which the label can be found, and a null key leaves it
// unnamed. An empty role keeps the default text style.
QLabel* labelText(const QString& text, const char* key = nullptr, const QString& role = {})
{
    auto* label = new QLabel(text);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    // QLabel guesses the format by default, so a product name holding markup would be rendered as
    // rich text without this.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        TiskrelTheme::setTextRole(label, role);
    return label;
}

QWidget* labelSpinner(const char* key)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(QString::fromLatin1(key));
    // An empty range of 0 to 0 puts QProgressBar in its busy state, which moves without showing a
    // progress value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 6);
    return bar;
}

// A JSON null gives an empty string, so callers need a single isEmpty test to treat a field as not
// filled in.
QString labelValueText(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_null() ? QString() : json::textOf(value);
}

} // namespace

// ---- preview

ProductLabelPreview::ProductLabelPreview(const Json& label, QWidget* parent) : QFrame(parent)
{
    // The style sheet below selects on this object name, so the border applies to the frame alone
    // and not to the labels inside it. Renaming one without the other loses the border.
    setObjectName(QStringLiteral("label-preview"));
    setStyleSheet(QStringLiteral("#label-preview { border: 1px solid palette(mid); border-radius: 14px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    const Json product = json::objectAt(label, "product");
    QLabel* name = labelText(labelValueText(product, "name"), "label-preview-name");
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    column->addWidget(name);
    const QString reference = labelValueText(product, "reference");
    // The reference line is left out when empty, unlike the ingredients below, whose absence is
    // shown as an error.
    if (!reference.isEmpty()) {
        QLabel* line = labelText(QStringLiteral("Réf. ") + reference, "label-preview-reference");
        line->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        column->addWidget(line);
    }
    const Json& horeca = json::at(label, "horeca");
    // Only an explicit boolean false drops the food lines. A null or a value of another type keeps
    // them, so a doubtful answer shows more rather than less. ProductLabelPage::_horeca applies
    // the same test and must stay in step.
    if (!(horeca.is_boolean() && !horeca.get<bool>())) {
        const QString ingredients = labelValueText(product, "ingredients");
        column->addWidget(ingredients.isEmpty()
                              ? labelText(QStringLiteral("Ingrédients non renseignés dans la fiche Horeca."), "label-preview-ingredients",
                                          QStringLiteral("error"))
                              : labelText(QStringLiteral("Ingrédients : ") + ingredients, "label-preview-ingredients"));
        QStringList allergens;
        const Json& list = json::at(product, "allergens");
        if (list.is_array())
            for (const Json& allergen : list)
                allergens.append(json::textOf(allergen));
        QLabel* allergenLine = labelText(QStringLiteral("Allergènes : ")
                                             + (allergens.isEmpty() ? QStringLiteral("aucun déclaré") : allergens.join(QStringLiteral(", "))),
                                         "label-preview-allergens");
        allergenLine->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::DemiBold));
        column->addWidget(allergenLine);
        // A null date is replaced by an error line telling the user to fill in the shelf life, so
        // the gap is visible in the preview before printing.
        const Json& bestBefore = json::at(label, "best_before");
        column->addWidget(bestBefore.is_null()
                              ? labelText(QStringLiteral("DLC absente : durée de conservation à renseigner dans la fiche produit."),
                                          "label-preview-best-before", QStringLiteral("error"))
                              : labelText(QStringLiteral("À consommer jusqu’au ") + _dateLabel(json::textOf(bestBefore)),
                                          "label-preview-best-before"));
    }
}

QString ProductLabelPreview::_dateLabel(const QString& text)
{
    // Anchored at the start only, so a time after the day is accepted and ignored:
    // "2025-03-09T00:00:00" becomes "09/03/2025".
    static const QRegularExpression isoDay(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const QRegularExpressionMatch match = isoDay.match(text.trimmed());
    if (match.hasMatch()) {
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        // The pattern checks digits, not the calendar. "2025-02-30" matches but is no valid day,
        // so the text is returned as it came.
        if (day.isValid())
            return day.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return text;
}

// ---- page

ProductLabelPage::ProductLabelPage(QWidget* parent) : QWidget(parent), _date(Clock::now())
{
    // Builds the fixed frame once: the search row and a closing stretch in _column. The changing
    // part is inserted between them by _redraw, which therefore can only run once _column and
    // _searchBusy exist.
    setObjectName(QStringLiteral("product-label-page"));
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    // The request number is taken when the timer fires, not at the keystroke, so each search that
    // really starts makes the earlier ones stale.
    connect(_timer, &QTimer::timeout, this, [this] { launch(this, _searchNow(_pendingText, ++_searchRequest)); });

    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(24, 8, 24, 24);
    _column->setSpacing(14);

    auto* searchRow = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("label-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un produit à étiqueter"));
    _search->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors().onSurfaceVariant), QLineEdit::LeadingPosition);
    // textEdited reports only the user's typing. The clear() in clearProduct changes the text by
    // code and so does not come back through _runSearch.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString& text) { _runSearch(text); });
    searchRow->addWidget(_search, 1);
    _searchBusy = labelSpinner("label-searching");
    searchRow->addWidget(_searchBusy);
    _column->addLayout(searchRow);
    _column->addStretch();
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    _scaffold = new TiskrelScreenScaffold(QStringLiteral("Étiquettes"), body, this);
    _scaffold->setEyebrow(QStringLiteral("Produits"));
    _scaffold->setIcon(QStringLiteral("sell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
    _redraw();
    // Started after the first drawing: the page shows without a share button, and the button
    // appears if the probe finds sharing available.
    launch(this, _probeShare());
}

const LabelsService& ProductLabelPage::_service()
{
    // The service and its HTTP client are created on first use and then kept for the life of the
    // page.
    if (!_labels)
        _labels.emplace(AuthenticatedHttpClient());
    return *_labels;
}

bool ProductLabelPage::_horeca() const
{
    // Without a label the answer is true, so the date button is already offered while the first
    // label loads. It disappears if the loaded label says false.
    if (!_label)
        return true;
    const Json& horeca = json::at(*_label, "horeca");
    return !(horeca.is_boolean() && !horeca.get<bool>());
}

int ProductLabelPage::copiesFrom(const QString& text, int current)
{
    // Text that yields no whole number keeps the current count. Anything else is brought into 1 to
    // 100: 250 gives 100, and -5 gives 1. The clamp runs on 64 bits, before the narrowing to int.
    const std::optional<qint64> number = typed::read(text, QStringLiteral("Nombre d’étiquettes"), {.negative = true, .decimals = 0}).whole();
    if (!number)
        return current;
    return int(std::clamp<qint64>(*number, 1, 100));
}

QString ProductLabelPage::copiesLabel(int copies)
{
    // The plural starts at two: "1 exemplaire", "2 exemplaires".
    return QString::number(copies) + (copies >= 2 ? QStringLiteral(" exemplaires") : QStringLiteral(" exemplaire"));
}

QString ProductLabelPage::shareFileName(const QString& productName)
{
    // Each run of other characters becomes a single hyphen, accented letters and spaces included:
    // "Café crème 12" gives "etiquettes-Caf-cr-me-12.pdf". This also keeps path separators out of
    // the name.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    QString name = productName;
    name.replace(others, QStringLiteral("-"));
    return QStringLiteral("etiquettes-") + name + QStringLiteral(".pdf");
}

void ProductLabelPage::choose(const ProductItem& product)
{
    // The product is copied before _results is cleared. The old label is dropped at once, so the
    // new product is never drawn with the preview of the previous one.
    _product = product;
    _label.reset();
    _results.clear();
    _redraw();
    launch(this, _loadLabel());
}

void ProductLabelPage::setCopies(int copies)
{
    // Callers may pass any count, as it is clamped here to the same 1 to 100 as the dialog. With
    // no product chosen the value is kept for later and the load returns at once.
    _copies = std::clamp(copies, 1, 100);
    _redraw();
    launch(this, _loadLabel());
}

void ProductLabelPage::setDate(QDate date)
{
    // Only the day changes; the time of day already held in _date is carried over.
    _date = QDateTime(date, _date.time());
    _redraw();
    launch(this, _loadLabel());
}

void ProductLabelPage::clearProduct()
{
    _product.reset();
    _label.reset();
    // A label still on its way belongs to the product left.
    ++_labelRequest;
    // The outdated load returns before it reaches its own reset of this flag, so the flag has to
    // be cleared here.
    _loadingLabel = false;
    _search->clear();
    _redraw();
}

void ProductLabelPage::print(bool share) { launch(this, _print(share)); }

// ---- search

void ProductLabelPage::_runSearch(const QString& text)
{
    // Every edit cancels the waiting search, so only a pause in typing as long as the delay sends
    // a request. Text of blanks alone counts as empty and clears the results at once.
    _timer->stop();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // A search still running is of no use any more.
        ++_searchRequest;
        // The outdated search will not clear this flag itself, and the busy bar would go on
        // running without this line.
        _searching = false;
        _results.clear();
        _redraw();
        return;
    }
    _pendingText = trimmed;
    _timer->start(kLabelSearchDelay.value());
}

// True only during the delay after a keystroke. A request already sent is not counted here;
// _searching tells that.
bool ProductLabelPage::isSearchPending() const { return _timer->isActive(); }

QCoro::Task<void> ProductLabelPage::_searchNow(QString text, int request)
{
    _searching = true;
    _error.reset();
    _redraw();
    // A copy held in the coroutine frame, so the service used by the call lives as long as this
    // coroutine does, across the suspension.
    const LabelsService service = _service();
    try {
        const ProductListPage page = co_await guarded(this, service.search(std::move(text)));
        // The user may have typed on or emptied the field during the wait. A stale reply must
        // leave _results and _searching alone, since they now belong to whatever replaced it.
        if (request != _searchRequest)
            co_return;
        _results = page.items;
    } catch (const Cancelled&) {
        // Passed on, because the catch-all below would otherwise turn a cancellation into an error
        // message and redraw the page.
        throw;
    } catch (...) {
        if (request != _searchRequest)
            co_return;
        // The results of the previous search are kept, so they are drawn again below the error.
        _error = errorText(std::current_exception());
    }
    _searching = false;
    _redraw();
}

// ---- label

QCoro::Task<void> ProductLabelPage::_loadLabel()
{
    if (!_product)
        co_return;
    // Taken before the request is sent: of several quick changes to the date or the copies, only
    // the last one's reply is stored, in whatever order the replies arrive.
    const int request = ++_labelRequest;
    _loadingLabel = true;
    _error.reset();
    _redraw();
    const LabelsService service = _service();
    try {
        // Product, copies and date are read here, before the wait. Any later change to them comes
        // with a new request number, which the next test catches.
        Json label = co_await guarded(this, service.label(_product->uuid, _copies, _date));
        if (request != _labelRequest)
            co_return;
        _label = std::move(label);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (request != _labelRequest)
            co_return;
        _error = errorText(std::current_exception());
    }
    _loadingLabel = false;
    _redraw();
}

QCoro::Task<void> ProductLabelPage::_pickDate()
{
    // Offers one year either side of today. The starting day is clamped because setDate accepts
    // any date, and the calendar could not select one outside its range.
    const QDateTime now = Clock::now();
    const QDate first = now.date().addDays(-365);
    const QDate last = now.date().addDays(365);
    const QDate initial = std::clamp(_date.date(), first, last);
    FocusRoute::Builder builder = [initial, first, last](FocusRoute* route) -> QWidget* {
        auto* calendar = new QCalendarWidget;
        calendar->setObjectName(QStringLiteral("label-date-calendar"));
        calendar->setDateRange(first, last);
        calendar->setSelectedDate(initial);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("label-date-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* choose = new QPushButton(QStringLiteral("Choisir"));
        choose->setObjectName(QStringLiteral("label-date-choose"));
        TiskrelTheme::setVariant(choose, QStringLiteral("filled"));
        // The buttons hold the route weakly, so a click that comes after the route is gone does
        // nothing.
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(choose, &QPushButton::clicked, choose, [guard, calendar] {
            if (guard)
                guard->closeWith(calendar->selectedDate());
        });
        auto* dialog = new FocusDialog(QStringLiteral("Date de fabrication"), calendar, {cancel, choose});
        dialog->setMaxWidth(420);
        return dialog;
    };
    const std::optional<QDate> chosen = co_await guarded(this, showFocusDialog<QDate>(this, std::move(builder)));
    // Leaving the dialog without a day changes nothing and sends no request.
    if (!chosen)
        co_return;
    _date = QDateTime(*chosen, _date.time());
    _redraw();
    co_await _loadLabel();
}

QCoro::Task<std::optional<int>> ProductLabelPage::_showCopiesDialog()
{
    // Resolves to the new count, or to nothing when the dialog is left without one. The count at
    // opening is captured by value and serves as the fallback for unreadable input.
    const int current = _copies;
    FocusRoute::Builder builder = [current](FocusRoute* route) -> QWidget* {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(labelText(QStringLiteral("Nombre d’étiquettes")));
        auto* field = new QLineEdit(QString::number(current));
        field->setObjectName(QStringLiteral("label-copies-field"));
        // This is only a hint to on-screen keyboards and does not restrict what can be typed or
        // pasted, so copiesFrom still has to cope with any text.
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        column->addWidget(field);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("label-copies-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* ok = new QPushButton(QStringLiteral("OK"));
        ok->setObjectName(QStringLiteral("label-copies-ok"));
        TiskrelTheme::setVariant(ok, QStringLiteral("filled"));
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        QObject::connect(ok, &QPushButton::clicked, ok, [guard, field, current] {
            if (guard)
                guard->closeWith(ProductLabelPage::copiesFrom(field->text(), current));
        });
        // Enter goes through the OK button, so both ways of confirming read the field by the same
        // code.
        QObject::connect(field, &QLineEdit::returnPressed, ok, &QPushButton::click);
        auto* dialog = new FocusDialog(QStringLiteral("Exemplaires"), box, {cancel, ok});
        dialog->setMaxWidth(380);
        return dialog;
    };
    co_return co_await guarded(this, showFocusDialog<int>(this, std::move(builder)));
}

QCoro::Task<void> ProductLabelPage::_chooseCopies()
{
    const std::optional<int> copies = co_await _showCopiesDialog();
    if (!copies)
        co_return;
    // Stored without a clamp, since copiesFrom has already kept the value within 1 to 100.
    _copies = *copies;
    _redraw();
    co_await _loadLabel();
}

// ---- print and share

QCoro::Task<void> ProductLabelPage::_probeShare()
{
    // Stays false when the probe fails, so an error there only means that no share button is
    // offered and is not shown to the user.
    bool available = false;
    try {
        available = co_await guarded(this, Sharing::isAvailable());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    // Redraws only on a change, as each redraw rebuilds every widget under the search row.
    if (available != _shareAvailable) {
        _shareAvailable = available;
        _redraw();
    }
}

QCoro::Task<void> ProductLabelPage::_print(bool share)
{
    // Needs a product and a loaded label, and _printing turns away a second press while the first
    // is still running.
    if (!_product || !_label || _printing)
        co_return;
    // Copied because the user can press "Changer" during the waits below, which empties _product
    // while the name is still needed for the file or the print job.
    const ProductItem product = *_product;
    _printing = true;
    _error.reset();
    _redraw();
    const LabelsService service = _service();
    try {
        const QByteArray pdf = co_await guarded(this, service.pdf(product.uuid, _copies, _date));
        if (share) {
            const QString name = shareFileName(product.name);
            // Sharing works on file paths, so the PDF bytes are first turned into a named copy;
            // printing takes the bytes directly.
            const QStringList paths{pdfSharedCopy(pdf, name)};
            co_await guarded(this, Sharing::shareFiles(paths, name));
        } else {
            co_await guarded(this, Printing::printPdf(pdf, QStringLiteral("Étiquettes ") + product.name));
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Fetching, sharing and printing all end in this one fixed message, unlike the loads
        // above, which show the text of the exception.
        _error = kPrintFailure;
    }
    // Reached after success and failure alike, so the print button replaces the spinner again in
    // both cases.
    _printing = false;
    _redraw();
}

// ---- drawing

void ProductLabelPage::_redraw()
{
    // The busy bar sits in the fixed search row, outside the rebuilt part, so it is only shown or
    // hidden.
    _searchBusy->setVisible(_searching);
    QWidget* shown = new QWidget;
    auto* column = new QVBoxLayout(shown);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (_error)
        column->addWidget(labelText(*_error, "label-error", QStringLiteral("error")));

    // Results are drawn only while no product is chosen, so the list and the product's controls
    // never appear together.
    if (!_product && !_results.isEmpty()) {
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("label-results"));
        QList<QWidget*> rows;
        for (int i = 0; i < _results.size(); ++i) {
            const ProductItem& item = _results.at(i);
            // The second line takes the first value present: internal reference, then EAN, then
            // category name, then a dash.
            const QString detail = item.internalReference.value_or(
                item.ean.value_or(item.category ? item.category->name : QStringLiteral("—")));
            auto* row = new FocusRow(QStringLiteral("sell"), item.name, detail);
            row->setObjectName(QStringLiteral("label-result-%1").arg(i));
            // The item is captured by value because choose clears _results, which would leave a
            // reference into the list dangling.
            connect(row, &QAbstractButton::clicked, this, [this, item] { choose(item); });
            rows.append(row);
        }
        auto* list = new QVBoxLayout(card);
        list->setContentsMargins(0, 0, 0, 0);
        list->addWidget(focusDividedColumn(rows));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        column->addWidget(card);
    }

    if (_product) {
        auto* head = new QHBoxLayout;
        QLabel* name = labelText(_product->name, "label-product-name");
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
        head->addWidget(name, 1);
        auto* change = new QPushButton(QStringLiteral("Changer"));
        change->setObjectName(QStringLiteral("label-change"));
        TiskrelTheme::setVariant(change, QStringLiteral("text"));
        tiskrelSetButtonIcon(change, QStringLiteral("close"), 18, [](const TiskrelColors& colors) { return colors.primary; });
        connect(change, &QPushButton::clicked, this, [this] { clearProduct(); });
        head->addWidget(change);
        column->addLayout(head);

        auto* chips = new QWidget;
        auto* flow = new TiskrelFlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        if (_horeca()) {
            auto* date = new QPushButton(QStringLiteral("Fabriqué le ") + _date.date().toString(QStringLiteral("dd/MM/yyyy")));
            date->setObjectName(QStringLiteral("label-date"));
            TiskrelTheme::setVariant(date, QStringLiteral("outlined"));
            tiskrelSetButtonIcon(date, QStringLiteral("calendar_today"), 18, [](const TiskrelColors& colors) { return colors.primary; });
            connect(date, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
            flow->addWidget(date);
        }
        auto* copies = new QPushButton(copiesLabel(_copies));
        copies->setObjectName(QStringLiteral("label-copies"));
        TiskrelTheme::setVariant(copies, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(copies, QStringLiteral("pin"), 18, [](const TiskrelColors& colors) { return colors.primary; });
        connect(copies, &QPushButton::clicked, this, [this] { launch(this, _chooseCopies()); });
        flow->addWidget(copies);
        column->addWidget(chips);

        // The spinner takes the preview's place during a load, even if an earlier label is still
        // held. After a failed first load neither is drawn, and only the error line at the top
        // explains why.
        if (_loadingLabel)
            column->addWidget(labelSpinner("label-loading"), 0, Qt::AlignHCenter);
        else if (_label)
            column->addWidget(new ProductLabelPreview(*_label));

        auto* actions = new QHBoxLayout;
        // During a print the spinner stands in for the print button, and the share button stays
        // visible but disabled.
        const bool ready = _label && !_printing;
        QWidget* printControl;
        if (_printing) {
            printControl = labelSpinner("label-printing");
        } else {
            auto* printButton = new QPushButton(QStringLiteral("Imprimer"));
            printButton->setObjectName(QStringLiteral("label-print"));
            TiskrelTheme::setVariant(printButton, QStringLiteral("filled"));
            tiskrelSetButtonIcon(printButton, QStringLiteral("print"), 18, [](const TiskrelColors& colors) { return colors.onPrimary; });
            printButton->setEnabled(ready);
            connect(printButton, &QPushButton::clicked, this, [this] { print(false); });
            printControl = printButton;
        }
        actions->addWidget(printControl);
        // The platform may have no share sheet (Linux): then no share button.
        if (_shareAvailable) {
            auto* shareButton = new QToolButton;
            shareButton->setObjectName(QStringLiteral("label-share"));
            shareButton->setToolTip(QStringLiteral("Partager le PDF"));
            shareButton->setIcon(materialIcon(QStringLiteral("share"), 20, TiskrelTheme::colors().primary));
            shareButton->setEnabled(ready);
            connect(shareButton, &QToolButton::clicked, this, [this] { print(true); });
            actions->addWidget(shareButton);
        }
        actions->addStretch();
        column->addLayout(actions);
    }

    // A redraw is often started by a click on a button inside the old widget, so deleting it
    // directly would destroy the sender during its own signal. It is hidden at once because
    // deleteLater waits for the event loop.
    if (_shown) {
        _column->removeWidget(_shown);
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = shown;
    // Index 1 is the place between the search row at 0 and the closing stretch. The old widget has
    // to leave the layout first for the order to hold.
    _column->insertWidget(1, shown);
}
