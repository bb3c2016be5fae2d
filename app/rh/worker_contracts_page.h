#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/services/rh_service.h"

#include <QPointer>

#include <optional>

class QLabel;
class QMenu;
class RhLoadArea;

// "Dossier travailleur": the worker's identity and working data, the way to
// every other page about the worker, the photo, and the contracts with
// their amendments (create, amend, download, archive, cancel). Every text
// about the worker comes from the record it was opened with.
class WorkerContractsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WorkerContractsPage(Json worker, RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    QString workerId() const;

    // The "Vue d’ensemble" lines.
    static QStringList overviewLines(const Json& worker);
    static QString contractTitle(const Json& contract);
    static QString contractSubtitle(const Json& contract);
    // The trimmed first name's first letter, or "?".
    static QString initialOf(const Json& worker);
    // The page the button card's button at index opens.
    static QString buttonPage(int index);
    // The menu's entries for that contract, in order.
    static QStringList menuEntries(const Json& contract);

    // Builds the contract's menu as it stands now and opens it.
    QMenu* _openMenu(const Json& contract, const QPoint& at);
    QCoro::Task<void> addContract(std::optional<Json> base = std::nullopt);
    QCoro::Task<void> downloadContract(Json record);
    QCoro::Task<void> changePhoto(WriteHandle write);
    // The avatar shown now: a photo is shown when it has a pixmap.
    QLabel* avatar() const { return _avatar; }

private:
    enum class Outcome { done, dismissed, failed };
    QWidget* _content(const QList<Json>& contracts);
    QWidget* _contractCard(const Json& contract, int index);
    QCoro::Task<Outcome> _addContract(std::optional<Json> base);
    QCoro::Task<Outcome> _download(Json record);
    QCoro::Task<void> _menuAction(QString entry, Json contract);
    QCoro::Task<void> _menuWrite(WriteHandle write, QString entry, Json contract);
    QCoro::Task<void> _loadPhoto();
    void _drawAvatar();
    void _open(const QString& pageClass);

    Json _worker;
    RhService _service;
    RhLoadArea* _area;
    QPointer<QLabel> _avatar;
    std::optional<QByteArray> _photo;
    bool _photoAsked = false;
    int _photoNumber = 0;
};
