#pragma once

#include "communication/services/communication_service.h"
#include "core/utils/json.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QVBoxLayout;

// A settings pane's title row: the title (large, extra bold) taking the
// free width, then the actions; 14 below.
class SettingsPaneHeader : public QWidget {
    Q_OBJECT
public:
    SettingsPaneHeader(const QString& title, const QList<QWidget*>& actions, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return _title; }

private:
    QLabel* _title;
};

// "Méthodes d’envoi": the company's sending methods by channel, with the
// platform's own e-mail service first. Rows open the method dialog; a method
// is tested and deleted from its row. The pane loads when first shown and
// again when the application comes back to the foreground while it shows
// (a consent finished in the browser lists the connected account).
class SendingMethodsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SendingMethodsPanel(CommunicationService service, QWidget* parent = nullptr);

    struct Section {
        const char* channel;
        const char* title;
        const char* icon;
    };
    static const QList<Section>& sections();
    // The row's second line: provider, account shown, "Non connecté".
    static QString methodText(const Json& method);

    void _reload();
    bool isLoading() const { return _loading; }
    int loads() const { return _number; }
    const std::optional<Json>& answer() const { return _answer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load(int number);
    // The load _reload starts, to be awaited.
    QCoro::Task<void> _reloading();
    void _draw();
    void _show(QWidget* pane);
    QWidget* _list(const QList<Json>& methods, const Json& platform);
    QWidget* _platformRow(const Json& platform);
    QWidget* _methodRow(const Json& method);
    QCoro::Task<void> _edit(std::optional<Json> method);
    QCoro::Task<void> _test(Json method);
    QCoro::Task<void> _delete(WriteHandle write, Json method);
    void _snack(const QString& text);
    void _onApplicationState(Qt::ApplicationState state);

    CommunicationService _service;
    QVBoxLayout* _column;
    QPointer<QWidget> _pane;
    std::optional<Json> _answer;
    std::optional<QString> _failure;
    bool _started = false;
    bool _loading = false;
    int _number = 0;
    Qt::ApplicationState _applicationState = Qt::ApplicationActive;
    QMetaObject::Connection _stateConnection;
};
