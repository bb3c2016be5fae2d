#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class FocusRoute;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// One page of entries for a search text: {"data": [...], "meta": {"current_page", "last_page"}}.
// Must not be a capturing coroutine lambda: call a function that returns the task.
using WorkspacePickLoader = std::function<QCoro::Task<Json>(QString search, int page)>;
using WorkspacePickLabel = std::function<QString(const Json& entry)>;

// "Associer à un chantier": a searchable, paged list of work sites; "Aucun"
// stands for no work site.
class WorkspacePickDialog : public QWidget {
    Q_OBJECT
public:
    WorkspacePickDialog(FocusRoute* route, WorkspacePickLabel label, WorkspacePickLoader loader, QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    const QList<Json>& entries() const { return _entries; }
    int currentPage() const { return _page; }
    int lastPage() const { return _lastPage; }
    bool isLoading() const { return _loading; }

    // The first page for the search text, or the next one with `more`.
    QCoro::Task<void> load(bool more = false);

private:
    void _redraw();

    FocusRoute* _route;
    WorkspacePickLabel _label;
    WorkspacePickLoader _loader;
    QList<Json> _entries;
    int _page = 1;
    int _lastPage = 1;
    bool _loading = false;
    std::optional<QString> _error;

    QLineEdit* _search;
    QPushButton* _searchButton;
    QProgressBar* _bar;
    QLabel* _errorLabel;
    QVBoxLayout* _rows;
    QPushButton* _cancel;
};

// The chosen entry; {"id": ""} for "Aucun"; none when closed without a choice.
QCoro::Task<std::optional<Json>> workspacePick(QWidget* context, WorkspacePickLabel label, WorkspacePickLoader loader);
