#pragma once

#include "clients/models/client_models.h"
#include "clients/services/clients_service.h"
#include "core/ui/screen_scaffold.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QStackedWidget;
class QVBoxLayout;
class TiskrelContentSlot;
class TiskrelFlowLayout;

// The band at the top of a client's record: avatar, names, kind, reseller
// line, "Modifier" and "Archiver"/"Restaurer" (below the lines under 560 pixels).
class ClientIdentityBanner : public QFrame {
    Q_OBJECT
public:
    ClientIdentityBanner(const ClientItem& client, bool resellersEnabled, std::function<void()> onEdit,
                         std::function<void()> onArchiveOrRestore, QWidget* parent = nullptr);
    // The lines shown, in order (for tests and screen readers).
    QStringList lines() const { return _lines; }
    bool actionsBelow() const;

    static constexpr int kActionsBesideFrom = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList _lines;
    QBoxLayout* _layout;
};

// The 52-pixel bar of the record's sections, scrolling sideways.
class ClientHorizontalNavigation : public QWidget {
    Q_OBJECT
public:
    ClientHorizontalNavigation(const QList<ClientSection>& sections, ClientSection current,
                               std::function<void(ClientSection)> onSelect, QWidget* parent = nullptr);
    QList<ClientSection> sections() const { return _sections; }
    QScrollBar* scrollBar() const;

    static constexpr int kHeight = 52;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<ClientSection> _sections;
    QScrollArea* _scroll;
    QPointer<QPushButton> _current;
};

// The record screen of one client: the banner, the section navigation and
// the current section. Only the current section exists; it is rebuilt when
// its key changes (the identity one when the record's main values do) and
// after every load.
class ClientDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit ClientDetailPage(qint64 id, ClientsService service = ClientsService(), QWidget* parent = nullptr);

    qint64 clientId() const { return _id; }
    const std::optional<ClientItem>& client() const { return _client; }
    ClientSection section() const { return _section; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    bool resellersEnabled() const { return _resellersEnabled; }
    // The widget of the current section (null while none is shown).
    QWidget* sectionWidget() const;
    const ClientsService& service() const { return _service; }

    void _load();
    void _select(ClientSection section);
    void _archiveOrRestore();
    // A 4-second snack bar with the text, while the screen is shown.
    void _toast(const QString& text);
    // A section's saved record becomes the screen's.
    void _replaceClient(const ClientItem& client);

    static constexpr int kMaxWidth = 1680;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _loadTask();
    QCoro::Task<void> _askResellers();
    QCoro::Task<void> _archiveOrRestoreTask();
    void _redraw();
    void _redrawContent();
    QString _sectionKey() const;
    QString _fullKey() const;
    QWidget* _buildSection();
    // The current section built, in its panel; its key becomes the one shown.
    QWidget* _newSection();

    qint64 _id;
    ClientsService _service;
    std::optional<ClientItem> _client;
    ClientSection _section = ClientSection::summary;
    bool _loading = true;
    std::optional<QString> _error;
    bool _resellersEnabled = true;
    quint64 _loadNumber = 0;

    QStackedWidget* _states;
    QWidget* _progressPane;
    QPushButton* _errorButton;
    QWidget* _emptyPane;
    QWidget* _contentPane;
    QVBoxLayout* _contentColumn;
    QPointer<QWidget> _banner;
    QPointer<QWidget> _navigation;
    TiskrelContentSlot* _sectionSlot;
    QString _shownKey;
};
