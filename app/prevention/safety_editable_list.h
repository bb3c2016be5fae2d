#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class TiskrelChoiceChip;

// A flat button drawn by its own layout (icon, texts, trailing mark): its
// size comes from that layout, wrapped texts included.
class SafetyCardButton : public QPushButton {
    Q_OBJECT
public:
    explicit SafetyCardButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};

// Which entries the list shows beside the search.
enum class SafetyListFilter { all, active, inactive };

// Active unless "active" is exactly false.
bool safetyIsActive(const Json& entry);

// The visible-entry rule: the filter, then the trimmed search (lower-case
// containment, accents kept as they are) in the entry's search text.
bool safetyEntryVisible(const Json& entry, const QString& searchText, SafetyListFilter filter, const QString& search);

// "Obligatoire" for a text blank after trimming, else none.
std::optional<QString> safetyRequiredError(const QString& text);

// The small outlined "Inactif" pill.
QWidget* safetyInactiveChip(QWidget* parent = nullptr);

// What an entry dialog closes with: the values to send, or the delete flag
// with no values.
struct SafetyReferenceResult {
    Json values = Json::object();
    bool deleted = false;
};

// The write an entry dialog runs before it closes; false when it was
// refused (the owner told the user), so the dialog stays open as typed.
using SafetyResultWrite = WriteStep<QCoro::Task<bool>(SafetyReferenceResult result)>;

// The dialog's save step: held open while write runs (busy(true) then
// busy(false)), closed with result once the write succeeded.
QCoro::Task<void> safetyWriteThenClose(QWidget* dialog, SafetyResultWrite write, SafetyReferenceResult result,
                                       std::function<void(bool)> busy);

// The settings pages' list of entries: the help line, from six entries on a
// search field and the all/active/inactive choice, then the entries (each
// row behind a drag handle while the user may manage and nothing filters),
// "Aucun élément ne correspond." or the empty state with its add button.
// It sends nothing: the owner's handlers do.
class SafetyEditableList : public QWidget {
    Q_OBJECT
public:
    using SearchText = std::function<QString(const Json& entry)>;
    using RowBuilder = std::function<QWidget*(const Json& entry, QWidget* parent)>;
    // Gets a copy of the whole list in its new order; not awaited.
    using ReorderHandler = std::function<void(QList<Json> entries)>;
    using RefreshAction = std::function<QCoro::Task<void>()>;

    struct Setup {
        bool canManage = false;
        SearchText searchText;
        RowBuilder row;
        ReorderHandler reorder;
        std::function<void()> add;
        QString addLabel;
        QString help;
        RefreshAction refresh;
    };

    SafetyEditableList(QList<Json> entries, Setup setup, QWidget* parent = nullptr);

    // The owner shows the list again with new entries.
    void setEntries(QList<Json> entries);
    const QList<Json>& entries() const { return _entries; }
    QList<Json> visibleEntries() const;
    bool isFiltered() const;
    SafetyListFilter filter() const { return _filter; }
    QLineEdit* searchField() const { return _search; }

    void _setFilter(SafetyListFilter filter);
    // A row dropped: the entry at from goes to to, counted without it. A drop
    // in place, while filtered or without the right runs nothing.
    void _drop(qsizetype from, qsizetype to);
    // The pull (F5): runs the refresh action; a failure shows nothing.
    QCoro::Task<void> _pullRefresh();
    // The index of the row under a point of the window, or -1.
    qsizetype _rowAt(const QPoint& globalPosition) const;

    static constexpr int kSearchFrom = 6;
    static constexpr int kBottomRoom = 96;

private:
    void _redraw();

    QList<Json> _entries;
    Setup _setup;
    SafetyListFilter _filter = SafetyListFilter::all;

    QVBoxLayout* _column;
    QLineEdit* _search;
    QWidget* _filters;
    QList<QPair<SafetyListFilter, TiskrelChoiceChip*>> _chips;
    QWidget* _bodyHolder;
    QVBoxLayout* _bodyLayout;
    QPointer<QWidget> _body;
    QList<QPointer<QWidget>> _rows;
};
