#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The block of e-mails linked to a record belongs to the mail area, which
// registers its maker here; until it does, the screens that would show one
// show nothing (and so send no mail request).
struct LinkedEmailsRequest {
    QString targetType; // "document", "chantier"
    QString targetId;
    QString title;
    bool flat = false;
    bool canCopyAttachments = false;
    std::function<void()> onAttachmentCopied;
};

using LinkedEmailsFactory = std::function<QWidget*(const LinkedEmailsRequest& request, QWidget* parent)>;

// Registers the maker (an empty one removes it).
void setLinkedEmailsFactory(LinkedEmailsFactory factory);
// The block for the request, or null while no maker is registered.
QWidget* makeLinkedEmailsSection(const LinkedEmailsRequest& request, QWidget* parent);
