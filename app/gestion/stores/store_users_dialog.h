#pragma once

#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"
#include "gestion/stores/store_list_dialog.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class FocusRoute;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The users attached to a store, detached one by one, and a candidate to
// attach. One request at a time.
class StoreUsersDialog : public StoreListDialog {
    Q_OBJECT
public:
    StoreUsersDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent = nullptr);

    // The "users" and "candidates" answer; none until first loaded.
    const std::optional<Json>& answer() const { return _answer; }
    const std::optional<QString>& candidate() const { return _candidate; }

private:
    void _keep(Json answer);
    QCoro::Task<void> _attachCandidate(WriteHandle write);
    QCoro::Task<void> _detach(WriteHandle write, QString id);
    QCoro::Task<void> _readAgain() override;
    void _load() override;
    void _redraw() override;

    GestionService _service;
    QString _storeId;
    std::optional<Json> _answer;
    std::optional<QString> _candidate;
    QStringList _shownCandidates;

    QWidget* _attachRow;
    QComboBox* _candidates;
    QPushButton* _attach;
};

// Opens the users of store over context.
QCoro::Task<void> openStoreUsersDialog(QWidget* context, GestionService service, Json store);
