/*
 * Builds a wrapping label whose format is fixed to plain text, so markup shows literally.
 */
#include "core/ui/plain_label.h"

#include <QLabel>

QLabel* plainLabel(const QString& text, QWidget* parent, const char* key)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}
