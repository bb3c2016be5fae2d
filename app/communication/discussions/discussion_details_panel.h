#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLineEdit;
class QPushButton;

// Who takes part in a discussion and who outside the company may read it:
// the participants, the invited people with the form that invites one more
// (for who may invite), and the access journal (for who may manage it). It
// sends nothing itself: the thread page hands it its invite and revoke.
class DiscussionDetailsPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<Json> participants;
        QList<Json> externals;
        QList<Json> journal;
        bool mayInvite = true;
        bool mayManage = true;
        // The page's presses: it wires "Inviter" (given how to read what is
        // typed as it is pressed) and each "Retirer" as its own writes, so
        // that they outlive this panel, drawn again by their reload.
        std::function<void(QPushButton* button, std::function<QPair<QString, QString>()> typed)> wireInvite;
        std::function<void(QPushButton* button, QString id)> wireRevoke;
        std::function<void()> onClose; // the side panel's close; none in the centred route
    };
    explicit DiscussionDetailsPanel(Inputs inputs, QWidget* parent = nullptr);

    // One person row: the avatar, the name, the subtitle under it, the optional button.
    static QWidget* _Person(const QString& seed, const QString& name, const QString& subtitle, QWidget* trailing = nullptr);
    // "Client invité" and / or "ne suit pas", joined with " · ".
    static QString participantSubtitle(const Json& participant);
    // The second line of a journal entry: the date, its time, " · " and the detail.
    static QString journalLine(const Json& entry);
    // An invited person's address, and the French word of an access that is not open.
    static QString externalSubtitle(const Json& external);

    QLineEdit* emailField() const { return _email; }
    QLineEdit* nameField() const { return _name; }

    static constexpr int kWidth = 300;

private:
    Inputs _in;
    QLineEdit* _email = nullptr;
    QLineEdit* _name = nullptr;
    QPushButton* _inviteButton = nullptr;
};
