#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LoadPane;
class QAction;

// The load pane of the webshop tabs: progress while its load runs, the
// error view ("Réessayer") with the failure's text, or the builder's content
// for the value. Its first showing starts the load; F5 (the desktop's
// pull-down) and "Réessayer" load again. The owner replaces a pane by a new
// one (a new identity) when what it loads changes: the dropped pane's
// answer is never shown.
class WebshopLoader : public QWidget {
    Q_OBJECT
public:
    // load must not be a capturing coroutine lambda: let it call a function
    // that takes what it needs by value and returns that task.
    using Load = std::function<QCoro::Task<Json>()>;
    using Build = std::function<QWidget*(const Json& value, WebshopLoader* loader)>;

    WebshopLoader(QString identity, Load load, Build build, QWidget* parent = nullptr);

    const QString& identity() const { return _identity; }
    // Loads again (the progress shows again); completes once that load has
    // ended, whether it succeeded or failed, or was replaced by a newer one.
    QCoro::Task<void> _reload();

    bool isLoading() const;
    std::optional<QString> error() const;
    QWidget* content() const;
    LoadPane* pane() const { return _pane; }
    QAction* refreshAction() const { return _refresh; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString _identity;
    Load _load;
    Build _build;
    LoadPane* _pane;
    QAction* _refresh;
    bool _started = false;
};

// A scrolling list of rows (or the centred text when there are none), the
// content webshop panes show.
QWidget* webshopScrollingList(const QList<QWidget*>& rows, const QString& emptyText, const char* key, int spacing = 10);
