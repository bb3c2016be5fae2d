#pragma once

// What the blocks of the task panel share: the card they are drawn in, the
// time and duration texts, the selection lines and the bottom buttons.
// Private to the panel's files.

#include "intervention/models/prestation_journaliere_models.h"

#include <QColor>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace prestation {

// The panel's card: full width, white at 72 %, radius 18, 16 inside; content goes into column.
QFrame* _card(QWidget* parent, const QString& key, QVBoxLayout** column);
// A plain-text label in the theme's font.
QLabel* _panelText(const QString& text, QWidget* parent, int pixelSize, int weight = 400);
// A card's title: bold, 13 px, in the panel's blue.
QLabel* _blueTitle(const QString& text, QWidget* parent);

// "8:5" → "08:05", "14:30:00" → "14:30"; a date and time, as the server
// may send it, its local time alone ("2025-03-05T08:00" → "08:00", a "Z"
// or an offset converted to local time); a text without ":" unchanged.
QString _hhmm(const QString& text);
// 45 → "45 m", 120 → "2 h", 135 → "2 h 15 m" (halves away from zero).
QString _formatMinutesDisplay(double minutes);
// 30 → "30 min", 120 → "2 h", 95 → "1 h 35 min".
QString _formatMinutesHM(double minutes);

// wanted when ids hold it, else the first id, else 0.
qint64 _resolvedDropdownValue(qint64 wanted, const QList<qint64>& ids);

// One entry of a selection line; isCurrent: the technician's own choice.
struct DropdownItem {
    qint64 id = 0;
    QString label;
    bool isCurrent = false;
};

// Item roles of a selection line's list: the id, whether it is the technician's choice, the mark after the label.
inline constexpr int kDropdownIdRole = 0x0100;
inline constexpr int kDropdownCurrentRole = 0x0101;
inline constexpr int kDropdownMarkRole = 0x0102;

// A labelled drop-down (key "<key>-line", the box "<key>"): entries once per
// id, the shown id (else the first), the technician's entry bold with
// "• actuel", another shown one with "• sélectionné"; closed, red when the
// shown entry is not the technician's. onChange gets the chosen id.
QWidget* _dropdownLine(qint64 shownId, const QList<DropdownItem>& entries, const QString& label, const QString& key,
                       std::function<void(qint64)> onChange, QWidget* parent);

// A bottom button filled with colour, white bold text, radius 10.
QPushButton* _bottomActionButton(const QColor& colour, const QString& text, const QString& key, QWidget* parent);

// Drops a part of the panel that may be handling its own signal.
void _dropLater(QWidget* part);

// ---- the blocks, a file each

// The client the task is billed to (a card titled "Client"). An absent action offers no button.
struct ClientBlockInputs {
    QString name;
    QString address;
    bool provisional = false;
    std::function<void()> onCreate;
    std::function<void()> onPick;
    std::function<void()> onOpenSheet;
};
QWidget* _clientBlock(const ClientBlockInputs& inputs, QWidget* parent);

// The two grey boxes: time on site, travel.
QWidget* _greyInfoBlock(const PrestationDetailData& task, QWidget* parent);
// "INTERVENTIONS FUSIONNÉES": one row per merged intervention.
QWidget* _mergeSourcesBlock(const PrestationDetailData& task, QWidget* parent);

// The job type, work type and billing target (or the two after-sales options).
struct DropdownBlockInputs {
    bool savInvoice = false;
    bool savChantier = false;
    qint64 selectedMetierId = 0;
    qint64 selectedTypeTravailId = 0;
    qint64 selectedEncoderDansId = 0;
    std::function<void(bool)> onSavInvoice;
    std::function<void(bool)> onSavChantier;
    std::function<void(qint64)> onMetier;
    std::function<void(qint64)> onTypeTravail;
    std::function<void(qint64)> onEncoderDans;
};
QWidget* _dropdownBlock(const PrestationDetailData& task, const DropdownBlockInputs& inputs, QWidget* parent);

} // namespace prestation
