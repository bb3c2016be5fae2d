#pragma once

#include "stock/services/inventory_scan_session.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Keeps the barcode inventory in progress in one file of the application's
// data folder, so that a count survives a restart, a crash or a lost
// network. Saves are written by one worker in the order they were started,
// each one whole and atomically; loads and deletions wait behind them. No
// failure is ever reported: a save that fails leaves the previous file.
class InventoryScanStore {
public:
    // The folder that holds the file; none when the platform has none.
    using DirectoryProvider = std::function<std::optional<QString>()>;

    explicit InventoryScanStore(DirectoryProvider directory = _defaultDirectory);

    static std::optional<QString> _defaultDirectory();
    static constexpr const char* kFileName = "inventaire-scan-en-cours.json";
    std::optional<QString> filePath() const;

    // The session is copied now; the write may follow later.
    QCoro::Task<void> save(const InventoryScanSession& session) const;
    QCoro::Task<std::optional<InventoryScanSession>> load() const;
    QCoro::Task<void> clear() const;

    // The writing step itself, also used by a process that must not wait.
    static void writeNow(const QString& path, const Json& content);

private:
    DirectoryProvider _directory;
};
