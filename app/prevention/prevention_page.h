#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class TiskrelChoiceChip;
class TiskrelSectionTabs;

// A searchable list with filter chips over the server's pages: the search
// applies when the field is submitted, a chip when it is tapped; either
// change starts a new list from page 1 (the list's identity is the applied
// search, "|" and the filter).
class PreventionFilteredList : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<PagedResult>(int page, QString search, QString filter)>;
    using RowBuilder = std::function<QWidget*(const Json& record, QWidget* parent)>;
    using TotalLabel = std::function<QString(qint64 total)>;

    // filters: code and label, in order ("Tous", code "", comes first on its own).
    PreventionFilteredList(QList<QPair<QString, QString>> filters, Loader loader, RowBuilder rowBuilder, QString emptyText,
                           TotalLabel totalLabel, QWidget* parent = nullptr);

    QString appliedSearch() const { return _applied; }
    QString filter() const { return _filter; }
    QString listIdentity() const { return _applied + QLatin1Char('|') + _filter; }
    PagedList* list() const { return _list; }
    QLineEdit* searchField() const { return _search; }

    void _submit();
    void _clear();
    void _choose(const QString& code);

private:
    QCoro::Task<PagedResult> _load(int page);
    void _newList();
    void _redrawChips();

    Loader _loader;
    RowBuilder _rowBuilder;
    QString _emptyText;
    TotalLabel _totalLabel;
    QString _applied;
    QString _filter;
    QString _listIdentity;

    QLineEdit* _search;
    QAction* _clearAction;
    QList<QPair<QString, TiskrelChoiceChip*>> _chips;
    QVBoxLayout* _column;
    QPointer<PagedList> _list;
};

// The prevention module: six tabs (dashboard, analyses, LMRA, incidents,
// resources, settings) and the buttons that start the safety flows. One
// safety client serves every tab and every page the module opens.
class PreventionPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    static constexpr int kTabs = 6;

    // initialTab is clamped to 0..5.
    explicit PreventionPage(int initialTab = 0, QWidget* parent = nullptr);
    ~PreventionPage() override;

    int selectedTab() const { return _selected; }
    int generation() const { return _generation; }
    // The built content of a tab, null while its slot is empty.
    QWidget* content(int index) const;
    // "safety-analyses-" + generation...; empty for the settings tab.
    QString identityOf(int index) const;
    // The module's client, made on first need.
    std::shared_ptr<SafetyService> service();

    void _selectPage(int index);
    void _refresh();
    // Shows page over the module; a non-null result refreshes it.
    QCoro::Task<void> _open(QWidget* page);
    // A record's detail page; the module refreshes when it closes, whatever its result.
    QCoro::Task<void> _openDetail(QString pageClass, QString id);

    // The count, a blank, then singular below 2, else plural.
    static QString _plural(qint64 count, const QString& singular, const QString& plural);

private:
    QWidget* _build(int index);
    void _show(int index);
    void _updateActions();
    void _startFlow(const QString& pageClass, const QString& title);

    std::shared_ptr<SafetyService> _service;
    int _selected;
    int _generation = 0;
    std::array<QPointer<QWidget>, kTabs> _contents{};

    TiskrelSectionTabs* _tabs;
    QStackedWidget* _stack;
    std::array<QWidget*, kTabs> _slots{};
};

// The rows' texts, as the lists show them.
namespace prevention {
QString analysisLine(const Json& analysis);
QString lmraLine(const Json& lmra);
QString incidentLine(const Json& incident);
// The badge of an analysis or an LMRA: ("Valide", "valid") or ("Expirée", "expired").
QPair<QString, QString> validityBadge(const Json& record);
// The badge of an incident: its decision's label and tone, else ("En attente", "neutral").
QPair<QString, QString> decisionBadge(const Json& incident);
// The tone of an incident's leading icon: its decision, else "pending".
QString incidentIconTone(const Json& incident);
} // namespace prevention
