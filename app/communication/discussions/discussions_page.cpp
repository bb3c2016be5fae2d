#include "communication/discussions/discussions_page.h"

#include "communication/discussions/discussion_avatar.h"
#include "communication/discussions/discussion_format.h"
#include "communication/discussions/discussion_thread_elements.h"
#include "communication/discussions/discussion_thread_page.h"
#include "core/ui/content_slot.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/paged_list.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* listTag(const QString& text, TiskrelColorPick colour)
{
    auto* tag = new QLabel(text);
    tag->setObjectName(QStringLiteral("discussion-list-tag"));
    tag->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::DemiBold);
    font.setPointSizeF(11.5);
    tag->setFont(font);
    TiskrelTheme::keepFresh(tag, [tag, colour] {
        QColor ink = colour(TiskrelTheme::colors(tag));
        QColor ground = ink;
        ground.setAlphaF(0.10);
        tag->setStyleSheet(QStringLiteral("QLabel{color:%1;background:rgba(%2,%3,%4,0.10);border-radius:9px;padding:1px 8px;}")
                               .arg(ink.name())
                               .arg(ground.red())
                               .arg(ground.green())
                               .arg(ground.blue()));
    });
    return tag;
}

QWidget* noSelection()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("discussions-no-selection"));
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    auto* disc = new QLabel;
    disc->setFixedSize(64, 64);
    TiskrelTheme::keepFresh(disc, [disc] {
        const QColor primary = TiskrelTheme::colors(disc).primary;
        disc->setStyleSheet(QStringLiteral("QLabel{background:rgba(%1,%2,%3,0.10);border-radius:32px;}")
                                .arg(primary.red())
                                .arg(primary.green())
                                .arg(primary.blue()));
        disc->setPixmap(materialPixmap(QStringLiteral("forum"), 30, primary, disc->devicePixelRatioF()));
    });
    disc->setAlignment(Qt::AlignCenter);
    column->addWidget(disc, 0, Qt::AlignHCenter);
    QLabel* text = plainLabel(QStringLiteral("Choisissez une discussion"), nullptr, "discussions-no-selection-text");
    text->setAlignment(Qt::AlignCenter);
    text->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(text);
    column->addStretch(1);
    return holder;
}

} // namespace

// --- one row ---

DiscussionTile::Look DiscussionTile::describe(const Json& d, bool locallyRead)
{
    Look look;
    // Names and texts others wrote, without the bidirectional controls that
    // would reorder what is drawn after them.
    look.title = plain_text::withoutBidiControls(json::text(d, "title", QStringLiteral("Discussion")));
    const Json& count = json::at(d, "unread_count");
    look.unread = (locallyRead || !count.is_number()) ? 0 : json::intOf(count).value_or(0);
    look.status = json::text(d, "status", QStringLiteral("open"));
    const Json latest = json::objectAt(d, "latest_message");
    const Json& subject = json::at(d, "subject");
    look.subject = subject.is_object() ? plain_text::withoutBidiControls(json::text(subject, "label")) : QString();
    Json at = json::at(latest, "at");
    if (at.is_null())
        at = json::at(d, "last_message_at");
    if (at.is_null())
        at = json::at(d, "created_at");
    look.when = discussionListWhen(at);
    if (latest.empty()) {
        look.preview = QStringLiteral("Aucun message");
    } else {
        look.preview = (json::isTrue(latest, "internal_note") ? QStringLiteral("🔒 ") : QString())
                       + plain_text::withoutBidiControls(json::text(latest, "author_name")) + QStringLiteral(" : ")
                       + plain_text::withoutBidiControls(json::text(latest, "excerpt"));
    }
    look.readOnly = json::at(d, "participant") == Json(false);
    if (!look.subject.isEmpty())
        look.tags << look.subject;
    if (look.status != u"open")
        look.tags << discussionStatusLabel(look.status);
    return look;
}

DiscussionTile::DiscussionTile(const Json& d, std::function<void()> onTap, bool locallyRead, bool selected, QWidget* parent)
    : CommunicationTile(
          std::move(onTap), selected,
          [this] {
              QColor tint = TiskrelTheme::colors(this).primary;
              tint.setAlphaF(0.12);
              return tint;
          },
          QMargins(), parent),
      _id(json::textOf(json::at(d, "id"))), _look(describe(d, locallyRead))
{
    setObjectName(QStringLiteral("discussion-tile-") + _id);
    const bool unread = _look.unread >= 1;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new DiscussionAvatar(_id.isEmpty() ? _look.title : _id, _look.title, 20), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* title = new TiskrelElidedLabel(_look.title);
    title->setObjectName(QStringLiteral("discussion-tile-title"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, unread ? 800 : 600));
    first->addWidget(title, 1);
    QLabel* when = plainLabel(_look.when, nullptr, "discussion-tile-when");
    when->setWordWrap(false);
    QFont whenFont = TiskrelTheme::font(TiskrelTextStyle::labelSmall, unread ? 700 : QFont::Normal);
    whenFont.setPointSizeF(11.5);
    when->setFont(whenFont);
    TiskrelTheme::setTextRole(when, unread ? QStringLiteral("primary") : QStringLiteral("secondary"));
    first->addWidget(when);
    texts->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    auto* preview = new TiskrelElidedLabel(_look.preview);
    preview->setObjectName(QStringLiteral("discussion-tile-preview"));
    QFont previewFont = TiskrelTheme::font(TiskrelTextStyle::bodyMedium);
    previewFont.setPointSizeF(13);
    preview->setFont(previewFont);
    TiskrelTheme::setTextRole(preview, QStringLiteral("secondary"));
    // "lecture" follows the preview's text, not the tile's right edge.
    second->addWidget(preview);
    if (_look.readOnly) {
        QLabel* reading = plainLabel(QStringLiteral("lecture"), nullptr, "discussion-tile-readonly");
        reading->setWordWrap(false);
        QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall);
        font.setPointSizeF(11);
        reading->setFont(font);
        TiskrelTheme::setTextRole(reading, QStringLiteral("secondary"));
        second->addWidget(reading);
    }
    second->addStretch(1);
    if (unread) {
        auto* pill = new QLabel(QString::number(_look.unread));
        pill->setObjectName(QStringLiteral("discussion-tile-unread"));
        pill->setTextFormat(Qt::PlainText);
        QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, 800);
        font.setPointSizeF(11);
        pill->setFont(font);
        pill->setAlignment(Qt::AlignCenter);
        pill->setMinimumWidth(20);
        TiskrelTheme::keepFresh(pill, [pill] {
            const TiskrelColors& c = TiskrelTheme::colors(pill);
            pill->setStyleSheet(
                QStringLiteral("QLabel{background:%1;color:%2;border-radius:10px;padding:1px 6px;}").arg(c.primary.name(), c.onPrimary.name()));
        });
        second->addWidget(pill);
    }
    texts->addLayout(second);

    if (!_look.tags.isEmpty()) {
        auto* third = new QHBoxLayout;
        third->setSpacing(6);
        if (!_look.subject.isEmpty())
            third->addWidget(listTag(_look.subject, [](const TiskrelColors& c) { return c.primary; }));
        if (_look.status != u"open")
            third->addWidget(listTag(discussionStatusLabel(_look.status), [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
        third->addStretch(1);
        texts->addLayout(third);
    }
    row->addLayout(texts, 1);
}

// --- the page ---

DiscussionsPage::DiscussionsPage(QWidget* parent) : DiscussionsPage(DiscussionsService(), std::nullopt, parent) {}

DiscussionsPage::DiscussionsPage(DiscussionsService service, std::optional<AccessService> access, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Discussions"), nullptr, parent), _service(std::move(service)), _access(std::move(access))
{
    setObjectName(QStringLiteral("discussions-page"));
    _windowWatch = new CommunicationWindowWatch(this, [this] { _applyWidth(); });
    setEyebrow(QStringLiteral("Communication"));
    setIcon(QStringLiteral("forum"));

    _searchTimer.setSingleShot(true);
    connect(&_searchTimer, &QTimer::timeout, this, [this] { _reload(); });

    auto* split = new QWidget;
    split->setObjectName(QStringLiteral("discussions"));
    auto* row = new QHBoxLayout(split);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _column = new QWidget;
    _column->setObjectName(QStringLiteral("discussions-column"));
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(12, 4, 12, 12);
    _columnLayout->setSpacing(10);

    _searchField = new QLineEdit;
    _searchField->setObjectName(QStringLiteral("discussions-search"));
    _searchField->setPlaceholderText(QStringLiteral("Rechercher"));
    _searchField->setAccessibleName(QStringLiteral("Rechercher"));
    QAction* lens = _searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_searchField, [this, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(_searchField).onSurfaceVariant));
    });
    connect(_searchField, &QLineEdit::textEdited, this, [this] { _onSearch(); });
    connect(_searchField, &QLineEdit::returnPressed, this, [this] {
        _searchTimer.stop();
        _reload();
    });
    _columnLayout->addWidget(_searchField);

    auto* filters = new QWidget;
    filters->setObjectName(QStringLiteral("discussions-filters"));
    // The chips and the status wrap onto a second line in the narrow column.
    auto* filterRow = new TiskrelFlowLayout(filters, 6, 6);
    filterRow->setContentsMargins(0, 0, 0, 0);
    _unreadChip = new TiskrelChoiceChip(QStringLiteral("Non lues"));
    _unreadChip->setObjectName(QStringLiteral("discussions-unread"));
    connect(_unreadChip, &TiskrelChoiceChip::chosen, this, [this] {
        _unread = !_unread;
        _drawChips();
        _reload();
    });
    _mentionsChip = new TiskrelChoiceChip(QStringLiteral("@ Mentions"));
    _mentionsChip->setObjectName(QStringLiteral("discussions-mentions"));
    connect(_mentionsChip, &TiskrelChoiceChip::chosen, this, [this] {
        _mentions = !_mentions;
        _drawChips();
        _reload();
    });
    _mineChip = new TiskrelChoiceChip(QStringLiteral("Mes fils"));
    _mineChip->setObjectName(QStringLiteral("discussions-mine"));
    connect(_mineChip, &TiskrelChoiceChip::chosen, this, [this] {
        _mine = !_mine;
        _drawChips();
        _reload();
    });
    _statusChooser = new QComboBox;
    _statusChooser->setObjectName(QStringLiteral("discussions-status"));
    _statusChooser->setAccessibleName(QStringLiteral("Statut"));
    for (const auto& [value, label] : statuses())
        _statusChooser->addItem(label, value);
    connect(_statusChooser, &QComboBox::activated, this, [this](int index) {
        const QString value = _statusChooser->itemData(index).toString();
        _status = value.isEmpty() ? QStringLiteral("open") : value;
        _reload();
    });
    filterRow->addWidget(_unreadChip);
    filterRow->addWidget(_mentionsChip);
    filterRow->addWidget(_mineChip);
    filterRow->addWidget(_statusChooser);
    _columnLayout->addWidget(filters);
    row->addWidget(_column);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    _divider = divider;
    row->addWidget(_divider);
    _pane = new QWidget;
    _pane->setObjectName(QStringLiteral("discussions-pane"));
    _paneLayout = new QVBoxLayout(_pane);
    _paneLayout->setContentsMargins(0, 0, 0, 0);
    // The discussion shown beside the list is only ever replaced by asking it.
    _paneSlot = new TiskrelContentSlot;
    _paneSlot->setObjectName(QStringLiteral("discussions-pane-slot"));
    _paneLayout->addWidget(_paneSlot);
    row->addWidget(_pane, 1);
    setBody(split);

    // The floating button stands over the list's column, clear of an open thread's composer.
    _fab = new QPushButton(_column);
    _fab->setObjectName(QStringLiteral("discussions-new"));
    _fab->setToolTip(QStringLiteral("Nouvelle discussion"));
    _fab->setAccessibleName(QStringLiteral("Nouvelle discussion"));
    _fab->setFixedSize(56, 56);
    TiskrelTheme::setVariant(_fab, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_fab, QStringLiteral("add"), 26, [](const TiskrelColors& c) { return c.onPrimary; });
    onPressRun(_fab, this, [this] { return _create(); }, {.unknown = AfterUnknown::opensItsOwnSave()});
    _column->installEventFilter(this);

    connect(&DiscussionsService::changes(), &DiscussionsChanges::changed, this, [this] { _reload(); });
    _drawChips();
    _drawList();
    launch(this, _loadBadges());
}

DiscussionsPage::~DiscussionsPage()
{
    _closed = true;
    _searchTimer.stop();
}

const QList<QPair<QString, QString>>& DiscussionsPage::statuses()
{
    static const QList<QPair<QString, QString>> list{{QStringLiteral("open"), QStringLiteral("Ouvertes")},
                                                     {QStringLiteral("closed"), QStringLiteral("Closes")},
                                                     {QStringLiteral("archived"), QStringLiteral("Archivées")},
                                                     {QStringLiteral("all"), QStringLiteral("Toutes")}};
    return list;
}

QString DiscussionsPage::chipText(const QString& label, const Json& counter)
{
    const qint64 count = counter.is_number() ? json::intOf(counter).value_or(0) : 0;
    return count >= 1 ? label + QStringLiteral(" · ") + QString::number(count) : label;
}

QString DiscussionsPage::totalText(qint64 total)
{
    return QString::number(total) + QStringLiteral(" discussion") + (total >= 2 ? QStringLiteral("s") : QString());
}

bool DiscussionsPage::_isWide() const { return window()->width() >= DiscussionThreadPage::kSplitWidth; }

void DiscussionsPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    // The split follows the window's width, not the page's.
    _windowWatch->follow();
    _applyWidth();
}

bool DiscussionsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _column && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        _fab->move(_column->width() - _fab->width() - 16, _column->height() - _fab->height() - 16);
        _fab->raise();
    }
    return TiskrelScreenScaffold::eventFilter(watched, event);
}

void DiscussionsPage::_applyWidth()
{
    const bool wide = _isWide();
    const bool changed = wide != _wide || !_widthApplied;
    _wide = wide;
    _widthApplied = true;
    if (_wide) {
        _column->setFixedWidth(340);
    } else {
        _column->setMinimumWidth(0);
        _column->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _divider->setVisible(_wide);
    _pane->setVisible(_wide);
    if (!changed)
        return;
    // The selection stays: it shows again once the window is wide again.
    _drawPane();
    _refreshTiles();
}

void DiscussionsPage::_onSearch()
{
    _searchTimer.stop();
    _searchTimer.start(kDiscussionSearchDelay.value());
}

void DiscussionsPage::_drawChips()
{
    _unreadChip->setText(chipText(QStringLiteral("Non lues"), json::at(_badges, "unread_total")));
    _mentionsChip->setText(chipText(QStringLiteral("@ Mentions"), json::at(_badges, "mention_total")));
    _unreadChip->setSelected(_unread);
    _mentionsChip->setSelected(_mentions);
    _mineChip->setSelected(_mine);
    _statusChooser->setCurrentIndex(std::max(0, _statusChooser->findData(_status)));
}

void DiscussionsPage::_reload()
{
    if (_closed)
        return;
    ++_generation;
    _locallyRead.clear();
    _drawList();
    launch(this, _loadBadges());
}

QCoro::Task<void> DiscussionsPage::_loadBadges()
{
    const DiscussionsService service = _service;
    Json answer;
    try {
        answer = co_await guarded(this, service.badges());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        co_return; // the chips keep their numbers
    }
    if (_closed)
        co_return;
    if (!json::has(answer, "data"))
        _badges = answer;
    else if (json::at(answer, "data").is_object())
        _badges = json::at(answer, "data");
    else
        co_return;
    _drawChips();
}

QCoro::Task<PagedResult> DiscussionsPage::_loadPage(int page, QString search, QString status, bool mine, bool unread, bool mentions)
{
    const DiscussionsService service = _service;
    const Json answer = co_await service.discussions(search, status, mine, unread, mentions, page);
    co_return PagedResult::fromResponse(answer);
}

void DiscussionsPage::_drawList()
{
    if (_list) {
        _columnLayout->removeWidget(_list);
        _list->hide();
        _list->deleteLater();
    }
    // The search text is read for each page the list asks for.
    _list = new PagedList(
        [this](int page) {
            return _loadPage(page, _searchField->text(), _status, _mine, _unread, _mentions);
        },
        [this](const Json& row, QWidget* parent) -> QWidget* {
            const Json discussion = row;
            const QString id = json::textOf(json::at(row, "id"));
            return new DiscussionTile(row, [this, discussion] { _open(discussion); }, _locallyRead.contains(id),
                                      _isWide() && _selection && _selection->id == id, parent);
        },
        QStringLiteral("Aucune discussion"), &DiscussionsPage::totalText, 10);
    _list->setObjectName(QStringLiteral("discussions-") + QString::number(_generation));
    _list->setProperty("generation", _generation);
    _columnLayout->addWidget(_list, 1);
    _fab->raise();
}

void DiscussionsPage::_refreshTiles()
{
    if (!_list || _list->model()->rowCount() == 0)
        return;
    const int offset = _list->view()->scrollOffset();
    _list->model()->replace(_list->model()->items());
    _list->view()->scrollToOffset(offset);
}

void DiscussionsPage::_drawPane()
{
    // Narrow, the pane is hidden and keeps what it shows, a reply being
    // typed included, for when the window is wide again.
    if (!_wide && _thread)
        return;
    const bool keep = _wide && (_selection ? _thread && _thread->discussionId() == _selection->id : _empty != nullptr);
    if (keep || (!_wide && !_empty))
        return;
    QPointer<DiscussionsPage> self(this);
    _paneSlot->replace([self] { return self->_paneContent(); });
}

QWidget* DiscussionsPage::_paneContent()
{
    _thread = nullptr;
    _empty = nullptr;
    if (!_wide)
        return nullptr;
    if (!_selection) {
        _empty = noSelection();
        return _empty;
    }
    _thread = new DiscussionThreadPage({.discussionId = _selection->id,
                                        .title = _selection->title,
                                        .service = _service,
                                        .embedded = true,
                                        .onChanged = [this] { _reload(); },
                                        .onDeleted =
                                            [this] {
                                                _selection.reset();
                                                _drawPane();
                                                _reload();
                                            },
                                        .access = _access});
    return _thread;
}

void DiscussionsPage::_open(const Json& discussion)
{
    const QString id = json::textOf(json::at(discussion, "id"));
    const QString title = DiscussionTile::describe(discussion, true).title;
    if (!_isWide()) {
        launch(this, _openNarrow(id, title));
        return;
    }
    QPointer<DiscussionsPage> self(this);
    if (_thread && _thread->discussionId() == id) {
        _selection = _Selected{id, title};
        _locallyRead.insert(id);
        _refreshTiles();
        return;
    }
    // Another discussion replaces the one shown: the pane asks it first
    // (its reply, its files), and the choice is made only then.
    _paneSlot->replace(
        [self, id, title]() -> QWidget* {
            self->_selection = _Selected{id, title};
            self->_locallyRead.insert(id);
            return self->_paneContent();
        },
        [self] {
            if (self)
                self->_refreshTiles();
        });
}

QCoro::Task<void> DiscussionsPage::_openNarrow(QString id, QString title)
{
    auto* page = new DiscussionThreadPage({.discussionId = id, .title = title, .service = _service, .embedded = false, .onChanged = {}, .onDeleted = {}, .access = _access});
    (void)co_await guarded(this, pushPageForResult(this, page));
    _reload();
}

QCoro::Task<DiscussionPeople> DiscussionsPage::_pickParticipants(DiscussionPeople people)
{
    co_return co_await DiscussionParticipantPicker::pick(this, _service, std::move(people));
}

QCoro::Task<std::optional<Json>> DiscussionsPage::_pickSubject(QString type)
{
    co_return co_await DiscussionSubjectPicker::pick(this, _service, std::move(type));
}

QCoro::Task<void> DiscussionsPage::_create()
{
    DiscussionCreateDialog::PickPeople people = [this](DiscussionPeople chosen) { return _pickParticipants(std::move(chosen)); };
    DiscussionCreateDialog::PickSubject subject = [this](QString type) { return _pickSubject(std::move(type)); };
    const std::optional<DiscussionCreated> created =
        co_await guarded(this, DiscussionCreateDialog::open(this, _service, std::move(people), std::move(subject)));
    if (!created || created->id.isEmpty() || _closed)
        co_return;
    _reload();
    Json discussion = Json::object();
    discussion["id"] = json::str(created->id);
    discussion["title"] = json::str(created->title);
    _open(discussion);
}
