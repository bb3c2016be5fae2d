#pragma once

#include "core/reminders/reminder_service.h"
#include "core/session/access_service.h"
#include "core/ui/screen_scaffold.h"

#include <QList>
#include <QPair>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The library of ready-made reminder rules: the product's templates by
// category and the ones colleagues shared ("Ma société"). A template becomes
// one of the user's rules through the rule form; deletable ones are removed.
class ReminderTemplatesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit ReminderTemplatesPage(QWidget* parent = nullptr);

    bool hasLibrary() const { return _library.has_value(); }
    std::optional<QString> error() const { return _error; }

    // Lower case, with the French accents folded (à â ä é è ê ë î ï ô ö ù û ü ç); nothing else changes.
    static QString _normalize(const QString& text);
    bool _visible(const ReminderTemplate& entry) const;
    // The groups shown for the current search: label and templates, "Ma société" first.
    QList<QPair<QString, QList<ReminderTemplate>>> _groups() const;

    QCoro::Task<void> _load();

private:
    void _redraw();
    void _fillGroups();
    QWidget* _tile(const ReminderTemplate& entry, bool imported, bool deletable);
    QCoro::Task<void> _import(ReminderTemplate entry);
    QCoro::Task<void> _delete(WriteHandle write, ReminderTemplate entry);
    ReminderService& _service();
    AccessService& _accessService();

    std::optional<ReminderService> _reminders;
    std::optional<AccessService> _access;
    std::optional<ReminderTemplateLibrary> _library;
    UserAccess _rights;
    std::optional<QString> _error;

    QVBoxLayout* _column = nullptr;
    QLineEdit* _search = nullptr;
    QPointer<QWidget> _state;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _groupsColumn = nullptr;
    QPointer<QWidget> _groupsBox;
};
