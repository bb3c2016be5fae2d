#pragma once

#include "banque/services/banque_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"

#include <QList>
#include <QSet>

#include <optional>

class LoadPane;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The bank page: the movements to reconcile with the backend's proposals
// (confirmed or ignored here), the imported statements and every movement,
// on three tabs. Every successful action reloads the three lists.
class BanquePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // initialTab: 0 to process, 1 statements, 2 movements; clamped.
    explicit BanquePage(int initialTab = 0, BanqueService service = BanqueService(), QWidget* parent = nullptr);

    int tab() const { return _tab; }
    bool isLoading() const;
    // What the error view tells of the last load's failure.
    const std::optional<QString>& failure() const;
    // The name of a movement's press (its actions are one, held together).
    static QString movementAction(qint64 id);
    QList<Json> credits() const { return _credits(); }
    QList<Json> debits() const { return _debits(); }
    const QList<Json>& statementRows() const { return _statements; }
    const QList<Json>& movementRows() const { return _movements; }

    // Euros to text through the kit's formatter, to two decimals (ties away
    // from zero): 1234.5 is "1 234,50 €".
    static QString _euro(double amount);
    // The copies of a list's elements that are objects.
    static QList<Json> _rows(const Json& value);

private:
    QCoro::Task<void> _load();
    void _reload();
    void _redraw();
    void _selectTab(int tab);
    void _paintSegmentIcons();
    QWidget* _processList();
    QWidget* _creditCard(const Json& movement);
    QWidget* _debitCard(const Json& movement);
    QWidget* _card(const Json& movement, const QString& proposalText, QPushButton* proposalButton);
    QWidget* _headline(const Json& movement);
    QWidget* _movementList();
    QWidget* _statementList();
    QCoro::Task<void> _match(WriteHandle write, Json movement);
    QCoro::Task<void> _matchDebit(WriteHandle write, Json movement);
    QCoro::Task<bool> _confirm(QString question);
    QCoro::Task<void> _ignore(WriteHandle write, qint64 id);
    // After a movement's write: the lists read again, then "Mouvement traité.".
    QCoro::Task<void> _treated();
    QList<Json> _credits() const;
    QList<Json> _debits() const;

    BanqueService _service;
    int _tab;
    Json _toProcess = Json::object();
    QList<Json> _statements;
    QList<Json> _movements;


    QList<QPushButton*> _segments;
    QVBoxLayout* _column;
    // Parallel actions each reload: only the latest load speaks.
    LoadPane* _pane;
};
