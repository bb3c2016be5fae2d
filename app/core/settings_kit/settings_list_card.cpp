/*
 * Shows a list of JSON records in a card and keeps it in step with its loads. _items and _failure
 * hold the state: neither set means loading, else one of them holds the outcome, and _redraw
 * rebuilds the list area from them. _reload clears both, awaits the owner's load and stores what
 * came back, unless a newer call has raised _generation meanwhile. The first show, the retry
 * button, the rows' callback and a successful _add lead to _reload.
 */
#include "core/settings_kit/settings_list_card.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

void gestionSettingsRowHeight(QPushButton* row)
{
    // A style sheet, since the theme's min-height would override setMinimumHeight.
    row->setStyleSheet(QStringLiteral("QPushButton#%1 { min-height: 60px; padding: 0px 6px; }").arg(row->objectName()));
}

SettingsListCard::SettingsListCard(QString title, QString subtitle, Load load, ItemBuilder itemBuilder, OnAdd onAdd,
                                   QString addLabel, QString emptyText, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _subtitle(std::move(subtitle)),
      _load(std::move(load)),
      _itemBuilder(std::move(itemBuilder)),
      _onAdd(std::move(onAdd)),
      _addLabel(std::move(addLabel)),
      _emptyText(std::move(emptyText))
{
    setObjectName(QStringLiteral("settings-list-card"));
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    header->addWidget(settingsTitleLabel(_title, card), 1);
    if (_onAdd) {
        auto* add = new QPushButton(_addLabel, card);
        add->setObjectName(QStringLiteral("settings-list-add"));
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(add, &QPushButton::clicked, this, [this] { launch(this, _add()); });
        header->addWidget(add, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    if (!_subtitle.isEmpty()) {
        column->addSpacing(4);
        auto* line = new QLabel(_subtitle, card);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        column->addWidget(line);
    }
    column->addSpacing(10);
    _list = new QWidget(card);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    column->addWidget(_list);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SettingsSurface(card));
    // Neither items nor a failure are set yet, so the card starts with the progress bar, before a
    // load has begun.
    _redraw();
}

void SettingsListCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        _started = true;
        reload();
    }
}

void SettingsListCard::reload() { launch(this, _reload()); }

QCoro::Task<void> SettingsListCard::_reload()
{
    // Set here too, so that a reload asked for before the card is first shown is not followed by a
    // second one from showEvent.
    _started = true;
    // Each call keeps its own number. If a second reload starts while the first waits, the first
    // holds 1 and _generation is 2, so the first drops its outcome when it resumes.
    const quint64 generation = ++_generation;
    _items.reset();
    _failure.reset();
    _redraw();
    // The copy lives in the coroutine's frame. When the callable is a lambda that is itself a
    // coroutine, its captures have to outlive the suspension, and this copy keeps them.
    const Load load = _load;
    // The outcome stays in locals until the generation check, so an outdated load cannot touch
    // what the card shows.
    std::optional<QList<Json>> items;
    std::optional<QString> failure;
    try {
        if (!load)
            throw StateError(QStringLiteral("Aucune liste à charger."));
        items = co_await guarded(this, load());
    } catch (const Cancelled&) {
        // Handlers are tried in order: this one stands before the general one so that a cancelled
        // load is not shown as a failure.
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    // A later load took over: its outcome is the one shown.
    if (generation != _generation)
        co_return;
    _items = std::move(items);
    _failure = std::move(failure);
    _redraw();
}

QCoro::Task<void> SettingsListCard::_add()
{
    // Copied into the frame for the same reason as the load in _reload.
    const OnAdd onAdd = _onAdd;
    if (!onAdd)
        co_return;
    // A false answer leaves the list as it is, with no new load.
    const bool added = co_await guarded(this, onAdd(this));
    if (added)
        co_await _reload();
}

void SettingsListCard::_redraw()
{
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        // Deleting a layout item does not delete its widget. The widget goes later, from the event
        // loop, because the redraw may have been started by a click on a button inside it, such as
        // the retry button.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Tested before the items: after a failure _items is empty as well, and the next branch would
    // show the progress bar for good.
    if (_failure) {
        auto* error = new ErrorView(*_failure, [this] { reload(); }, _list);
        error->messageLabel()->setObjectName(QStringLiteral("settings-list-error"));
        error->retryButton()->setObjectName(QStringLiteral("settings-list-retry"));
        _listLayout->addWidget(error);
    } else if (!_items) {
        auto* holder = new QWidget(_list);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(12, 12, 12, 12);
        auto* spinner = new QProgressBar(holder);
        spinner->setObjectName(QStringLiteral("settings-list-loading"));
        // An equal minimum and maximum make the bar run without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(140, 4);
        line->addWidget(spinner, 0, Qt::AlignCenter);
        _listLayout->addWidget(holder);
    } else if (_items->isEmpty()) {
        auto* empty = new QLabel(_emptyText, _list);
        empty->setObjectName(QStringLiteral("settings-list-empty"));
        empty->setTextFormat(Qt::PlainText);
        empty->setWordWrap(true);
        _listLayout->addWidget(empty);
    } else {
        auto* rows = new QWidget(_list);
        rows->setObjectName(QStringLiteral("settings-list-rows"));
        auto* stack = new QVBoxLayout(rows);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        // A row may keep the callback longer than the card lives; it then does nothing.
        const QPointer<SettingsListCard> self(this);
        const std::function<void()> reloadCard = [self] {
            if (self)
                self->reload();
        };
        // A null row is skipped, so a builder can leave a record out.
        for (const Json& item : *_items)
            if (QWidget* row = _itemBuilder ? _itemBuilder(this, item, reloadCard) : nullptr)
                stack->addWidget(row);
        _listLayout->addWidget(rows);
    }
}
