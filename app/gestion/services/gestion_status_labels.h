#pragma once

#include <QString>

#include <optional>

// The chips' label of a status code; none for a code outside the table.
// GestionStatusChip (core/widgets) reads its labels from it once
// registerGestionPages() has handed it over.
std::optional<QString> gestionStatusLabel(const QString& status);
// The document screens' label: the chips' table, then the quote workflow's
// "to_validate", "sent", "rejected" and "expired".
std::optional<QString> gestionDocumentStatusLabel(const QString& status);
