#pragma once

#include "core/ui/screen_scaffold.h"
#include "emplacement/models/emplacement_models.h"
#include "emplacement/services/emplacement_service.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

class QPushButton;
class QVBoxLayout;
class EmplacementUserSelector;

// "Emplacements": for one day, the last known position of every technician
// or the track of one of them, on a map. It only reads.
class EmplacementPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit EmplacementPage(QWidget* parent = nullptr);
    ~EmplacementPage() override;

    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<EmplacementUser>& users() const { return _users; }
    std::optional<int> selectedUserId() const { return _selectedUserId; }
    const QDateTime& selectedDate() const { return _selectedDate; }
    const std::optional<EmplacementMapData>& mapData() const { return _mapData; }
    int sideMargin() const;
    const EmplacementService& service() const { return _service; }

    static QDate firstPickableDate();
    static QDate lastPickableDate();
    static constexpr int kWideFrom = 720;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _loadInitial();
    QCoro::Task<void> _selectUser(std::optional<int> id);
    // The last positions (no id) or that technician's track, of that day.
    QCoro::Task<EmplacementMapData> _loadChoice(std::optional<int> id, QDate day, QList<EmplacementUser> users);
    QCoro::Task<void> _pickDate();
    QString _formatDate() const;
    void _openInterventions();
    void _start(QCoro::Task<void> task);
    // Shows the progress and gives the new load its number.
    quint64 _beginLoad();
    void _failLoad(quint64 serial, std::exception_ptr failure);

    void _rebuildPanel();
    void _redrawContent();
    QWidget* _buildContent();

    EmplacementService _service;
    bool _loading = true;
    std::optional<QString> _error;
    QList<EmplacementUser> _users;
    std::optional<int> _selectedUserId;
    QDateTime _selectedDate;
    std::optional<EmplacementMapData> _mapData;
    // Each load takes the next number; only the latest one's outcome is shown.
    quint64 _loadSerial = 0;
    bool _started = false;

    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _panel;
    QPointer<EmplacementUserSelector> _selector;
    QPointer<QPushButton> _dateButton;
    QPointer<QWidget> _content;
};
