#pragma once

// The follow-ups of a task's complements and negative answers as the panel
// shows them: one trace per record, the "Action" button, the complements
// card. Private to the panel's files.

#include "intervention/models/prestation_journaliere_models.h"
#include "intervention/services/complement_follow_up_service.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace prestation {

class PhotoLoader;
struct PhotoDeletionScope;

// Icon, first line (bold) and second line (grey) of one record.
QWidget* _followUpTrace(const ComplementFollowUp& record, QWidget* parent);
// "Action", white on blue; disabled without an action.
QPushButton* _followUpActionButton(std::function<void()> action, QWidget* parent);

struct ComplementsBlockInputs {
    std::optional<QList<ComplementFollowUp>> followUps; // none while not loaded
    std::optional<QString> error;
    bool pending = false;
    std::function<void()> onAction; // none: no button
    std::function<void()> onRetry;
};
// "COMPLÉMENTS": the text, the photos and the follow-up area.
QWidget* _complementsBlock(const PrestationDetailData& task, const ComplementsBlockInputs& inputs, const PhotoDeletionScope* scope,
                           PhotoLoader* loader, QWidget* parent);

// The records of one subject, in the answer's order.
QList<ComplementFollowUp> _followUpsOf(const QList<ComplementFollowUp>& all, const QString& subject);

} // namespace prestation
