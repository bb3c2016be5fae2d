#pragma once

#include "rh/services/rh_service.h"

#include <QWidget>

class RhLoadArea;

// "Travailleurs": the worker profiles of the active company in the order
// received, a synchronisation with the backend, and each worker's file.
class WorkersPanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkersPanel(RhService service, QWidget* parent = nullptr);

    // Loads the list again as it stands on the backend.
    QCoro::Task<void> reload();
    // Has the backend synchronise the profiles first ("sync" = "1").
    QCoro::Task<void> synchronise();

    RhLoadArea* area() const { return _area; }

    // The avatar's letter: the first character of the first name, else "?".
    static QString avatarText(const Json& worker);
    // The employee number, then " · " and the e-mail when there is one.
    static QString subtitle(const Json& worker);
    static QString fullName(const Json& worker);
    // The scrolling list of those workers, as an answer draws it.
    QWidget* _content(const QList<Json>& workers);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> _load(bool synchronize);
    QCoro::Task<void> _open(Json worker);

    RhService _service;
    RhLoadArea* _area;
};
