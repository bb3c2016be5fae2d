#pragma once

// The pieces a discussion thread is drawn from. Each one shows the values it
// is given and runs the actions it is handed; none keeps state of its own.

#include "core/utils/json.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;
class TiskrelFlowLayout;

// Internal notes are amber wherever they are shown or written.
inline const QColor kDiscussionNoteAmber{0xF5, 0x9E, 0x0B};

// "Ouverte", "Close", "Archivée"; the word itself for any other status.
QString discussionStatusLabel(const QString& status);
// The name a picked file travels and shows under: its base name.
QString discussionFileName(const QString& path);

// A small fully rounded label: muted (muted text on the neutral container)
// or in the primary colour on primary at 9 %.
class DiscussionTag : public QFrame {
    Q_OBJECT
public:
    DiscussionTag(const QString& label, const QString& icon = {}, bool muted = false, QWidget* parent = nullptr);
    QString label() const { return _label; }

private:
    QString _label;
};

// A very small bold label in the tertiary container colours ("client", "note interne").
class DiscussionPill : public QFrame {
    Q_OBJECT
public:
    DiscussionPill(const QString& label, const QString& icon = {}, QWidget* parent = nullptr);
    QString label() const { return _label; }

private:
    QString _label;
};

// One message: own ones at the right without avatar or name, others at the
// left after the author's avatar; at most 560 wide, rounded 16 but 4 at the
// bottom corner on the author's side; amber for a note, tinted primary for
// one's own, the neutral container otherwise.
class DiscussionMessageBubble : public QWidget {
    Q_OBJECT
public:
    DiscussionMessageBubble(const Json& message, bool mine, QWidget* parent = nullptr);

    enum class Look { note, mine, other };
    Look look() const { return _look; }
    bool isMine() const { return _mine; }
    // The body as it is shown (plain text), "" when left out.
    QString bodyText() const { return _body; }
    QStringList attachmentNames() const { return _attachments; }
    QFrame* bubble() const { return _bubble; }

    static constexpr int kMaxWidth = 560;
    static constexpr double kLineHeight = 1.45;

private:
    bool _mine;
    Look _look;
    QString _body;
    QStringList _attachments;
    QFrame* _bubble = nullptr;
};

// The writing bar: the page's field (1 to 6 lines), the picked files as
// chips, the attach button, the note toggle and "Envoyer". Control+Enter and
// Meta+Enter send; Enter alone adds a line.
class DiscussionComposer : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> flipNote;
        std::function<void()> pickFiles;
        std::function<void(int index)> removeFile;
        std::function<void()> send;
    };
    // field stays the page's: the composer lays it out and hands it back when it goes.
    DiscussionComposer(QPlainTextEdit* field, bool note, const QStringList& files, bool sending, Actions actions, QWidget* parent = nullptr);
    ~DiscussionComposer() override;

    QPlainTextEdit* field() const { return _field; }
    QPushButton* sendButton() const { return _send; }
    QToolButton* attachButton() const { return _attach; }
    QToolButton* noteButton() const { return _note; }

    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 6;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fitField();

    QPlainTextEdit* _field;
    Actions _actions;
    QPushButton* _send = nullptr;
    QToolButton* _attach = nullptr;
    QToolButton* _note = nullptr;
};

// A thin rule, the label in small bold muted text, a thin rule.
class DiscussionDaySeparator : public QWidget {
    Q_OBJECT
public:
    explicit DiscussionDaySeparator(const QString& label, QWidget* parent = nullptr);
    QString label() const { return _label; }

private:
    QString _label;
};

// A round forum icon and "Aucun message".
class DiscussionEmptyThread : public QWidget {
    Q_OBJECT
public:
    explicit DiscussionEmptyThread(QWidget* parent = nullptr);
};

// "Discussion close" / "archivée" / "fermée", with "Rouvrir" or
// "Désarchiver" for who may manage it.
class DiscussionClosedBar : public QFrame {
    Q_OBJECT
public:
    DiscussionClosedBar(const QString& status, bool mayManage, QWidget* parent = nullptr);
    static QString text(const QString& status);
    // "Rouvrir" or "Désarchiver", for its page to wire as a press (null
    // without the right to manage).
    QPushButton* reopenButton() const { return _reopen; }

private:
    QPushButton* _reopen = nullptr;
};

// The title, its subject and status tags, and the actions at the right:
// the header of a thread shown beside the list.
class DiscussionEmbeddedHeader : public QWidget {
    Q_OBJECT
public:
    DiscussionEmbeddedHeader(const QString& title, const Json& discussion, const QList<QWidget*>& actions, QWidget* parent = nullptr);
};
