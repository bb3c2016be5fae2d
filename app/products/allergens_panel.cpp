/*
 * Shows the allergen register with a search, a state filter and a banner for the missing
 * regulatory ones, and edits one allergen in a dialog. _load fetches the register and the
 * standards into members, and _redraw rebuilds the visible page from them; searching and filtering
 * redraw without asking the server. A tile or the add button opens the dialog through _edit, which
 * loads again when the dialog closes with true. Pictograms arrive as data addresses, are decoded
 * through one shared cache, and reach a widget only if it still wants that address.
 */
#include "products/allergens_panel.h"

#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/gallery_picker.h"
#include "core/widgets/notices.h"
#include "core/widgets/received_picture.h"
#include "products/catalog_definitions.h"
#include "products/catalog_widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QHash>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <limits>

namespace {

// An allergen's save and its deletion: one action, never both at once.
const QString kAllergenWrite = QStringLiteral("write");
// The press of the standards' "Les ajouter".
const QString kStandardsAdd = QStringLiteral("standards-add");

// Saves body under id (none: a new allergen), or deletes id without a body.
QCoro::Task<void> allergenWrite(WriteHandle write, ProductsService service, std::optional<qint64> id, std::optional<Json> body)
{
    // The body decides the operation: with one it is a save, without one a deletion. A call
    // without a body comes from AllergenDialog::_delete, which stops early when there is no
    // allergen, so there is an id to read here.
    if (body)
        co_await service.saveCatalogEntity(write, QStringLiteral("allergens"), id, *body);
    else
        co_await service.deleteCatalogEntity(write, QStringLiteral("allergens"), id.value_or(0));
}

// The register read again, while the panel lives.
QCoro::Task<void> allergensReadAgain(QPointer<AllergensSettingsPanel> panel)
{
    // The dialog holds this step and may run it once the panel has been destroyed; the pointer is
    // then null and nothing is read.
    if (panel)
        co_await panel->_load();
}

bool allergenIsDataAddress(const QString& address)
{
    // The pictogram widgets draw data addresses and nothing else. For an ordinary web address
    // AllergenPicto falls back to the letter, and AllergenPictogram keeps its size of zero.
    return address.startsWith(QStringLiteral("data:image/"));
}

int allergenProductsCount(const Json& allergen)
{
    const Json& count = json::at(allergen, "products_count");
    // A count that is not a number, null included, reads as 0: the tile then says "Aucun produit"
    // and the dialog offers the deletion.
    return count.is_number() ? int(catalogInteger(count)) : 0;
}

QString allergenOptText(const Json& allergen, const char* key)
{
    return catalogText(allergen, key);
}

} // namespace

int allergenGridColumns(int width)
{
    // Whole columns of 250 pixels, held between 1 and 6: a width of 700 gives 2, 200 gives 0
    // raised to 1, and 2000 gives 8 lowered to 6.
    return std::clamp(width / 250, 1, 6);
}

QString allergenCounted(int count, const QString& word)
{
    // French keeps 0 and 1 singular: "0 produit", "1 produit", "2 produits". The plural is a bare
    // "s", so word must be one that takes it.
    return QString::number(count) + QStringLiteral(" ") + word + (count >= 2 ? QStringLiteral("s") : QString());
}

namespace {

// A pictogram is drawn a few dozen pixels wide: it is decoded small, within
// the weight a chosen one may have, once per address however many chips
// show it. Kept by a digest of the address, which may be hundreds of kilobytes.
const ReceivedPictureCaps kPictogramCaps{.maxBytes = kAllergenPictureMaxBytes, .maxPixels = 4'000'000, .longestSide = 128};
// Counted in addresses. At 128 pixels a side and 4 bytes a pixel a picture takes up to 64 KB, so a
// full cache holds about 4 MB.
constexpr int kPictogramsKept = 64;

// Wraps the future in a task, the form in which both _show methods hand it to guarded.
QCoro::Task<QImage> allergenPictogramAwait(QFuture<QImage> decoding) { co_return co_await decoding; }

} // namespace

QFuture<QImage> allergenPictogramOf(const QString& address)
{
    // The two containers change together: order holds each key of kept once, because a key is
    // added only after a failed lookup. They have no lock, so calls must stay on the one thread
    // the widgets live on.
    static QHash<QByteArray, QFuture<QImage>> kept;
    static QList<QByteArray> order; // oldest first
    // The digest runs over the UTF-16 bytes of the text, two per char16_t, through a view that
    // does not copy them. The key is 32 bytes however long the address is.
    const QByteArray key = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(address.utf16()), address.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Sha256);
    if (const auto found = kept.constFind(key); found != kept.constEnd())
        return found.value();
    QFuture<QImage> decoding = startDataAddressPicture(address, kPictogramCaps);
    // Kept before the decoding has finished, so another widget that asks for the same address
    // meanwhile joins it instead of starting a second one.
    kept.insert(key, decoding);
    order.append(key);
    // The 65th address pushes out the first. Age counts from the insertion, as a hit does not move
    // its key to the back. A widget still waiting on a dropped future has its own handle to it and
    // gets its picture all the same.
    while (order.size() > kPictogramsKept)
        kept.remove(order.takeFirst());
    return decoding;
}

AllergenPictureChoice allergenPictureAddress(const QByteArray& bytes, const QString& fileName, const std::optional<QString>& mimeType)
{
    QString type = mimeType.value_or(QString());
    // A known type is taken at its word and the name ignored: "image/gif" on "x.png" is refused
    // below. Without one the last suffix decides, whatever its case: "photo.v2.JPG" gives "jpg"
    // and so image/jpeg.
    if (!mimeType) {
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        if (suffix == u"png")
            type = QStringLiteral("image/png");
        else if (suffix == u"webp")
            type = QStringLiteral("image/webp");
        else if (suffix == u"jpg" || suffix == u"jpeg")
            type = QStringLiteral("image/jpeg");
    }
    // A suffix not listed above leaves the type empty, which is refused here too.
    if (type != u"image/png" && type != u"image/jpeg" && type != u"image/webp")
        return {std::nullopt, QStringLiteral("Le pictogramme doit être une image PNG, JPEG ou WebP.")};
    // The limit is on the picture's own bytes, and a picture of exactly that size passes. The
    // address made from it is about a third longer, since base64 writes 4 characters for 3 bytes.
    if (bytes.size() > kAllergenPictureMaxBytes)
        return {std::nullopt, QStringLiteral("Le pictogramme ne doit pas dépasser 512 Ko.")};
    return {QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64()), std::nullopt};
}

// The pictogram.

AllergenPictogram::AllergenPictogram(const std::optional<QString>& address, int size, QWidget* parent) : QWidget(parent), _size(size)
{
    setAddress(address);
}

void AllergenPictogram::setAddress(const std::optional<QString>& address)
{
    // The number ties a decoding to this call: if address A starts as 1 and B follows as 2, the
    // late picture of A finds 2 in _shown and is dropped. It grows for an empty address too, so
    // clearing the pictogram also discards a decoding under way.
    const quint64 shown = ++_shown;
    _image = QImage();
    // Without a picture the widget has no size; _show gives it one once there is something to
    // draw.
    setFixedSize(0, 0);
    update();
    const QString text = address.value_or(QString());
    // A picture already decoded comes at once, within this call.
    if (allergenIsDataAddress(text))
        launch(this, _show(allergenPictogramOf(text), shown));
}

QCoro::Task<void> AllergenPictogram::_show(QFuture<QImage> decoding, quint64 shown)
{
    QImage image = co_await guarded(this, allergenPictogramAwait(std::move(decoding)));
    // A picture that did not decode leaves the widget at size zero, just like no address.
    if (shown != _shown || image.isNull())
        co_return;
    _image = std::move(image);
    setFixedSize(_size, _size);
    update();
}

void AllergenPictogram::paintEvent(QPaintEvent*)
{
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), _image);
}

AllergenPicto::AllergenPicto(const std::optional<Json>& allergen, int size, std::optional<QString> replacing, QWidget* parent)
    : QWidget(parent), _allergen(allergen), _size(size), _replacing(std::move(replacing))
{
    setFixedSize(size, size);
    _update();
    // paintEvent reads the colours each time it runs, so a repaint is enough to take up new ones.
    TiskrelTheme::keepFresh(this, [this] { update(); });
}

void AllergenPicto::setReplacing(std::optional<QString> replacing)
{
    // Three cases: none shows the allergen's own picture, a data address shows that one instead,
    // and an empty text shows the letter, as if the allergen had no image.
    _replacing = std::move(replacing);
    _update();
}

void AllergenPicto::_update()
{
    const QString picture = _replacing ? *_replacing : (_allergen ? allergenOptText(*_allergen, "image_url") : QString());
    _dataAddress = allergenIsDataAddress(picture);
    // The old picture goes and the number grows before the new decoding starts, so neither that
    // picture nor a late answer can appear under the new address.
    _image = QImage();
    const quint64 shown = ++_shown;
    if (_dataAddress)
        launch(this, _show(allergenPictogramOf(picture), shown));
    const QString name = _allergen ? allergenOptText(*_allergen, "name").trimmed() : QString();
    if (name.isEmpty()) {
        _letter = QStringLiteral("?");
    } else {
        // Takes the first grapheme, not the first char16_t: an "é" written as "e" plus a combining
        // accent stays whole. toNextBoundary gives -1 when there is no further boundary, and one
        // unit is taken then.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        const qsizetype end = graphemes.toNextBoundary();
        _letter = name.left(end > 0 ? end : 1).toUpper();
    }
    update();
}

QCoro::Task<void> AllergenPicto::_show(QFuture<QImage> decoding, quint64 shown)
{
    QImage image = co_await guarded(this, allergenPictogramAwait(std::move(decoding)));
    // A null image is stored as well, unlike in AllergenPictogram: this widget keeps its size
    // whatever comes, and paintEvent tests for null.
    if (shown != _shown)
        co_return;
    _image = std::move(image);
    update();
}

void AllergenPicto::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    // Nothing is painted while a data address is being decoded, so the letter does not flash up
    // before the picture.
    if (_dataAddress) {
        if (!_image.isNull()) {
            painter.setClipPath(circle);
            painter.drawImage(rect(), _image);
        }
        return;
    }
    const TiskrelColors& c = TiskrelTheme::colors(this);
    painter.fillPath(circle, c.primaryContainer);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyLarge, 900);
    // Two fifths of the size, cut to whole pixels: 44 gives 17 and 72 gives 28. The floor of 1 is
    // needed because QFont takes no pixel size of 0.
    font.setPixelSize(std::max(1, int(_size * 0.4)));
    painter.setFont(font);
    painter.setPen(c.onPrimaryContainer);
    painter.drawText(rect(), Qt::AlignCenter, _letter);
}

// The panel.

AllergensSettingsPanel::AllergensSettingsPanel(ProductsService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("allergens-panel"));
    // The pages are added in the order loading, error, content, and _redraw picks them by the
    // numbers 0, 1 and 2. A page put in between would shift them.
    _stack = new QStackedLayout(this);

    auto* loading = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(tiskrelBusyBar(loading, "allergen-loading"));
    loadingColumn->addStretch(1);
    _stack->addWidget(loading);

    _errorView = new ErrorView(QString(), [this] { launch(this, _load()); }, this);
    _errorView->messageLabel()->setObjectName(QStringLiteral("allergen-load-error"));
    _errorView->retryButton()->setObjectName(QStringLiteral("allergen-retry"));
    _stack->addWidget(_errorView);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _bannerHolder = new QVBoxLayout;
    _bannerHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_bannerHolder);

    auto* header = new QHBoxLayout;
    _count = new QLabel(content);
    _count->setObjectName(QStringLiteral("allergen-count"));
    _count->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    header->addWidget(_count, 1);
    auto* add = new QPushButton(QStringLiteral("Ajouter"), content);
    add->setObjectName(QStringLiteral("allergen-add"));
    TiskrelTheme::setVariant(add, QStringLiteral("filled"));
    tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(add, &QPushButton::clicked, this, [this] { launch(this, _edit(std::nullopt)); });
    header->addWidget(add);
    column->addLayout(header);

    _tools = new QWidget(content);
    auto* tools = new TiskrelFlowLayout(_tools, 12, 10);
    _search = new QLineEdit(_tools);
    _search->setObjectName(QStringLiteral("allergen-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher"));
    _search->setFixedWidth(320);
    _search->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    // Typing filters the list already in memory; nothing is asked of the server.
    connect(_search, &QLineEdit::textChanged, this, [this] { _redraw(); });
    tools->addWidget(_search);
    auto* segments = new QWidget(_tools);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(4);
    // This order must match the names in keys below and the numeric values of Filter, since
    // _redraw compares a button's index with int(_filter).
    const QList<QPair<Filter, QString>> filters{{Filter::all, QStringLiteral("Tous")},
                                                {Filter::active, QStringLiteral("Actifs")},
                                                {Filter::inactive, QStringLiteral("Inactifs")}};
    const char* keys[] = {"allergen-filter-all", "allergen-filter-active", "allergen-filter-inactive"};
    int index = 0;
    for (const auto& [value, label] : filters) {
        auto* button = new QPushButton(label, segments);
        button->setObjectName(QString::fromLatin1(keys[index++]));
        button->setCheckable(true);
        TiskrelTheme::setVariant(button, QStringLiteral("tab"));
        const Filter chosen = value;
        // A click toggles a checkable button by itself, so pressing the chosen filter again would
        // uncheck it. The redraw that setFilter starts sets the marks right from _filter.
        connect(button, &QPushButton::clicked, this, [this, chosen] { setFilter(chosen); });
        segmentRow->addWidget(button);
        _filterButtons.append(button);
    }
    tools->addWidget(segments);
    column->addWidget(_tools);

    _empty = new QLabel(content);
    _empty->setObjectName(QStringLiteral("allergen-empty"));
    TiskrelTheme::setTextRole(_empty, QStringLiteral("secondary"));
    column->addWidget(_empty);

    _grid = new QWidget(content);
    _grid->setObjectName(QStringLiteral("allergen-grid"));
    new TiskrelColumnsLayout([](int width, int) { return allergenGridColumns(width); }, 10, 10, _grid);
    column->addWidget(_grid);
    column->addStretch(1);
    _scroll->setWidget(content);
    _stack->addWidget(_scroll);

    // The desktop form of pulling the list down.
    auto* refresh = new QAction(QStringLiteral("Actualiser"), _scroll);
    refresh->setObjectName(QStringLiteral("allergen-pull-refresh"));
    refresh->setShortcut(QKeySequence::Refresh);
    // The shortcut answers while the focus is in the scroll area or in a widget inside it. The
    // context menu policy below offers the same action on a right click.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] { launch(this, _load()); });
    _scroll->addAction(refresh);
    _scroll->setContextMenuPolicy(Qt::ActionsContextMenu);
    _redraw();
}

void AllergensSettingsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The register is read at the first show and not in the constructor, so a panel that stays
    // hidden sends no request. The flag is set before the load starts: hiding the panel and
    // showing it again does not read twice.
    if (!_loaded) {
        _loaded = true;
        launch(this, _load());
    }
}

int AllergensSettingsPanel::gridColumns() const
{
    // The cast holds because the constructor gives _grid this layout; another layout type there
    // must change this line too.
    return static_cast<TiskrelColumnsLayout*>(_grid->layout())->columnsAt(_grid->width());
}

void AllergensSettingsPanel::setFilter(Filter filter)
{
    _filter = filter;
    _redraw();
}

QList<Json> AllergensSettingsPanel::visibleAllergens() const
{
    const QString search = _search->text().trimmed().toLower();
    QList<Json> shown;
    for (const Json& allergen : _allergens) {
        const bool active = catalogActive(allergen);
        if ((_filter == Filter::active && !active) || (_filter == Filter::inactive && active))
            continue;
        // Name, code and description are joined by spaces and compared in lower case, so "lait
        // milk" finds an allergen named Lait with the code MILK. A blank search drops nothing, and
        // the state filter alone decides.
        if (!search.isEmpty()) {
            const QString haystack = QStringList{allergenOptText(allergen, "name"), allergenOptText(allergen, "code"),
                                                 allergenOptText(allergen, "description")}
                                         .join(u' ')
                                         .toLower();
            if (!haystack.contains(search))
                continue;
        }
        shown.append(allergen);
    }
    return shown;
}

QCoro::Task<void> AllergensSettingsPanel::_load()
{
    // The latest load wins: with loads 4 and 5 under way, the answer to 4 finds 5 in
    // _loadGeneration and leaves without touching the lists or _loading, which by then belong to
    // 5.
    const int generation = ++_loadGeneration;
    _loading = true;
    _error.reset();
    _redraw();
    // A copy owned by the coroutine, so the calls below do not read the member across the waits.
    const ProductsService service = _service;
    try {
        QList<Json> register_ = co_await guarded(this, service.catalogEntities(QStringLiteral("allergens")));
        QList<Json> standards;
        // The standards feed nothing but the banner, so their failure must not cost the register:
        // the list stays empty and the load goes on. Cancelled has to pass, or the catch-all would
        // swallow it and the load would continue.
        try {
            standards = co_await guarded(this, service.allergenStandards());
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // No banner then.
        }
        if (generation != _loadGeneration)
            co_return;
        _allergens = std::move(register_);
        _missing.clear();
        for (const Json& standard : standards) {
            const Json& present = json::at(standard, "present");
            // Whatever is not a true boolean counts as missing: with "present" null or a text, the
            // standard still appears in the banner.
            if (!(present.is_boolean() && present.get<bool>()))
                _missing.append(standard);
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // An overtaken load that fails must not put the error page over the result of the newer
        // one.
        if (generation != _loadGeneration)
            co_return;
        // The lists keep their former content; _redraw looks at _error first and shows the error
        // page instead of them.
        _error = settingsError(std::current_exception());
    }
    _loading = false;
    _redraw();
}

// Asks by the key that _banner gives to onPressRun and not by the button, since each redraw of the
// content builds a new button.
bool AllergensSettingsPanel::isAdding() const { return isPressRunning(this, kStandardsAdd); }

QCoro::Task<void> AllergensSettingsPanel::_addStandards(WriteHandle write)
{
    const ProductsService service = _service;
    // A failure is the kit's to tell.
    const int created = co_await guarded(this, service.addAllergenStandards(write));
    // The number is the one the call returns: 3 gives "3 allergènes ajoutés avec leur
    // pictogramme.", while 0 says that they were in the register already.
    showSnackBar(this, created < 1 ? QStringLiteral("Les 14 allergènes réglementaires sont déjà au référentiel.")
                                   : allergenCounted(created, QStringLiteral("allergène")) + (created >= 2 ? QStringLiteral(" ajoutés") : QStringLiteral(" ajouté")) +
                                         QStringLiteral(" avec leur pictogramme."));
    // _missing is not touched here: the banner goes away, or shrinks, because the new load reads
    // the flags again.
    co_await _load();
}

QCoro::Task<void> AllergensSettingsPanel::_edit(std::optional<Json> allergen)
{
    const ProductsService service = _service;
    const QPointer<AllergensSettingsPanel> self(this);
    // The callbacks inside may run when the panel or the route is gone, so they hold QPointers and
    // a copy of the service instead of this.
    FocusRoute::Builder builder = [service, allergen, self](FocusRoute* route) -> QWidget* {
        QPointer<FocusRoute> guard(route);
        catalogKeepOpenOnBarrierTap(route);
        auto* body = new AllergenDialog(
            service, allergen,
            [guard](bool done) {
                if (guard)
                    guard->closeWith(done);
            },
            [self] { return allergensReadAgain(self); });
        auto* dialog = new FocusDialog(body->title(), body, body->actions());
        // kWidth is for the form alone; the padding of the dialog comes on top, once on each side.
        dialog->setMaxWidth(AllergenDialog::kWidth + 2 * FocusDialog::kPadding);
        return dialog;
    };
    // A dialog closed without a value gives none, which counts as no change. The form sends true
    // after a write that was saved, and the register is then read again.
    const std::optional<bool> done = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    if (done.value_or(false))
        co_await _load();
}

QWidget* AllergensSettingsPanel::_banner(QWidget* parent)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    auto* banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("allergen-standards"));
    QColor fill = c.primaryContainer;
    fill.setAlphaF(0.35);
    // The object name in the selector keeps the border and background off the widgets inside,
    // which a rule without a selector would reach too. HexArgb carries the alpha set above; the
    // plain form of the name would drop it.
    banner->setStyleSheet(QStringLiteral("#allergen-standards { background: %1; border: 1px solid %2; border-radius: 16px; }")
                              .arg(fill.name(QColor::HexArgb), c.outlineVariant.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(banner);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    const int missing = int(_missing.size());
    const QString s = missing >= 2 ? QStringLiteral("s") : QString();
    // One arg call fills the three %2: 3 gives "3 allergènes réglementaires manquants" and 1 gives
    // "1 allergène réglementaire manquant". At 14 nothing of the set is there yet, and the title
    // names the set itself.
    auto* title = new QLabel(missing == 14 ? QStringLiteral("Les 14 allergènes réglementaires")
                                           : QStringLiteral("%1 allergène%2 réglementaire%2 manquant%2").arg(missing).arg(s),
                             banner);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("allergen-standards-title"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    top->addWidget(title, 1);
    auto* add = new QPushButton(banner);
    add->setObjectName(QStringLiteral("allergen-standards-add"));
    TiskrelTheme::setVariant(add, QStringLiteral("filled"));
    add->setText(missing == 1 ? QStringLiteral("L’ajouter") : QStringLiteral("Les ajouter"));
    // Only the missing ones are added: after an answer that never came the
    // register reads again and shows what is still missing.
    onPressRun(add, this, [this](WriteHandle write) { return _addStandards(write); }, {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kStandardsAdd});
    top->addWidget(add);
    column->addLayout(top);
    auto* chips = new QWidget(banner);
    auto* flow = new TiskrelFlowLayout(chips, 6, 6);
    for (const Json& standard : std::as_const(_missing)) {
        auto* chip = new QFrame(chips);
        chip->setObjectName(QStringLiteral("allergen-standard-chip"));
        chip->setStyleSheet(QStringLiteral("#allergen-standard-chip { background: %1; border-radius: 10px; }").arg(c.surface.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 3, 10, 3);
        row->setSpacing(6);
        row->addWidget(new AllergenPictogram(allergenOptText(standard, "image_url"), 20, chip));
        auto* name = new QLabel(allergenOptText(standard, "name"), chip);
        // A QLabel guesses the format of its text by default, so a name that looks like markup
        // would be rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
        row->addWidget(name);
        const QString description = allergenOptText(standard, "description");
        // The chip has room for the name alone, so the description goes into the tooltip; without
        // one the name is repeated there.
        chip->setToolTip(plain_text::toolTip(description.isEmpty() ? allergenOptText(standard, "name") : description));
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    return banner;
}

QWidget* AllergensSettingsPanel::_tile(const Json& allergen, QWidget* parent)
{
    const bool active = catalogActive(allergen);
    auto* tile = new CatalogTapArea(parent, 14, true);
    tile->setObjectName(QStringLiteral("allergen-") + catalogText(allergen, "id"));
    // Ignored across: the column sets the width, and a long name is elided instead of widening the
    // grid. The detail line below follows the same rule.
    tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* picto = new AllergenPicto(allergen, 44, std::nullopt, tile);
    // The fading covers the pictogram alone; the name of an inactive allergen takes the secondary
    // colour and a chip spells the state out.
    if (!active) {
        auto* effect = new QGraphicsOpacityEffect(picto);
        effect->setOpacity(0.45);
        picto->setGraphicsEffect(effect);
    }
    row->addWidget(picto);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString nameText = allergenOptText(allergen, "name");
    auto* name = new TiskrelElidedLabel(nameText.isEmpty() ? QStringLiteral("Sans nom") : nameText, tile);
    name->setObjectName(QStringLiteral("allergen-tile-name"));
    name->setMaximumLines(1);
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    if (!active)
        TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
    texts->addWidget(name);
    const int count = allergenProductsCount(allergen);
    // The finished line reads "2 produits · MILK", or just the count when the code is blank.
    QString line = count == 0 ? QStringLiteral("Aucun produit") : allergenCounted(count, QStringLiteral("produit"));
    const QString code = allergenOptText(allergen, "code").trimmed();
    if (!code.isEmpty())
        line += QStringLiteral(" · ") + code;
    auto* detail = new QLabel(line, tile);
    detail->setObjectName(QStringLiteral("allergen-tile-detail"));
    detail->setTextFormat(Qt::PlainText);
    detail->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    if (!active)
        row->addWidget(catalogChip(QStringLiteral("Inactif"), tile, true));
    // The handler keeps its own copy of the record, since a later load replaces _allergens.
    connect(tile, &QAbstractButton::clicked, this, [this, allergen] { launch(this, _edit(allergen)); });
    return tile;
}

void AllergensSettingsPanel::_redraw()
{
    // Loading comes first, so a retry leaves the error page at once. The widgets of the content
    // page stay as they were until the load ends.
    if (_loading) {
        _stack->setCurrentIndex(0);
        return;
    }
    if (_error) {
        _errorView->setMessage(*_error);
        _stack->setCurrentIndex(1);
        return;
    }
    _stack->setCurrentIndex(2);
    // The banner and the tiles are built anew at each redraw; without emptying their layouts
    // first, another set would be added beside the old one.
    catalogClearLayout(_bannerHolder);
    if (!_missing.isEmpty())
        _bannerHolder->addWidget(_banner(_scroll->widget()));
    const int total = int(_allergens.size());
    _count->setText(QString::number(total) + QStringLiteral(" allergène") + (total >= 2 ? QStringLiteral("s") : QString()));
    // Depends on the whole register, not on what is shown: when a search finds nothing, the field
    // must stay there to be changed.
    _tools->setVisible(!_allergens.isEmpty());
    for (int i = 0; i < _filterButtons.size(); ++i)
        _filterButtons[i]->setChecked(int(_filter) == i);
    catalogClearLayout(_grid->layout());
    const QList<Json> shown = visibleAllergens();
    // An empty grid has two causes and a text for each: nothing in the register, or nothing that
    // passes search and filter. With tiles to show the label is hidden, so its old text may stay.
    if (_allergens.isEmpty()) {
        _empty->setText(QStringLiteral("Aucun allergène au référentiel."));
    } else if (shown.isEmpty()) {
        _empty->setText(QStringLiteral("Aucun allergène pour ces filtres."));
    }
    _empty->setVisible(shown.isEmpty());
    _grid->setVisible(!shown.isEmpty());
    for (const Json& allergen : shown)
        _grid->layout()->addWidget(_tile(allergen, _grid));
}

// The dialog.

AllergenDialog::AllergenDialog(ProductsService service, std::optional<Json> allergen, Close close, AfterUnknown::Step readAgain,
                               QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _allergen(std::move(allergen)), _close(std::move(close)), _readAgain(std::move(readAgain))
{
    setObjectName(QStringLiteral("allergen-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* pictureRow = new QHBoxLayout;
    pictureRow->setSpacing(16);
    _preview = new AllergenPicto(_allergen, 72, std::nullopt, this);
    _preview->setObjectName(QStringLiteral("allergen-preview"));
    pictureRow->addWidget(_preview, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    _image = new QPushButton(_allergen ? QStringLiteral("Changer l’image") : QStringLiteral("Choisir une image"), this);
    _image->setObjectName(QStringLiteral("allergen-image"));
    TiskrelTheme::setVariant(_image, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(_image, QStringLiteral("image"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(_image, &QPushButton::clicked, this, [this] { launch(this, _choose()); });
    side->addWidget(_image, 0, Qt::AlignLeft);
    // The box is made only when custom_image is exactly true, that is, when there is a picture to
    // take back. A standard_code that is not null means there is a standard pictogram to return
    // to; otherwise the label speaks of removing the image.
    if (_allergen && json::at(*_allergen, "custom_image") == Json(true)) {
        const bool standard = !json::at(*_allergen, "standard_code").is_null();
        _resetBox = new QCheckBox(standard ? QStringLiteral("Revenir au pictogramme standard") : QStringLiteral("Retirer l’image"), this);
        _resetBox->setObjectName(QStringLiteral("allergen-reset-image"));
        connect(_resetBox, &QCheckBox::toggled, this, [this](bool on) {
            _reset = on;
            _redraw();
        });
        side->addWidget(_resetBox);
    }
    if (!_allergen) {
        auto* note = new QLabel(QStringLiteral("Facultatif : un allergène réglementaire reçoit son pictogramme automatiquement."), this);
        note->setWordWrap(true);
        note->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
        side->addWidget(note);
    }
    side->addStretch(1);
    pictureRow->addLayout(side, 1);
    column->addLayout(pictureRow);

    _name = new QLineEdit(_allergen ? allergenOptText(*_allergen, "name") : QString(), this);
    _name->setObjectName(QStringLiteral("allergen-name"));
    _nameField = tiskrelInputDecoration(_name, TiskrelInputDecoration{.label = QStringLiteral("Nom imprimé sur l’étiquette")});
    column->addWidget(_nameField);
    _code = new QLineEdit(_allergen ? allergenOptText(*_allergen, "code") : QString(), this);
    _code->setObjectName(QStringLiteral("allergen-code"));
    column->addWidget(tiskrelInputDecoration(_code, TiskrelInputDecoration{.label = QStringLiteral("Code")}));
    _description = new QPlainTextEdit(_allergen ? allergenOptText(*_allergen, "description") : QString(), this);
    _description->setObjectName(QStringLiteral("allergen-description"));
    _description->setTabChangesFocus(true);
    _description->setFixedHeight(_description->fontMetrics().lineSpacing() * 3 + 30);
    column->addWidget(tiskrelInputDecoration(_description, TiskrelInputDecoration{.label = QStringLiteral("Description")}));

    // A new allergen gets neither the switch nor the deletion; _body then finds no box and sends
    // "active" as true.
    if (_allergen) {
        _active = new QCheckBox(QStringLiteral("Proposé sur les fiches produit"), this);
        _active->setObjectName(QStringLiteral("allergen-active"));
        _active->setChecked(catalogActive(*_allergen));
        column->addWidget(_active);
        auto* hint = new QLabel(QStringLiteral("Inactif, il reste sur les produits qui le déclarent déjà."), this);
        hint->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        column->addWidget(hint);
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        const int count = _productsCount();
        // The count is the one received with the record. From 1 on, a sentence takes the place of
        // the button, so other code must test _deleteButton before using it, as _redraw does.
        if (count < 1) {
            _deleteButton = new QPushButton(QStringLiteral("Supprimer du référentiel"), this);
            _deleteButton->setObjectName(QStringLiteral("allergen-delete"));
            TiskrelTheme::setVariant(_deleteButton, QStringLiteral("text"));
            TiskrelTheme::setTextRole(_deleteButton, QStringLiteral("error"));
            tiskrelSetButtonIcon(_deleteButton, QStringLiteral("delete_outline"), 18, [](const TiskrelColors& c) { return c.error; });
            onPressRun(_deleteButton, this, [this] { return _delete(); }, {.unknown = _afterUnknown(false), .key = kAllergenWrite});
            column->addWidget(_deleteButton, 0, Qt::AlignLeft);
        } else {
            auto* used = new QLabel(QStringLiteral("Déclaré sur ") + allergenCounted(count, QStringLiteral("produit")) +
                                        QStringLiteral(" : décochez-le des fiches pour pouvoir le supprimer."),
                                    this);
        used->setTextFormat(Qt::PlainText);
            used->setObjectName(QStringLiteral("allergen-used"));
            used->setWordWrap(true);
            TiskrelTheme::setTextRole(used, QStringLiteral("secondary"));
            column->addWidget(used);
        }
    }
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("allergen-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    // This button and the save button are not put into the form's layout: actions() hands them to
    // the FocusDialog built in _edit.
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("allergen-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] { _close(false); });
    _saveButton = new QPushButton(_allergen ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter"));
    _saveButton->setObjectName(QStringLiteral("allergen-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    // The presses show it busy; their save step tells the outcome and says
    // what follows an unknown one.
    onPressRun(_saveButton, this, [this] { return _save(); }, {.unknown = _afterUnknown(true), .key = kAllergenWrite});
    // Queued because the form is still being built and is not on screen yet: the focus is set when
    // the event loop runs again. An existing allergen opens without it.
    if (!_allergen)
        QMetaObject::invokeMethod(_name, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    _redraw();
}

QString AllergenDialog::title() const
{
    // The name as received: the title does not follow what is typed in the field.
    return _allergen ? allergenOptText(*_allergen, "name") : QStringLiteral("Ajouter un allergène");
}

QList<QWidget*> AllergenDialog::actions() const
{
    return {_cancel, _saveButton};
}

int AllergenDialog::_productsCount() const
{
    return _allergen ? allergenProductsCount(*_allergen) : 0;
}

void AllergenDialog::_redraw()
{
    // A picture just chosen comes before a reset, and a reset before the allergen's own picture.
    // For a reset the empty text makes the preview draw the letter, since the dialog holds no
    // other picture to show.
    if (_chosen)
        _preview->setReplacing(_chosen);
    else if (_reset)
        _preview->setReplacing(QString());
    else
        _preview->setReplacing(std::nullopt);
    if (_resetBox) {
        // setChecked emits toggled, and its handler would call _redraw from within itself; the
        // blocker prevents that. The box is hidden while a chosen picture stands, as there is
        // nothing to reset then.
        const QSignalBlocker blocker(_resetBox);
        _resetBox->setChecked(_reset);
        _resetBox->setVisible(!_chosen);
    }
    // The state is asked for at each redraw, not kept in a member; the busy step in _submit calls
    // _redraw to bring the buttons up to date.
    const bool busy = isDialogSaving(this);
    _image->setEnabled(!busy);
    if (_deleteButton)
        setPressEnabled(_deleteButton, !busy);
    _cancel->setEnabled(!busy);
    setPressEnabled(_saveButton, !busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

void AllergenDialog::_take(const QByteArray& bytes, const QString& fileName, const std::optional<QString>& mimeType)
{
    const AllergenPictureChoice choice = allergenPictureAddress(bytes, fileName, mimeType);
    // A refused picture leaves an earlier choice in place and shows the reason. An accepted one
    // clears the reset, and the box is then hidden, so _body does not send "image" and
    // "reset_image" together.
    if (choice.error) {
        _error = choice.error;
    } else {
        _chosen = choice.address;
        _reset = false;
        _error.reset();
    }
    _redraw();
}

QCoro::Task<void> AllergenDialog::_choose()
{
    // A pictogram keeps its transparency.
    const PictureImport options{.longestSide = 256, .keepTransparency = true};
    std::optional<GalleryImage> picked;
    // A refused file is shown as a message in the form, which stays usable. Other exceptions leave
    // this coroutine.
    try {
        picked = co_await guarded(this, pickGalleryImage(options));
    } catch (const PickedFileRefused& refused) {
        _error = refused.message();
        _redraw();
        co_return;
    }
    // Leaving the picker without a choice changes nothing: the earlier picture, the reset and the
    // message stay.
    if (!picked)
        co_return;
    _take(picked->bytes, picked->fileName, picked->mimeType);
}

Json AllergenDialog::_body() const
{
    Json body = Json::object();
    body["name"] = json::str(_name->text().trimmed());
    const QString code = _code->text().trimmed();
    // A blank code goes as null and not as an empty text, and the key is there either way, so an
    // emptied field is still told to the server. The description below follows the same rule.
    body["code"] = code.isEmpty() ? Json() : Json(json::str(code));
    const QString description = _description->toPlainText().trimmed();
    body["description"] = description.isEmpty() ? Json() : Json(json::str(description));
    body["active"] = _active ? _active->isChecked() : true;
    // With neither a choice nor a reset the body says nothing about the picture.
    if (_chosen)
        body["image"] = json::str(*_chosen);
    if (_reset)
        body["reset_image"] = true;
    return body;
}

QCoro::Task<void> AllergenDialog::_save()
{
    // Tested after trimming and before _submit, so a name of spaces ends the press with nothing
    // sent. The message under the field is taken away at the next press that passes.
    if (_name->text().trimmed().isEmpty()) {
        _nameField->setErrorText(QStringLiteral("Le nom est obligatoire."));
        co_return;
    }
    _nameField->setErrorText(QString());
    co_await _submit(_body());
}

QCoro::Task<void> AllergenDialog::_delete()
{
    if (!_allergen)
        co_return;
    const QString title = QStringLiteral("Supprimer « ") + allergenOptText(*_allergen, "name") + QStringLiteral(" » ?");
    const bool confirmed = co_await guarded(this, catalogConfirmDelete(this, title, QStringLiteral("Il disparaît définitivement du référentiel."), true));
    if (!confirmed)
        co_return;
    // No body is what makes allergenWrite delete. This point is reached only after the
    // confirmation; a declined one has ended the press above.
    co_await _submit(std::nullopt);
}

// Tells what follows a write whose outcome is unknown. Repeating a deletion or an edit ends in the
// same state, but a repeated creation could add the allergen twice, so that case differs.
AfterUnknown AllergenDialog::_afterUnknown(bool saving) const
{
    if (!saving)
        return AfterUnknown::nothingToRead("deleting it again finds it gone");
    // A new allergen has no key to look it up by: the register behind reads
    // again and the save is not offered again.
    if (!_allergen)
        return AfterUnknown::reload(_readAgain);
    return AfterUnknown::nothingToRead("an edit sends the whole allergen: sending it again sets the same");
}

QCoro::Task<void> AllergenDialog::_submit(std::optional<Json> body)
{
    // The id comes from the record the dialog was opened with; none means a creation.
    const std::optional<qint64> id = _allergen ? std::optional<qint64>(catalogInteger(json::at(*_allergen, "id"))) : std::nullopt;
    // The step holds copies of the service, the id and the body, so it needs nothing from the
    // dialog while it runs.
    WriteStep<QCoro::Task<void>()> write = [service = _service, id, body](WriteHandle handle) {
        return allergenWrite(handle, service, id, body);
    };
    // The flag passed in is not used, because _redraw asks isDialogSaving itself.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty text is stored as none, so the error label is hidden
                                  // instead of standing there blank.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = _afterUnknown(body.has_value())};
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    // Closing with true makes _edit read the register again. After another outcome the form is not
    // closed here, so what was typed is kept.
    if (outcome == DialogSaveOutcome::saved)
        _close(true);
}
