#pragma once

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "rh/services/rh_service.h"

#include <QFrame>
#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The HR load-error pane: a refused access (told by words of the error's
// text) or any other failure, never the text itself; "Réessayer" when a
// retry is given, "Retour" when the navigator can go back, and no button
// row when it would be empty.
class _RhLoadError : public QWidget {
    Q_OBJECT
public:
    _RhLoadError(const QString& errorText, std::function<void()> retry = {}, QWidget* parent = nullptr);

    static bool isRefusedAccess(const QString& errorText);

    bool refused() const { return _refused; }
    // Null while it holds no button.
    QWidget* buttonRow() const { return _row; }

    static constexpr int kMaxWidth = 560;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _placeButtons();

    bool _refused;
    bool _placed = false;
    bool _canGoBack = false;
    std::function<void()> _retry;
    QFrame* _card;
    QWidget* _row = nullptr;
};

// A list of records with one add action: "Ajouter" at the right, then one
// card per record (objects only, in order), tappable when onTap is given.
class _AdminList : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString(const Json&)>;
    using Trailing = std::function<QWidget*(const Json&)>;
    using Tap = std::function<void(const Json&)>;

    _AdminList(const QList<Json>& items, const QString& icon, Text title, Text subtitle, std::function<void()> onAdd,
               Trailing trailing = {}, Tap onTap = {}, QWidget* parent = nullptr);

    QPushButton* addButton() const { return _add; }
    // The cards, in the order of the records shown.
    const QList<QFrame*>& cards() const { return _cards; }

private:
    QPushButton* _add;
    QList<QFrame*> _cards;
};

// One key figure: the icon in the primary colour, beside it the value above the label.
class _RhMetric : public QFrame {
    Q_OBJECT
public:
    _RhMetric(const QString& label, const QString& value, const QString& icon, QWidget* parent = nullptr);

    QLabel* valueLabel() const { return _value; }

    static constexpr int kWidth = 205;

private:
    QLabel* _value;
};

// The body of an HR screen: a progress indicator until the first answer,
// then the content or the load-error pane. A new load keeps what is shown
// until its own answer; the answer of a load that a newer one replaced is
// dropped (the loads are numbered). F5 anywhere inside loads again.
class RhLoadArea : public QStackedWidget {
    Q_OBJECT
public:
    // retry: what the error pane's "Réessayer" runs; none offers no "Réessayer".
    // refresh: what F5 runs, the retry when none.
    explicit RhLoadArea(std::function<void()> retry, QWidget* parent = nullptr, std::function<void()> refresh = {});

    // The value of task when it is still the newest load by then (the screen
    // draws it with showContent); none when a newer load started or when it
    // failed (the error pane then shows). Cancelled when the area is gone.
    template <typename T>
    QCoro::Task<std::optional<T>> load(QCoro::Task<T> task);

    void showContent(QWidget* content);
    void showError(const QString& errorText);

    bool isLoading() const { return _loading; }
    QWidget* content() const { return _content; }
    _RhLoadError* errorPane() const { return _error; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int _begin();
    bool _answered(int number);
    void _drop(QWidget* shown);

    std::function<void()> _retry;
    std::function<void()> _refresh;
    QWidget* _progress;
    QPointer<QWidget> _content;
    QPointer<_RhLoadError> _error;
    bool _loading = false;
    int _number = 0;
};

template <typename T>
QCoro::Task<std::optional<T>> RhLoadArea::load(QCoro::Task<T> task)
{
    const int number = _begin();
    std::optional<T> value;
    try {
        value.emplace(co_await guarded(this, std::move(task)));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (_answered(number))
            showError(text);
        co_return std::nullopt;
    }
    if (!_answered(number))
        co_return std::nullopt;
    co_return value;
}

// A scrolling column for an HR panel's content, its margins set.
class QScrollArea;
QScrollArea* rhScrollColumn(QWidget* content);
// A rounded card of the surface colour, with its key.
QFrame* rhCard(const QString& key, QWidget* parent = nullptr);

// Typed hours or a cost, read by the kit's reader of typed numbers ("7,5"
// is 7.5); none for anything else ("7 h", "", "1e3").
std::optional<double> rhDecimal(const QString& typed);

// A received figure as a French reader reads it, through the kit's
// formatter: 13.5 or "13.5" is "13,5", 12.0 is "12", 1604.25 "1 604,25". A
// text that is no number is shown as it is, a null or an absent value is
// the fallback.
QString rhFigure(const Json& value, const QString& fallback = {});
// A received day or moment as users read it ("05/03/2025", "05/03/2025
// 08:45", local); the text as received when it does not read, the
// fallback when there is none.
QString rhShownDate(const Json& value, const QString& fallback = {});

// The greatest file sent to the HR backend ("maximum 15 Mo").
inline constexpr qint64 kRhPickedMaxBytes = 15 * 1024 * 1024;
// A file the user picked, read on a worker: a picture through the kit's
// import (upright, bounded, no metadata), any other file whole within
// kRhPickedMaxBytes; a French refusal naming the file otherwise.
QCoro::Task<RhPickedFile> rhReadPicked(QString path);
// The bytes written to path whole, or not at all; a French error otherwise.
void rhWriteFile(const QString& path, const QByteArray& bytes);
// A message field of minLines to maxLines lines that takes line breaks.
QPlainTextEdit* rhMessageField(int minLines, int maxLines, const char* key);
