#pragma once

#include "intervention/models/prestation_journaliere_models.h"
#include "intervention/services/complement_follow_up_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace prestation {
class PhotoLoader;
} // namespace prestation

// A task as it was encoded, with nothing that changes it: what the office
// encoded beside what the technician answered, the evidence, the follow-ups
// and the billing summary. A plain column; whoever holds it scrolls it.
class ReadOnlyContent : public QWidget {
    Q_OBJECT
public:
    explicit ReadOnlyContent(PrestationDetailData task, QWidget* parent = nullptr);
    ~ReadOnlyContent() override;

    // Another intervention with subjects loads its follow-ups again; another
    // task of the same intervention keeps the records it has.
    void setDetail(const PrestationDetailData& task);
    const PrestationDetailData& detail() const { return _task; }
    const std::optional<QList<ComplementFollowUp>>& followUps() const { return _followUps; }
    const std::optional<QString>& followUpsError() const { return _followUpsError; }

    bool _hasComplements() const;
    QCoro::Task<void> _load();

    // The technician's total: work less the default pause when it applies (not
    // below 0), plus travel; and the same raised to the next quarter hour.
    static double _technicianMinutes(const PrestationDetailData& task);
    static double _billedMinutes(double minutes);

private:
    void _build();
    void _redrawFollowUps();
    void _replace(QPointer<QWidget>& slot, QWidget* fresh, bool visible);
    ComplementFollowUpService& _service();

    PrestationDetailData _task;
    std::optional<ComplementFollowUpService> _complements;
    std::optional<QList<ComplementFollowUp>> _followUps;
    std::optional<QString> _followUpsError;
    int _loads = 0;
    QVBoxLayout* _column;
    QPointer<prestation::PhotoLoader> _loader;
    QPointer<QWidget> _answersSlot;
    QPointer<QWidget> _complementsSlot;
};
