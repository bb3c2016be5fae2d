#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QVariant>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;
class TiskrelPageStack;

// Keeps typed work that is not saved yet from being dropped without asking.
// While the owner (a page, or a form inside one) holds unsaved work, leaving
// it any way — back, another module, a tab switch, another company, signing
// out — is refused and asks `title` with "Les informations encodées seront
// perdues.", "Continuer la saisie" (key "confirm-cancel") and "Abandonner"
// ("confirm-accept"). "Abandonner" makes the move that was refused; without
// one waiting (the page's own close), the page closes. The guard registers
// with the owner's navigator whenever the owner is shown; it dies with it.
// While a write of the owner runs, leaving is refused without a question.
//
// Every input of a page is watched without asking for it: a line or text
// edit, an editable drop-down, a spin box or a check box shown on a page
// (the kit's decorated fields, and every input under a scope given to
// trackInputs, too) remembers what it showed before the user first changed
// it, and once shown on a page it installs the page's guard. A field that
// only looks for something (its key or hint says "search"/"Rechercher") is
// not work to keep. The page is unsaved
// while one of its fields differs from that; markLoaded / markSaved make
// what the fields show now the reference again. A page (or a part of it)
// that saves as it goes, or holds nothing worth keeping, calls optOut.
// A dialog or side panel is asked the same way as a part (mayReplace)
// before the user's Escape, barrier tap or close tile dismisses it, and
// before the window closes over it; one that holds nothing worth keeping
// (a search, a picker, a confirmation) calls optOut on its content.
class TiskrelLeaveGuard : public QObject {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Abandonner les modifications ?");
    static inline const QString kMessage = QStringLiteral("Les informations encodées seront perdues.");

    // Guards `owner` (a page, or a form on one with a guard of its own) by a
    // state besides its fields: files or a picture picked, lines added, a
    // client chosen, a list reordered. The owner is unsaved while `unsaved`
    // answers true; a write of it holds the page by Writing meanwhile.
    static void trackState(QWidget* owner, std::function<bool()> unsaved);

    // The page asks `title` instead of the usual question.
    static void setQuestion(QWidget* page, QString title);
    // The same, and what `message` answers when it asks, instead of
    // kMessage: what leaving does to the page's work.
    static void setQuestion(QWidget* page, QString title, std::function<QString()> message);

    // Watches `field` (a QLineEdit, QTextEdit, QPlainTextEdit, QComboBox,
    // spin box, checkable button, choice chip; any other button by its text,
    // as a picker's button shows what was picked).
    static void trackField(QWidget* field);
    // Watches every input under `scope` now (plain Qt inputs of a form).
    static void trackInputs(QWidget* scope);
    // From now on every input shown on a page is watched (once per program;
    // every navigator calls it).
    static void watchEveryInput();
    // What the fields under `scope` show now is what was loaded / saved.
    static void markLoaded(QWidget* scope);
    static void markSaved(QWidget* scope) { markLoaded(scope); }
    // The fields under `scope` are not work to keep (it saves as it goes, or
    // they only look for something).
    static void optOut(QWidget* scope);
    // A part that saves as it goes with a delay (a card's debounce): `flush`
    // sends what still waits whenever its page agrees to be left, before it
    // is dropped.
    static void flushBeforeLeave(QWidget* part, std::function<void()> flush);
    // Whether what is typed into `field` is asked about when its page is
    // left: it is watched, shown on a page, not in a dialog, not opted out.
    static bool isWatched(const QWidget* field);
    // Whether a watched field under `owner` (not under a guard of its own
    // further in) differs from what was loaded or saved.
    static bool isEdited(const QWidget* owner);

    // A page that shows a page stack of its own (an application with its
    // own navigation inside the shell): leaving it asks the pages of
    // `inner` first, each with its own question, and "Abandonner" there
    // makes the move that was refused.
    static void guardInnerStack(QWidget* page, TiskrelPageStack* inner);

    // Whether the content `part` may be dropped or replaced now (a section,
    // a tab, a pane's child): every kit container asks it before it swaps.
    // Unsaved work under it (a watched field changed, a form's own guard or
    // state inside it) asks its page's question: "Abandonner" runs `move`
    // again, which then passes; "Continuer la saisie" drops it. While a write
    // under it runs, refused without a question. When it passes, what an
    // auto-saved part under it still waits to send is flushed first.
    static bool mayReplace(QWidget* part, std::function<void()> move);

    // A host of several navigators (the shell's spaces) that asks its pages
    // its own way, showing the one that refuses: `ask` answers whether every
    // page under `host` may go, and keeps `retry` for a refusing one.
    static void setLeaveAllQuestion(QWidget* host, std::function<bool(std::function<void()> retry)> ask);
    // Whether the window showing `root` may close now. Refused without a
    // question while a write of the kit runs anywhere; otherwise every
    // dialog open over the window, then every page of every navigator under
    // root is asked (through its host's question where it has one). One
    // that refuses asks its user; once they chose to leave every one,
    // `close` is called and the next call agrees.
    static bool mayCloseWindow(QWidget* root, std::function<void()> close);

    // What the fields under `scope` show as a write of them starts (an
    // in-place save that stays on the page): once it succeeded, done()
    // makes those values what was saved, so that leaving asks nothing for
    // them; a field typed into meanwhile stays unsaved. The kit's press
    // takes it from PressOptions::saves.
    // A part saved by a write of its own (a card with its own "Enregistrer"
    // inside a form): a Saving of a scope around it leaves its fields as
    // they are. The kit's press marks its PressOptions::saves so.
    static void savesItself(QWidget* part);
    class Saving {
    public:
        explicit Saving(QWidget* scope);
        void done();

    private:
        QList<QPair<QPointer<QObject>, QVariant>> _sent;
    };

    // While it lives, leaving the page that holds `scope` is refused without
    // a question: the final write of its work runs.
    class Writing {
    public:
        explicit Writing(QWidget* scope);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        QPointer<QWidget> _scope;
    };
    static bool isWriting(const QWidget* owner);

    bool isAsking() const { return _asking; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TiskrelLeaveGuard(QWidget* owner);
    static TiskrelLeaveGuard* _of(QWidget* owner);
    friend class TiskrelFieldWatch;
    void _register();
    bool _mayLeave();
    bool _unsaved() const;
    QCoro::Task<void> _ask();
    static QCoro::Task<void> _askForPart(QPointer<QWidget> part, QString title, QString message, std::function<void()> move);
    QString _messageText() const { return _message ? _message() : kMessage; }

    QWidget* _owner;
    QList<std::function<bool()>> _unsavedChecks;
    QList<std::function<void()>> _flushes;
    QString _title = kTitle;
    std::function<QString()> _message;
    bool _asking = false;
    bool _leaving = false;
    bool _registered = false;
};
