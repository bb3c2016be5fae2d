#pragma once

#include "gestion/services/gestion_service.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QPushButton;
class QVBoxLayout;
class ProductSegments;

// The journal of damaged goods: its totals and lines, filtered by origin,
// exported as the backend's CSV, and the declaration of a damaged product
// for users the backend allows to manage it.
class DamagedGoods : public QWidget {
    Q_OBJECT
public:
    explicit DamagedGoods(GestionService gestion, QWidget* parent = nullptr);

    const QString& origin() const { return _origin; }
    bool canManage() const { return _canManage; }
    bool isExporting() const { return _exporting; }
    bool isLoading() const { return _loading; }
    QAction* refreshAction() const { return _refresh; }

    static QString originLabel(const Json& origin);
    static QString lineDetails(const Json& line);
    // "journal-abimes-" and today's local date.
    static QString exportName();

    void _setOrigin(const QString& origin);
    void _reload();
    QCoro::Task<void> _export();
    QCoro::Task<void> _declare();

private:
    QCoro::Task<void> _load(int number);
    void _show(QWidget* content);
    void _redrawActions();
    QWidget* _journal(const Json& answer);

    GestionService _gestion;
    QString _origin;
    bool _exporting = false;
    bool _canManage = false;
    bool _loading = false;
    int _loads = 0;

    ProductSegments* _segments;
    QPushButton* _add;
    QPushButton* _exportButton;
    QAction* _refresh;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
};
