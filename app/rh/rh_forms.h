#pragma once

#include "core/widgets/after_unknown.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/typed_number.h"
#include "rh/services/rh_service.h"

#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// How a dialog's write ended: sent (the dialog closes, the screen reloads),
// skipped (nothing to send: it closes, nothing reloads) or failed (the
// screen has told why: it stays open with everything typed).
enum class RhWrite { sent, skipped, failed };

// What a form dialog runs on confirmation. check, when given, tells in the
// dialog why the input cannot be sent (an empty text lets it through).
struct RhFormActions {
    std::function<QString()> check;
    // Given the handle of the dialog's save step.
    WriteStep<QCoro::Task<RhWrite>()> write;
    // Given the confirm button once it exists, for a dialog that enables it
    // by what is chosen.
    std::function<void(QPushButton*)> placed;
    // What a write whose outcome is unknown does before the dialog offers
    // its confirm again. No default.
    AfterUnknown unknown;
};

// Opens body as the dialog title over context with "Annuler" and the
// confirm button (key confirmKey). The confirm runs the write while the
// dialog is held open and the button busy, so a second press sends nothing
// and a failure loses nothing. True when the write was sent.
QCoro::Task<bool> rhFormDialog(QWidget* context, QString title, QWidget* body, QString confirmLabel, QString confirmKey,
                               RhFormActions actions, int width = 0);

// A read-only date field: tapping it opens the calendar (2000-01-01 to
// 2200-01-01, on its date or today). It shows the day as dd/MM/yyyy and
// gives it as year-month-day, as the backend takes it (text()); "Effacer"
// empties it when it holds one, a calendar sign otherwise.
class RhDateField : public QWidget {
    Q_OBJECT
public:
    RhDateField(const QString& label, const QString& value, const QString& key, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* line() const { return _line; }
    QToolButton* endButton() const { return _end; }
    QCoro::Task<void> pick();

    static const QDate kFirst;
    static const QDate kLast;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _redraw();

    QString _value;
    QLineEdit* _line;
    QToolButton* _end;
};

// A day and a time, each a tile that opens the kit's picker: the calendar
// (tile key "<key>-date", the day as dd/MM/yyyy) and the time (tile key
// "<key>-time", HH:mm; the picker's keys "<key>-time-pick-…").
class RhMomentField : public QWidget {
    Q_OBJECT
public:
    RhMomentField(const QString& label, const QDate& day, const QTime& time, const QString& key, QWidget* parent = nullptr);

    QDate day() const { return _day; }
    QTime time() const { return _time; }
    // As the HR backend takes it: ISO 8601 with the offset of Brussels that day.
    QString iso() const;
    QCoro::Task<void> pickDay();
    QCoro::Task<void> pickHour();

private:
    void _redraw();

    QString _label;
    QString _key;
    QDate _day;
    QTime _time;
    QPushButton* _dayTile;
    QPushButton* _timeTile;
};

// A labelled line field added to column.
QLineEdit* rhFormLine(QVBoxLayout* column, const QString& label, const QString& key, const QString& value = {}, const QString& hint = {},
                      bool numeric = false);
// A switch added to column.
class QCheckBox;
QCheckBox* rhFormSwitch(QVBoxLayout* column, const QString& text, const QString& key, bool on);
// A dialog's body and its column of fields.
QWidget* rhFormColumn(QVBoxLayout*& column);
// A labelled choice of (code, label) pairs, preset to the code given.
QComboBox* rhFormChoice(QVBoxLayout* column, const QString& label, const QString& key, const QList<std::pair<QString, QString>>& entries,
                        const QString& preset);

// A pdf or picture picked through the open dialog under group, read whole;
// none when cancelled. A file that cannot be read throws its French error.
QCoro::Task<std::optional<RhPickedFile>> rhPickFile(QWidget* owner, QString title, QString group);

// Typed text as a whole number ("12", " 7 ", "1 200"), read by the kit's
// reader of typed numbers; none for anything else.
std::optional<qint64> rhWhole(const QString& typed);

// A number field of a form: its line, its label as shown, its rules.
struct RhNumberField {
    QPointer<QLineEdit> line;
    QString label;
    typed::Rules rules;
};
// The first refusal among the fields ("Jours attribués : nombre attendu."),
// empty when every one reads: the form's check, so that a typo is refused
// in the dialog instead of being sent as 0 or a default.
QString rhNumbersRefusal(const QList<RhNumberField>& fields);
// A training score, out of 100; a count of months or days, whole. Both may stay empty.
inline const typed::Rules kRhTrainingScore{.decimals = 2, .max = exact::Decimal::of(100), .required = false};
inline const typed::Rules kRhWholeOptional{.decimals = 0, .required = false};

enum class DetailTone;
// A small pill of text in a tone (its key given).
class RhChip : public QWidget {
    Q_OBJECT
public:
    RhChip(const QString& text, DetailTone tone, const QString& key = {}, QWidget* parent = nullptr);
    QString text() const { return _text; }
    DetailTone tone() const { return _tone; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    DetailTone _tone;
};

// A write with nothing to send.
QCoro::Task<RhWrite> rhSkipped();

// A download: the save dialog first, under the server's name made safe
// (fallback when it has none), then the bytes fetched and written there
// unchanged; a failure shows its text in the snack bar.
QCoro::Task<void> rhDownloadTo(QWidget* owner, QString suggested, QString fallback, std::function<QCoro::Task<QByteArray>()> fetch);
