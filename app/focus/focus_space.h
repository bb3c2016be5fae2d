#pragma once

#include "core/ui/host_slots.h"
#include "focus/focus_page.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "core/ui/page_stack.h"

// What a space shows: a module page, a create page, a task, the account
// page, a search. A plain value, never changed once made.
struct FocusContent {
    QString title;
    QString icon;
    FocusPageBuilder builder;
    std::optional<QString> moduleId;
    std::optional<qint64> reminderId;
    bool isAccount = false;
    bool launcher = false; // takes the whole height below the top bar; no dock
};

// One workspace of the home shell: its content, the contents it showed
// before (oldest first, at most kHistoryLimit), its own page stack and slots,
// and the use counter value of its last use.
class FocusSpace : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 20;

    explicit FocusSpace(int id, QObject* parent = nullptr);
    ~FocusSpace() override;

    int id() const { return _id; }
    const std::optional<FocusContent>& content() const { return _content; }
    bool hasContent() const { return _content.has_value(); }
    const QList<FocusContent>& history() const { return _history; }
    TiskrelHostSlots* hostSlots() const { return _slots; }
    int lastUsed() const { return _lastUsed; }
    void setLastUsed(int value) { _lastUsed = value; }
    // Renewed with every new content: each content starts a fresh page stack.
    int navigatorKey() const { return _navigatorKey; }

    // Shows content: a fresh page stack and empty slots. The previous pages
    // are discarded (the history keeps only contents).
    void show(FocusContent content);
    // Keeps the current content in the history (the oldest entry goes beyond the limit), then shows content.
    void showKeepingHistory(FocusContent content);
    // The last history entry taken off, or none.
    std::optional<FocusContent> takeLastHistory();
    // Replaces the content without touching the history, the pages or the slots (tab switch).
    void replaceContent(FocusContent content);

    // Whether the pages of the current content may be discarded: every page
    // of its stack is asked, from the top down to the page at index `from`.
    // A content whose page was never built has nothing to lose. `retry` is
    // the refused move, run again once the refusing page's user agrees.
    bool mayLeave(int from = 0, std::function<void()> retry = {}) const;

    // The page stack of the current content, made on first use (null without content).
    TiskrelPageStack* navigator() const { return _navigator; }
    // The widget the body shows for this space: the slots' host around the
    // page stack, built for the current content on first call. Null without content.
    QWidget* page(QWidget* parent);
    QWidget* builtPage() const { return _page; }

signals:
    void contentChanged();

private:
    void _discardPage();

    int _id;
    std::optional<FocusContent> _content;
    QList<FocusContent> _history;
    int _navigatorKey = 0;
    TiskrelHostSlots* _slots;
    int _lastUsed = 0;
    QPointer<QWidget> _page;
    QPointer<TiskrelPageStack> _navigator;
    int _pageKey = -1;
};
