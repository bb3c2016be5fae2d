#pragma once

#include "core/utils/json.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class TiskrelScreenScaffold;
struct TiskrelHeaderAction;

// A row or card that a tap opens: sized by its own layout (a push button
// takes the theme's button height), drawn by the style sheet it is given.
class SafetyTapButton : public QAbstractButton {
public:
    explicit SafetyTapButton(const QString& key = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The header actions of a settings editor: the removal (an existing record
// only, its tooltip given) and the save, "Enregistrer" or "Ajouter". One
// write at a time: both run as the busy action prefix + "-write".
QList<TiskrelHeaderAction> safetyEditorActions(QWidget* editor, const QString& prefix, bool existing, const QString& removeTooltip,
                                               WriteStep<QCoro::Task<void>()> save, WriteStep<QCoro::Task<void>()> remove);

// The floating button of a settings list, for a user who may manage it; none otherwise.
void safetySetAddButton(TiskrelScreenScaffold* page, bool manage, const QString& text, const QString& key, const QString& icon,
                        std::function<void()> add);

// Asks before removing name; once agreed, runs remove and closes the editor
// with a result. A failure keeps the editor as it was: the press tells why.
QCoro::Task<void> safetyRemoveAndClose(WriteHandle write, QWidget* editor, QString name, WriteStep<QCoro::Task<void>()> remove);

// The colour of a status word of the prevention screens.
QColor safetyTone(const QString& word);

// A hexadecimal colour text ("#62c76b", an alpha in front ignored) as an
// opaque colour; what does not read gives the module's green.
QColor safetyColor(const Json& value);

// An ISO date or date-time as "dd/MM/yyyy" (and " HH:mm") in local time; a
// date alone keeps its date. Empty when the value is not a date.
QString safetyDate(const Json& value);
QString safetyDateTime(const Json& value);

// Opens a document's web address outside the program. Only http and https
// addresses are handed to the system (any other scheme could start a local
// program); those refused or not opened say so while the screen is shown.
QCoro::Task<void> openSafetyUrl(QWidget* context, QString address);

// A small status pill: the label in bold 12-point text in the tone's colour,
// on the tone at 12 % with fully rounded ends.
class SafetyBadge : public QWidget {
    Q_OBJECT
public:
    SafetyBadge(const QString& label, const QString& tone, QWidget* parent = nullptr);

    QString label() const { return _label; }
    QColor color() const { return _color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QColor _color;
};

// A selectable tile: a radio mark (single choice) or a check box, the title
// in bold and an optional subtitle. Its accent is the tone of its tone key,
// else the theme's primary colour. A tap anywhere runs onTap.
class SafetyChoice : public QAbstractButton {
    Q_OBJECT
public:
    SafetyChoice(const QString& title, const QString& subtitle, bool selected, bool single, std::optional<QString> tone,
                 std::function<void()> onTap, QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QColor accent() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QString _subtitle;
    bool _selected;
    bool _single;
    std::optional<QString> _tone;
};

// A square picture filling size by size, cropped to cover it: a "data:"
// address decoded in memory, an "http" one fetched without our token (the
// missing-image icon when that fails). Any other source gives no widget.
class SafetyImage : public QWidget {
    Q_OBJECT
public:
    SafetyImage(const QString& source, int size, QWidget* parent = nullptr);

    bool hasPicture() const { return !_picture.isNull(); }
    bool isMissing() const { return _missing; }
    bool isLoading() const { return _loading; }

    // A picture from the web may not weigh more.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

signals:
    // A fetched picture came, or failed to.
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _fetch(QString address);

    QImage _picture;
    bool _missing = false;
    bool _loading = false;
};

// The image of a source, or null when the source is neither "data:" nor "http".
SafetyImage* safetyImage(const Json& source, int size, QWidget* parent = nullptr);
