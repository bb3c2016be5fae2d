#pragma once

#include "clients/services/client_picker_item.h"
#include "core/ui/content_slot.h"
#include "intervention/models/prestation_journaliere_models.h"
#include "core/utils/write_handle.h"
#include "intervention/services/prestation_validation_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ReadOnlyContent;
class RightPanelContent;

// What the task panel hands back to its screen. An empty action is none.
struct PrestationPanelActions {
    std::function<void()> onRetry;
    std::function<void(const ClientPickerItem&)> onClientChanged;
    WriteStep<QCoro::Task<void>()> onArchive;
    std::function<void(const InterventionValidationData&)> onValidationDataChanged;
    WriteStep<QCoro::Task<void>()> onValidate;
    WriteStep<QCoro::Task<void>()> onSharePdf;
    // Reads the day again after an archive or a validation whose outcome
    // is unknown, before the actions are offered again.
    std::function<QCoro::Task<void>()> readAgain;
};

// The right half of the validation screen: the task under review, or its
// loading, error or empty state. The editable content lives only while a
// loaded task is shown without interruption, so every load starts afresh.
// The kit's swap pane: a move of the screen that replaces the task shown
// (another technician, another task, a refresh) asks it first.
class PrestationRightPanel : public TiskrelContentSlot {
    Q_OBJECT
public:
    explicit PrestationRightPanel(QWidget* parent = nullptr);

    // Shows the first case that holds: a task read only, loading, an error,
    // no task, the task to edit.
    void setInputs(const std::optional<PrestationDetailData>& detail, bool loading, const std::optional<QString>& error,
                   PrestationPanelActions actions, bool readOnly = false);

    // The editable content; null while something else shows.
    RightPanelContent* content() const;
    // The read-only view; null while something else shows.
    ReadOnlyContent* readOnlyContent() const;

private:
    void _showPart(QWidget* part);

    QPointer<RightPanelContent> _content;
    QPointer<ReadOnlyContent> _readOnly;
};
