#pragma once

#include "clients/services/client_lookups.h"
#include "clients/services/clients_service.h"
#include "core/utils/clock.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

// How long the search waits after the last change of the text.
inline Tunable kAddressSearchDelay{std::chrono::milliseconds(550)};

// The address search of the client forms: suggestions from the clients
// backend 550 ms after the last change of a text longer than 2 characters,
// the later of two overlapping searches winning; a choice is resolved
// through its place id, written into the field and handed to onSelected.
class AddressSearchField : public QWidget {
    Q_OBJECT
public:
    AddressSearchField(ClientsService service, std::function<void(const AddressSuggestion&)> onSelected,
                       QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    const QList<AddressSuggestion>& suggestions() const { return _suggestions; }
    bool isBusy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    // The shown box of suggestions (null while there is none).
    QWidget* box() const { return _box; }

    // A change the user made to the text.
    void _onChanged(const QString& text);
    void _select(const AddressSuggestion& suggestion);

    static constexpr int kBoxMaxHeight = 280;
    static constexpr int kRingSize = 18;

private:
    QCoro::Task<void> _search(QString query);
    QCoro::Task<void> _selectTask(AddressSuggestion suggestion);
    void _redraw();
    void _rebuildBox();

    ClientsService _service;
    std::function<void(const AddressSuggestion&)> _onSelected;
    QLineEdit* _field;
    QTimer* _timer;
    QString _pendingQuery;
    QList<AddressSuggestion> _suggestions;
    bool _busy = false;
    std::optional<QString> _error;
    quint64 _requestCounter = 0;

    QWidget* _ring;
    QToolButton* _clear;
    QVBoxLayout* _column;
    QFrame* _box = nullptr;
    QLabel* _errorLabel;
};
