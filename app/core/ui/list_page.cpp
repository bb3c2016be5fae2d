#include "core/ui/list_page.h"

#include <QTimer>

TiskrelListPage::TiskrelListPage(const QString& title, bool createOnShow, QWidget* parent)
    : TiskrelScreenScaffold(title, nullptr, parent), _createOnShow(createOnShow)
{
}

void TiskrelListPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    // After the show has run its course: the creation opens over a page
    // that is laid out and published.
    if (_createOnShow)
        QTimer::singleShot(0, this, [this] { openCreation(); });
}

void TiskrelListPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    fitToWidth();
}
