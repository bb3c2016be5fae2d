#pragma once

#include "communication/services/communication_service.h"
#include "core/ui/screen_scaffold.h"

class CommunicationComposerBody;
class CommunicationJournalPage;
class QPushButton;
class QStackedWidget;

// "Messages": the composer ("Envoyer") and the journal ("Envoyés") on one
// service, both made at open and kept alive while the other shows.
class CommunicationHubPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit CommunicationHubPage(QWidget* parent = nullptr);

    int segment() const { return _segment; }
    void selectSegment(int index);
    CommunicationComposerBody* composer() const { return _composer; }
    CommunicationJournalPage* journal() const { return _journal; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CommunicationService _service;
    bool _shownOnce = false;
    int _segment = 0;
    QPushButton* _segments[2];
    QStackedWidget* _stack;
    CommunicationComposerBody* _composer;
    CommunicationJournalPage* _journal;
};
