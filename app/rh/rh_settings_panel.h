#pragma once

#include "core/utils/json.h"
#include "rh/services/rh_service.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class RhLoadArea;

// "Fonctionnalités": the company's HR settings object edited in place, the
// sixteen feature switches in four groups and the two clocking controls,
// sent whole by "Enregistrer". The controls wait while a save runs; a
// refused save keeps the edits and tells why in the snack bar.
class RhSettingsPanel : public QWidget {
    Q_OBJECT
public:
    RhSettingsPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }
    const Json& settingsObject() const { return _settings; }
    bool isSaving() const;
    RhLoadArea* area() const { return _area; }

    struct Group {
        QString name;
        QList<std::pair<const char*, QString>> switches;
    };
    // The groups in screen order.
    static const QList<Group>& groups();
    // Whether a switch shows on: only the JSON true, except the clock and the
    // correction links, which the employee's clock reads as on when missing.
    static bool isOn(const Json& settings, const char* key);
    static QString modeOf(const Json& settings, const char* key);
    // What a save sends, in the backend's order (not the screen's).
    static Json payload(const Json& settings);

    QCoro::Task<void> load();
    QCoro::Task<void> save(WriteHandle write);

private:
    QWidget* _content();
    void _setSaving(bool saving);

    RhService _service;
    bool _embedded;
    Json _settings = Json::object();
    RhLoadArea* _area;
    QPointer<QWidget> _controls;
    QPointer<QPushButton> _saveButton;
};
