#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QPushButton;
class SafetyChoice;
class SafetyTextArea;

// A risk found during an LMRA: described, its action, the manager told and
// the decision taken. Recorded at once; closes with the saved risk as JSON text.
class SafetyRiskPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // decisions: key and label, in the server's order. base: the LMRA's
    // place and, when chosen, "analysis_id".
    SafetyRiskPage(std::shared_ptr<SafetyService> service, QList<QPair<QString, QString>> decisions, Json base,
                   QWidget* parent = nullptr);
    ~SafetyRiskPage() override;

    // True while a decision is being sent.
    bool isBusy() const;
    bool notified() const { return _notified; }
    QPushButton* decisionButton(const QString& key) const;
    Json body(const QString& decision) const;

    QCoro::Task<void> _submit(WriteHandle write, QString decision);

private:
    void _redraw();

    std::shared_ptr<SafetyService> _service;
    QList<QPair<QString, QString>> _decisions;
    Json _base;
    bool _notified = false;
    SafetyTextArea* _description;
    SafetyTextArea* _action;
    SafetyChoice* _notifiedTile;
    QList<QPair<QString, QPushButton*>> _buttons;
};
