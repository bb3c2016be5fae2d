#include "core/ui/snack_bar.h"

#include "core/ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

TiskrelSnackBar* showSnackBar(QWidget* anyWidgetInWindow, const QString& text)
{
    if (!anyWidgetInWindow)
        return nullptr;
    QWidget* window = anyWidgetInWindow->window();
    for (TiskrelSnackBar* old : window->findChildren<TiskrelSnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    return new TiskrelSnackBar(window, text);
}

TiskrelSnackBar::TiskrelSnackBar(QWidget* window, const QString& text) : QFrame(window), _window(window)
{
    setObjectName(QStringLiteral("tiskrel-snack-bar"));
    TiskrelTheme::setRole(this, QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    _label = new QLabel(text, this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    TiskrelTheme::setTextRole(_label, QStringLiteral("snackBar"));
    layout->addWidget(_label);
    window->installEventFilter(this);
    _place();
    show();
    raise();
    QTimer::singleShot(kSnackBarDuration.ms(), this, [this] {
        hide();
        deleteLater();
    });
}

QString TiskrelSnackBar::text() const
{
    return _label->text();
}

bool TiskrelSnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        _place();
    return QFrame::eventFilter(watched, event);
}

void TiskrelSnackBar::_place()
{
    if (!_window)
        return;
    const int available = _window->width() - 32;
    const int width = std::max(120, std::min(available, 560));
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((_window->width() - width) / 2, _window->height() - height - 20, width, height);
}
