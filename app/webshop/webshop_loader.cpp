/*
 * Runs a webshop tab's load and puts the widget built from its answer into a LoadPane. The first
 * showing, the refresh action and the retry button all lead to _reload, which calls the stored
 * load function anew and builds content when a value comes back. Loading state, error and content
 * live in the pane; the loader itself remembers whether a load was started.
 */
#include "webshop/webshop_loader.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/load_pane.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

WebshopLoader::WebshopLoader(QString identity, Load load, Build build, QWidget* parent)
    : QWidget(parent), _identity(std::move(identity)), _load(std::move(load)), _build(std::move(build))
{
    setObjectName(QStringLiteral("webshop-loader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _pane = new LoadPane(loadPaneProgress("webshop-loader-progress"), [this] { launch(this, _reload()); }, this);
    _pane->setErrorKey(QStringLiteral("webshop-loader-error"), QStringLiteral("webshop-loader-retry"),
                       QStringLiteral("webshop-loader-message"));
    column->addWidget(_pane);

    // The desktop form of pull-to-refresh.
    _refresh = new QAction(QStringLiteral("Actualiser"), this);
    _refresh->setObjectName(QStringLiteral("webshop-loader-refresh"));
    TiskrelTheme::keepFresh(this, [this] {
        _refresh->setIcon(materialIcon(QStringLiteral("refresh"), 18, TiskrelTheme::colors(this).primary));
    });
    _refresh->setShortcut(QKeySequence::Refresh);
    // The shortcut answers while the focus is in this loader or its children, so loaders in one
    // window do not compete for the key.
    _refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(_refresh, &QAction::triggered, this, [this] { launch(this, _reload()); });
    // The shortcut needs the action on a widget to work, and the context menu policy below lists
    // the same action on a right click.
    addAction(_refresh);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void WebshopLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event at each return to its tab; the flag keeps those from loading
    // again.
    if (!_started) {
        _started = true;
        launch(this, _reload());
    }
}

QCoro::Task<void> WebshopLoader::_reload()
{
    // Set here too, so that a reload asked for before the first showing is not followed by a
    // second load from showEvent.
    _started = true;
    const std::optional<Json> value = co_await _pane->load(_load());
    // Without a value the builder is not run, and the pane keeps the state that its own load left.
    if (value)
        _pane->showContent(_build(*value, this));
}

bool WebshopLoader::isLoading() const { return _pane->isLoading(); }

std::optional<QString> WebshopLoader::error() const { return _pane->error(); }

QWidget* WebshopLoader::content() const { return _pane->content(); }

QWidget* webshopScrollingList(const QList<QWidget*>& rows, const QString& emptyText, const char* key, int spacing)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(spacing);
    if (rows.isEmpty()) {
        QLabel* empty = plainLabel(emptyText, inner, "webshop-empty");
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge));
        TiskrelTheme::setTextRole(empty, QStringLiteral("secondary"));
        column->addSpacing(48);
        column->addWidget(empty);
    }
    for (QWidget* row : rows)
        column->addWidget(row);
    // The stretch takes up spare height, so a few rows stay at the top instead of spreading out.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QString::fromLatin1(key));
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width; with the horizontal bar off, rows have to fit
    // that width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    return scroll;
}
