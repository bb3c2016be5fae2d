#pragma once

#include "core/utils/json.h"
#include "prevention/services/safety_service.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class FocusRoute;
class LoadPane;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SafetyImage;

// Sends the reminder's outcome ("skip" or "review"), given by the press
// that closes the dialog.
using SafetyReminderReport = WriteStep<QCoro::Task<void>(QString action)>;

// The methodology reminder of the day: its tile, title and summary; "Lire"
// shows the body. "Plus tard", "Fermer" and "Compris" are presses that
// report "skip" (unread) or "review" (read, or "Compris" without a body)
// through report, then close with it; Escape closes with nothing.
class SafetyReminderDialog : public QFrame {
    Q_OBJECT
public:
    SafetyReminderDialog(const Json& reminder, FocusRoute* route, SafetyReminderReport report = {}, QWidget* parent = nullptr);

    static constexpr int kTextsMaxHeight = 360;

    bool isRead() const { return _read; }
    // True while the tile shows the emoji rather than a picture.
    bool showsEmoji() const;
    QString emoji() const;
    void _markRead();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _redraw();
    QCoro::Task<void> _close(WriteHandle write, QString action);

    Json _reminder;
    SafetyReminderReport _report;
    QPointer<FocusRoute> _route;
    bool _read = false;
    QPointer<SafetyImage> _picture;
    QLabel* _emoji;
    QLabel* _body;
    QScrollArea* _scroll;
    QPushButton* _skip;
    QPushButton* _readButton = nullptr;
};

// Shows the reminder as a modal a click outside does not close; its buttons
// report through report before it closes.
QCoro::Task<std::optional<QString>> showSafetyReminder(QWidget* context, Json reminder, SafetyReminderReport report = {});

// The key figures in rows of three from 900 pixels, else two, 10 apart.
QWidget* safetyDashboardFigures(const QList<Json>& cards, QWidget* parent = nullptr);
int safetyDashboardColumns(int width);

// The first tab of the prevention module: the contact and procedure, the key
// figures and four short lists; the reminder of the day once in its life.
class SafetyDashboardPanel : public QWidget {
    Q_OBJECT
public:
    SafetyDashboardPanel(std::shared_ptr<SafetyService> service, std::function<void()> refresh,
                         std::function<void(int)> selectTab, QWidget* parent = nullptr);

    LoadPane* pane() const { return _pane; }
    bool reminderShown() const { return _reminderShown; }
    int answers() const { return _answers; }

    void _reload();
    // Shows a detail page over the module; a non-null result refreshes it.
    QCoro::Task<void> _open(QString pageClass, QString id);
    QCoro::Task<void> _showReminder(Json reminder);

private:
    QCoro::Task<void> _load();
    QWidget* _content(const Json& dashboard);
    QWidget* _section(const QString& title, const QList<Json>& rows, const QString& empty, int tab, const QString& kind);
    QWidget* _row(const QString& kind, const Json& row);

    std::shared_ptr<SafetyService> _service;
    std::function<void()> _refresh;
    std::function<void(int)> _selectTab;
    LoadPane* _pane;
    bool _reminderShown = false;
    int _answers = 0;
};
