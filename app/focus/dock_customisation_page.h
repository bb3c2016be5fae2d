#pragma once

#include "core/utils/clock.h"
#include "focus/dock_preference_service.h"
#include "focus/dock_preferences.h"
#include "focus/focus_module_table.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
struct DockWriteQueue;

// The pause after the last change before the arrangement is saved.
inline Tunable kDockSaveDelay{std::chrono::milliseconds(600)};

// A vertical list whose items are moved by their drag handles only. Reports
// a move as the old index and the final one (counted once the item is out of
// the list); dropping an item where it was reports nothing.
class DockReorderList : public QWidget {
    Q_OBJECT
public:
    explicit DockReorderList(int spacing, QWidget* parent = nullptr);

    void addItem(QWidget* item, QWidget* handle);
    const QList<QWidget*>& items() const { return _items; }

signals:
    void moved(int oldIndex, int newIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* _layout;
    QList<QWidget*> _items;
    QList<QWidget*> _handles;
    QPointer<QWidget> _dragged;
    int _from = -1;
};

// An on/off switch.
class DockSwitch : public QAbstractButton {
    Q_OBJECT
public:
    DockSwitch(bool on, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Personnaliser le menu": the order, visibility and colour of the families
// and the order and visibility of their entries. Every change reaches the
// caller at once and is saved shortly after; saves and resets go to the
// server one at a time, so an older arrangement never lands after a newer one.
class DockCustomizePage : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(DockPreferences)>;
    using FamilyChange = std::function<DockFamilyPref(DockFamilyPref)>;

    // service: the one to save and reset with (copied); none makes a new one.
    DockCustomizePage(QList<FocusFamily> families, DockPreferences initial, OnChanged onChanged,
                      const DockPreferenceService* service = nullptr, bool embedded = false, QWidget* parent = nullptr);
    // Sends a pending save at once.
    ~DockCustomizePage() override;

    const DockPreferences& preferences() const { return _prefs; }
    const std::optional<QString>& error() const { return _error; }
    bool isSavePending() const { return _saveTimer.isActive(); }
    bool isEmbedded() const { return _embedded; }
    const QSet<QString>& expanded() const { return _expanded; }
    QLabel* errorLabel() const { return _errorLabel; }

    // The families in the order of the current arrangement.
    QList<FocusFamily> _families() const;
    void _update(DockPreferences preferences);
    DockPreferences _withFamilies(const QList<FocusFamily>& ordered, std::optional<QString> id = std::nullopt,
                                  FamilyChange change = {}) const;
    DockPreferences _withEntries(const FocusFamily& family, const QStringList& ids, std::optional<QString> id = std::nullopt,
                                 std::optional<bool> hidden = std::nullopt) const;
    void _reorder(const QList<FocusFamily>& ordered, int oldIndex, int newIndex);
    void _reset();
    QCoro::Task<void> _pickColor(FocusFamily family);
    void _toggleExpanded(const QString& familyId);

    // Ends a pending pause now, as its timer would: tests drive the pause with it.
    void _endSavePause();

    // The outcome of a save or reset sent by the queue.
    void _written(bool reset, quint64 change, std::optional<DockPreferences> answer, const QString& failure);

    // The title of the colour dialog for a family.
    static QString colorDialogTitle(const QString& label) { return QStringLiteral("Couleur de « ") + label + QStringLiteral(" »"); }

private:
    void _redraw();
    void _saveNow();
    QWidget* _familyTile(const FocusFamily& family, int index);
    QWidget* _entriesList(const FocusFamily& family);
    QWidget* _resetButton();

    QList<FocusFamily> _allFamilies;
    OnChanged _onChanged;
    bool _embedded;
    DockPreferences _prefs;
    QSet<QString> _expanded;
    QTimer _saveTimer;
    std::optional<QString> _error;
    quint64 _changes = 0;
    std::shared_ptr<DockWriteQueue> _queue;

    QLabel* _errorLabel = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _listHost = nullptr;
    QVBoxLayout* _listHostLayout = nullptr;
    QPointer<QWidget> _list;
};
