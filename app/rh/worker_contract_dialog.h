#pragma once

#include "rh/services/rh_service.h"

#include <functional>
#include <optional>

class QWidget;

// What the contract dialog gives on confirmation: the form as it will be
// sent and the path of the attachment, when one was chosen.
struct RhContractDraft {
    RhContractForm form;
    std::optional<QString> attachment;
};

// "Nouveau contrat", or "Nouvel avenant" of base: type, start date, workload,
// weekly hours, function and an attachment (pdf or image). The confirm sends
// the draft through send while the dialog stays open, and it closes with the
// draft once sent; none when cancelled.
QCoro::Task<std::optional<RhContractDraft>> showContractDialog(QWidget* context, std::optional<Json> base,
                                                               WriteStep<QCoro::Task<void>(RhContractDraft)> send);
