#pragma once

#include <QString>

#include <optional>

// The document screens' label of a status: the kit's status labels
// (core/utils/status_labels.h), then the quote workflow's "to_validate",
// "sent", "rejected" and "expired"; none for a code outside both.
std::optional<QString> gestionDocumentStatusLabel(const QString& status);
