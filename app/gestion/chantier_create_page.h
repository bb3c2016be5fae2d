#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <optional>

class GestionClientField;
class QLineEdit;

// The form that creates a work site for a client; it closes with the
// created work-site object (pushPageForResult's value, a Json in a QVariant).
class ChantierCreatePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit ChantierCreatePage(GestionService service, QWidget* parent = nullptr);

    // The request body for the chosen client and the typed texts.
    static Json body(const Json& client, const QString& title, const QString& reference);

    bool isSaving() const;

private:
    QCoro::Task<void> _save(WriteHandle write);
    void _publishActions();

    GestionService _service;
    std::optional<Json> _client;
    GestionClientField* _clientField;
    QLineEdit* _title;
    QLineEdit* _reference;
};
