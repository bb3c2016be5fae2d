#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The block of e-mails linked to a record belongs to the mail area, which
// registers it in the page registry as the widget "LinkedEmailsSection"
// (arguments "targetType", "targetId", "title", "flat", "canCopyAttachments"
// and "onAttachmentCopied", a std::function<void()>); until it does, the
// screens that would show one show nothing (and so send no mail request).
struct LinkedEmailsRequest {
    QString targetType; // "document", "chantier", "client"
    QString targetId;
    QString title;
    bool flat = false;
    bool canCopyAttachments = false;
    std::function<void()> onAttachmentCopied;
};

using LinkedEmailsFactory = std::function<QWidget*(const LinkedEmailsRequest& request, QWidget* parent)>;

// Registers a maker under that name (an empty one removes whatever is there).
void setLinkedEmailsFactory(LinkedEmailsFactory factory);
// The block for the request, or null while no maker is registered.
QWidget* makeLinkedEmailsSection(const LinkedEmailsRequest& request, QWidget* parent);
