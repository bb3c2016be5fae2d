#pragma once

#include <QLabel>

// The workflow step of a survey as a pill: its label in bold at 12 points,
// in the step's tone.
class ReleveStepChip : public QLabel {
    Q_OBJECT
public:
    explicit ReleveStepChip(const QString& workflowStatus, QWidget* parent = nullptr);
    QString workflowStatus() const { return _status; }

private:
    void _paint();
    QString _status;
};
