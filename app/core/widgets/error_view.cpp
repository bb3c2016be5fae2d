#include "core/widgets/error_view.h"

#include "core/http/plain_error_message.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ErrorView::ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    _message = new QLabel(this);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    column->addWidget(_message);
    column->addSpacing(14);
    _retry = new QPushButton(QStringLiteral("Réessayer"), this);
    TiskrelTheme::setVariant(_retry, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_retry, QStringLiteral("refresh"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    _retry->setCursor(Qt::PointingHandCursor);
    connect(_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setMessage(message);
}

void ErrorView::setMessage(const QString& message)
{
    // The frame's texts are French sentences; a page that slipped through is not one.
    _message->setText(looksLikeHtml(message.trimmed()) ? QStringLiteral("Réponse invalide du serveur.") : message);
}
