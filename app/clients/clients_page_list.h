#pragma once

#include "clients/models/client_models.h"
#include "core/utils/clock.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ErrorView;
class PagedListModel;
class PagedListView;
class QLabel;
class QStackedLayout;
class QVariantAnimation;

// How long a jump to a letter of the rail scrolls.
inline Tunable kClientsLetterJump{std::chrono::milliseconds(280)};

// One client of the list, 72 pixels high: the symbol, the name and, below
// it, the default address and the phone; the reseller and review pills; a
// chevron. A click opens the client.
class ClientRow : public QAbstractButton {
    Q_OBJECT
public:
    ClientRow(const ClientItem& client, QWidget* parent = nullptr);

    qint64 clientId() const { return _id; }
    // The subtitle: the default address's compact text and the phone, those not blank, joined by " · ".
    static QString subtitleOf(const ClientItem& client);

    QSize sizeHint() const override { return {320, kHeight}; }
    QSize minimumSizeHint() const override { return {0, kHeight}; }

    static constexpr int kHeight = 72;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 _id;
};

// A letter of the rail: bold in the primary colour when a loaded client
// has it, dimmed and inert otherwise.
class AlphabetLetterButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AlphabetLetterButton(const QString& letter, QWidget* parent = nullptr);
    QString letter() const { return _letter; }
    QSize sizeHint() const override { return {28, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _letter;
};

// "A" to "Z", then "#", then a small downward arrow, 34 pixels wide.
class AlphabetRail : public QWidget {
    Q_OBJECT
public:
    AlphabetRail(std::function<void(const QString&)> onLetter, QWidget* parent = nullptr);

    void setIndexed(const QHash<QString, int>& indexes);
    AlphabetLetterButton* button(const QString& letter) const;

    static const QStringList& letters();
    static constexpr int kWidth = 34;

private:
    QList<AlphabetLetterButton*> _buttons;
};

// What the page hands its list body.
struct ClientsListInputs {
    bool loading = true;
    std::optional<QString> error;
    QList<ClientItem> clients;
    int total = 0;
    bool hasMore = false;
    bool loadingMore = false;
    // Changes each time the list is replaced; within one, clients are only appended.
    int generation = 0;
};

struct ClientsListActions {
    std::function<void()> loadMore;
    std::function<void()> refresh;
    std::function<void()> retry;
    std::function<void(const ClientItem&)> open;
};

// The list body of the clients page: the progress indicator, the error or
// empty pane, or the count line, the rows (built only while in view) and the
// alphabet rail.
class ClientsList : public QWidget {
    Q_OBJECT
public:
    explicit ClientsList(ClientsListActions actions, QWidget* parent = nullptr);

    void setInputs(ClientsListInputs inputs);
    const ClientsListInputs& inputs() const { return _inputs; }

    PagedListView* view() const { return _view; }
    AlphabetRail* rail() const { return _rail; }
    const QHash<QString, int>& letterIndexes() const { return _indexes; }

    // "N sur T clients", or "T client(s)".
    static QString countText(int listed, int total);
    // The letter a display name is indexed under ("A" to "Z" or "#"); none for a blank name.
    static std::optional<QString> _firstLetter(const QString& name);
    // For each letter, the position of the first client that has it.
    static QHash<QString, int> _letterIndexes(const QList<ClientItem>& clients);
    // Where row index begins: 72-pixel rows, 1-pixel dividers, an 8-pixel inset.
    static int rowOffset(int index) { return index * (ClientRow::kHeight + 1) + kInset; }

    void _jumpToLetter(const QString& letter);
    void _loadMoreIfNeeded();

    static constexpr int kInset = 8;
    static constexpr int kSide = 12;
    static constexpr int kPrefetchPixels = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _pane(const QString& icon, QLabel** message);

    ClientsListActions _actions;
    ClientsListInputs _inputs;
    QHash<QString, int> _indexes;

    QStackedLayout* _stack;
    QWidget* _loadingPage;
    ErrorView* _errorPage;
    QWidget* _emptyPage;
    QWidget* _listPage;
    QLabel* _emptyText = nullptr;
    QLabel* _count;
    PagedListModel* _model;
    PagedListView* _view;
    QWidget* _footer;
    AlphabetRail* _rail;
    QPointer<QVariantAnimation> _jump;
};
