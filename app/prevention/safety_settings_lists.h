#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "prevention/safety_editable_list.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The translations of an entry in their order: "NL : Steiger · EN : Scaffold";
// empty when none holds text.
QString safetyTranslationsLine(const Json& entry);
// "Aucun incident", "1 incident", "N incidents" from the whole part of the count.
QString safetyIncidentCountText(const Json& type);
// The whole part of "incidents_count" is above 0.
bool safetyTypeUsed(const Json& type);

// The entry dialog of a reference list (an entry to edit, or null for a new
// one). write runs before it closes; a refusal keeps it open as typed.
QCoro::Task<std::optional<SafetyReferenceResult>> safetyReferenceDialog(QWidget* context, Json group, Json entry,
                                                                        SafetyResultWrite write);
// The same for an incident type.
QCoro::Task<std::optional<SafetyReferenceResult>> safetyIncidentTypeDialog(QWidget* context, Json type,
                                                                           SafetyResultWrite write);

// One reference group: its entries, added, edited, deactivated, deleted and
// reordered by a manager.
class SafetyReferencesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SafetyReferencesPage(std::shared_ptr<SafetyService> service, Json group, bool canManage, QWidget* parent = nullptr);

    QString kind() const { return _kind; }
    const QList<Json>& entries() const { return _entries; }
    SafetyEditableList* list() const { return _list; }

    // Null for a new entry.
    QCoro::Task<void> _edit(Json entry);
    QCoro::Task<void> _refresh();
    QCoro::Task<void> _reorder(WriteHandle write, QList<Json> entries);

    // The press of a new order: one at a time.
    static inline const QString kOrderKey = QStringLiteral("safety-list-order");

private:
    // A drop's new order, sent by a press; a drop while one is sent puts the list back.
    void _sendOrder(QList<Json> entries);
    QCoro::Task<bool> _write(WriteHandle write, Json entry, SafetyReferenceResult result);
    QWidget* _row(const Json& entry, QWidget* parent);

    std::shared_ptr<SafetyService> _service;
    Json _group;
    QString _kind;
    bool _canManage;
    QList<Json> _entries;
    SafetyEditableList* _list;
};

// The incident types with their counts of incidents.
class SafetyIncidentTypesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SafetyIncidentTypesPage(std::shared_ptr<SafetyService> service, QList<Json> types, bool canManage,
                            QWidget* parent = nullptr);

    const QList<Json>& entries() const { return _entries; }
    SafetyEditableList* list() const { return _list; }

    QCoro::Task<void> _edit(Json type);
    QCoro::Task<void> _refresh();
    QCoro::Task<void> _reorder(WriteHandle write, QList<Json> entries);

    static inline const QString kOrderKey = QStringLiteral("safety-list-order");

private:
    void _sendOrder(QList<Json> entries);
    QCoro::Task<bool> _write(WriteHandle write, Json type, SafetyReferenceResult result);
    QWidget* _row(const Json& type, QWidget* parent);

    std::shared_ptr<SafetyService> _service;
    bool _canManage;
    QList<Json> _entries;
    SafetyEditableList* _list;
};

// The ids of entries as texts, in order.
QStringList safetyIdsOf(const QList<Json>& entries);
