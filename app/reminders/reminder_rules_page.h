#pragma once

#include "core/reminders/reminder_service.h"
#include "core/ui/screen_scaffold.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QStackedWidget;
class QVBoxLayout;
class TiskrelSectionTabs;

// The signed-in user's reminder rules in two tabs, automatic and recurring:
// switched on or off, edited, deleted, created, shared with the company as a
// template; the template library opens from its header.
class ReminderRulesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // create: the rule form opens once, after the first frame; recurring:
    // the page starts on "Récurrents" and new rules start recurring.
    ReminderRulesPage(bool create, bool recurring, QWidget* parent = nullptr);

    int tabIndex() const { return _tab; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<ReminderRuleModel>& rules() const { return _rules; }
    bool mayShare() const { return _mayShare; }

    // "Chaque semaine · 07:30" for a recurring rule, the description otherwise.
    static QString _secondLine(const ReminderRuleModel& rule);

    QCoro::Task<void> _load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();
    void _select(int index);
    QWidget* _list(const QString& type);
    QWidget* _card(const ReminderRuleModel& rule);
    QWidget* _pill(const QString& text, const QString& key);
    QCoro::Task<void> _toggle(WriteHandle write, ReminderRuleModel rule, bool value);
    QCoro::Task<void> _edit(ReminderRuleModel rule);
    QCoro::Task<void> _delete(WriteHandle write, ReminderRuleModel rule);
    QCoro::Task<void> _share(WriteHandle write, ReminderRuleModel rule);
    QCoro::Task<void> _create();
    QCoro::Task<void> _openLibrary();

    bool _openOnStart = false;
    bool _recurring = false;
    bool _createScheduled = false;
    ReminderService _service;
    int _tab = 0;
    QList<ReminderRuleModel> _rules;
    bool _loading = true;
    std::optional<QString> _error;
    bool _mayShare = false;
    // Loads overlap (a switch flipped twice...): only the newest one is applied.
    int _loadNumber = 0;

    TiskrelSectionTabs* _tabs = nullptr;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _content;
    QStackedWidget* _views = nullptr;
};
