#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <optional>

class LoadPane;

// One work site: its header and status change, its financial follow-up,
// its linked records and its linked e-mails.
class ChantierDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    ChantierDetailPage(QString chantierId, GestionService service, QWidget* parent = nullptr);

    const std::optional<Json>& chantier() const { return _chantier; }
    bool isLoading() const;

private:
    void _reload();
    QCoro::Task<void> _load();
    QCoro::Task<void> _changeStatus(WriteHandle write, QString current);
    void _showChantier();
    QWidget* _header(QWidget* parent);
    QWidget* _margins(QWidget* parent);
    QWidget* _documents(const QString& title, const QList<Json>& records, QWidget* parent);

    QString _chantierId;
    GestionService _service;
    std::optional<Json> _chantier;
    LoadPane* _pane;
};
