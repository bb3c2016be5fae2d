#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The wait after the last change of the search text before asking.
inline Tunable kGestionClientSearchDebounce{std::chrono::milliseconds(300)};

// The client search-and-choose field of the management forms: a search
// field with a short list of matching clients while nothing is chosen, a
// chip with the client's name once one is. The field never keeps the choice:
// the owner stores what onChanged gives and passes it back with setValue.
class GestionClientField : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<Json> client)>;

    GestionClientField(GestionService service, std::optional<Json> value, OnChanged onChanged, bool locked = false,
                       QWidget* parent = nullptr);

    void setValue(std::optional<Json> value);
    const std::optional<Json>& value() const { return _value; }
    void setLocked(bool locked);
    bool isLocked() const { return _locked; }

    const QList<Json>& results() const { return _results; }
    // Whether typed text still waits for its pause before it is searched.
    bool isSearchPending() const;

    // The client's "uuid", else "id", as text.
    static QString uuidOf(const Json& client);
    // The client's "display_name", else "name", else "company_name", else "Client".
    static QString nameOf(const Json& client);
    // "email" and the phone ("phone_mobile", else "phone"), the blank ones dropped, joined with " · ".
    static QString _detail(const Json& client);

private:
    void _searchClients(const QString& text);
    QCoro::Task<void> _runSearch(QString text);
    void _setResults(QList<Json> results);
    void _redraw();

    GestionService _service;
    std::optional<Json> _value;
    OnChanged _onChanged;
    bool _locked;
    QList<Json> _results;
    int _searchCounter = 0;

    QLineEdit* _search;
    QTimer* _debounce;
    QScrollArea* _resultsBox;
    QWidget* _resultsList;
    QVBoxLayout* _resultsColumn;
    QWidget* _chip;
    QLabel* _chipName;
    QToolButton* _chipRemove;
};
