/*
 * Builds a page with two buttons above a stack that holds a composer and a journal, both made from
 * the same service. A click calls selectSegment(), which keeps the stored index, the look of the
 * buttons and the visible page in step. The first showEvent() moves the stack directly instead, as
 * a passing step that must leave the chosen segment as it was.
 */
#include "communication/communication_hub_page.h"

#include "communication/communication_composer.h"
#include "communication/communication_journal_page.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

CommunicationHubPage::CommunicationHubPage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Messages"), nullptr, parent)
{
    setObjectName(QStringLiteral("communication-hub-page"));
    setEyebrow(QStringLiteral("Communication"));
    setIcon(QStringLiteral("forum"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("communication-hub-segments"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const struct {
        const char* key;
        const char* label;
        const char* icon;
    } segments[2] = {{"communication-hub-send", "Envoyer", "edit"}, {"communication-hub-sent", "Envoyés", "outbox"}};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(segments[i].label));
        button->setObjectName(QString::fromLatin1(segments[i].key));
        button->setCheckable(true);
        button->setMinimumHeight(40);
        TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
        const QString icon = QString::fromLatin1(segments[i].icon);
        tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& colors) { return colors.primary; });
        // The id given here is what idClicked passes to selectSegment(), so it must equal the
        // page's position in the stack: 0 for the composer, 1 for the journal.
        group->addButton(button, i);
        row->addWidget(button, 1);
        _segments[i] = button;
    }
    connect(group, &QButtonGroup::idClicked, this, &CommunicationHubPage::selectSegment);
    column->addWidget(bar);

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("communication-hub-stack"));
    _composer = new CommunicationComposerBody(_service);
    _journal = new CommunicationJournalPage(_service);
    _stack->addWidget(_composer);
    _stack->addWidget(_journal);
    column->addWidget(_stack, 1);

    setBody(body);
    // Must come last: it uses both buttons and the stack, which have no value until the lines
    // above set them.
    selectSegment(0);
}

void CommunicationHubPage::selectSegment(int index)
{
    // Any index other than 1 falls back to 0, so the stack never receives a position it lacks.
    _segment = index == 1 ? 1 : 0;
    for (int i = 0; i < 2; ++i) {
        // The checked button of an exclusive group ignores setChecked(false). Going from 0 to 1,
        // it is the true on button 1 that clears button 0. Neither call emits idClicked, so this
        // does not call itself again.
        _segments[i]->setChecked(i == _segment);
        TiskrelTheme::setVariant(_segments[i], i == _segment ? QStringLiteral("filled") : QStringLiteral("outlined"));
    }
    _stack->setCurrentIndex(_segment);
}

void CommunicationHubPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    // The journal's list asks for its first page when first shown: it is
    // shown once now, before anything is drawn, so that both segments load
    // at open whichever one is chosen.
    const int chosen = _segment;
    // Goes to the stack and not through selectSegment(), so _segment and the buttons do not
    // change. Both moves happen within this one event.
    _stack->setCurrentIndex(1);
    _stack->setCurrentIndex(chosen);
}
