#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// Keeps typed work that is not saved yet from being dropped without asking.
// While `unsaved` answers true, leaving the owner (a page, or a form inside
// one) any way — back, another module, a tab switch, another company, signing
// out — is refused and asks `title` with "Les informations encodées seront
// perdues.", "Continuer la saisie" (key "confirm-cancel") and "Abandonner"
// ("confirm-accept"). "Abandonner" makes the move that was refused; without
// one waiting (the page's own close), the page closes. The guard registers
// with the owner's navigator whenever the owner is shown; it dies with it.
// While `busy` answers true (a write that must end first), leaving is
// refused without a question.
class TiskrelLeaveGuard : public QObject {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Abandonner les modifications ?");

    static TiskrelLeaveGuard* install(QWidget* owner, std::function<bool()> unsaved, QString title = kTitle,
                                      std::function<bool()> busy = {});

    bool isAsking() const { return _asking; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TiskrelLeaveGuard(QWidget* owner, std::function<bool()> unsaved, QString title, std::function<bool()> busy);
    void _register();
    bool _mayLeave();
    QCoro::Task<void> _ask();

    QWidget* _owner;
    std::function<bool()> _unsaved;
    std::function<bool()> _busy;
    QString _title;
    bool _asking = false;
    bool _leaving = false;
};
