#pragma once

#include "communication/communication_composer_state.h"
#include "communication/services/communication_service.h"
#include "core/utils/clock.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class TiskrelChoiceChip;

// How long the directory search waits after the last keystroke.
inline Tunable kRecipientSearchDelay{std::chrono::milliseconds(320)};

// The composer's "Destinataire": the type chips, the directory search with
// its results, the chosen entry, or the free contact on "Autre". The search
// counter drops the answers of superseded searches.
class CommunicationRecipientSection : public QWidget {
    Q_OBJECT
public:
    CommunicationRecipientSection(const CommunicationService* service, QWidget* parent = nullptr);
    ~CommunicationRecipientSection() override;

    const ComposerRecipient& recipient() const { return _recipient; }
    // The channel decides the subtitle, and whether the chips show.
    void setChannel(const QString& channel);
    // The reset a notification channel asks for: the same as a chip.
    void chooseType(const QString& type);
    void choose(Json entry);

    bool isSearching() const { return _searching; }
    int searchCounter() const { return _counter; }
    const QList<Json>& results() const { return _results; }
    QLineEdit* searchField() const { return _search; }
    QString subtitle() const;

signals:
    void changed();

private:
    void _typed(const QString& text);
    QCoro::Task<void> _runSearch(int counter, QString type, QString text);
    void _redraw();

    const CommunicationService* _service;
    QString _channel = QStringLiteral("email");
    ComposerRecipient _recipient;
    QList<Json> _results;
    bool _searching = false;
    int _counter = 0;
    bool _settingText = false;
    QTimer* _timer;
    QString _pendingType;
    QString _pendingText;

    QWidget* _chips;
    QList<TiskrelChoiceChip*> _chipList;
    QLabel* _fixedLine;
    QWidget* _freeFields;
    QLineEdit* _freeName;
    QLineEdit* _freeAddress;
    QWidget* _searchBox;
    QLineEdit* _search;
    QWidget* _spinner;
    QFrame* _card;
    QLabel* _cardName;
    QLabel* _cardLine;
    QScrollArea* _resultBox;
    QVBoxLayout* _resultRows;
    QLabel* _empty;
};
