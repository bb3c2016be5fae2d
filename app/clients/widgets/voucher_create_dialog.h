#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/dialog_save.h"
#include "gestion/services/gestion_service.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FocusRoute;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;
class TiskrelDecoratedField;

// The pause after the last change of the client search before it is sent.
inline Tunable kVoucherSearchDelay{std::chrono::milliseconds(300)};

// Issues one nominative voucher for one client, a gift card (with a draft
// invoice made by the server) or a promo code, in three steps: "Client",
// "Source" and "Montant", then a view of the new code. Several may be made
// one after the other; closing reports the source of the last one made.
class VoucherCreateDialog : public QFrame {
    Q_OBJECT
public:
    VoucherCreateDialog(FocusRoute* route, bool giftCard, GestionService service, QWidget* parent = nullptr);
    ~VoucherCreateDialog() override;

    bool giftCard() const { return _giftCard; }
    int step() const { return _step; }
    bool isSubmitting() const { return isDialogSaving(this); }
    const std::optional<QString>& submitError() const { return _submitError; }
    const std::optional<Json>& created() const { return _created; }
    const std::optional<QString>& createdSource() const { return _createdSource; }
    const QString& reference() const { return _reference; }
    void setReadAgain(std::function<void()> readAgain) { _readAgain = std::move(readAgain); }
    const QList<Json>& results() const { return _results; }
    bool isSearching() const { return _searching; }
    bool hasSearched() const { return _searched; }
    const std::optional<QString>& searchError() const { return _searchError; }
    const std::optional<Json>& selectedClient() const { return _selectedClient; }
    const QList<Json>& sources() const { return _sources; }
    const std::optional<Json>& selectedSource() const { return _selectedSource; }
    bool areSourcesLoading() const { return _sourcesLoading; }
    const std::optional<QString>& sourcesError() const { return _sourcesError; }
    bool isCodeCopied() const { return _codeCopied; }

    // Amount and validity as the fields hold them: the amount in cents when
    // valid (above 0, at most 100 000 €, no more than two decimals).
    static std::optional<qint64> _amountCents(const QString& text);
    static QString _validateAmount(const QString& text); // empty when fine
    static std::optional<int> _validityValue(const QString& text);
    static QString _validateValidity(const QString& text); // empty when fine
    static QString _money(qint64 cents);

    // Client and source texts.
    static QString _clientName(const Json& client);
    static QString _clientDetail(const Json& client);
    static QString _initial(const QString& name);
    static std::optional<QString> _clientId(const std::optional<Json>& client);
    static QString _sourceName(const Json& source);

    void _nextStep();
    void _back();
    void _submit();
    void _copyCode();
    void _reset();
    void _close();
    void _onClientQueryChanged(const QString& text);
    void _searchNow();
    void _selectClient(Json client);
    void _changeClient();
    void _loadSources();
    void _selectSource(Json source);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kMaxWidth = 640;
    static constexpr double kMaxHeightShare = 0.88;
    static constexpr int kFieldsBesideFrom = 430;
    static constexpr int kResultsMaxHeight = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The frame.
    QWidget* _header();
    void _redrawProgress();
    QWidget* _stepIntro(const QString& title, const QString& text, QWidget* parent);
    void _redrawFooter();
    void _redraw();
    // Steps.
    QWidget* _clientStep();
    QWidget* _sourceStep();
    QWidget* _amountStep();
    void _redrawClientStep();
    void _redrawSourceStep();
    QWidget* _sourceCard(const Json& source, QWidget* parent);
    void _redrawSummary();
    QWidget* _summaryRow(const QString& label, const QString& value, const char* key, QWidget* parent);
    void _redrawSuccess();
    void _checkFields();
    QCoro::Task<void> _searchClients(QString text);
    QCoro::Task<void> _loadSourcesTask(QString clientId);
    QCoro::Task<void> _submitTask(QString clientId, QString source, qint64 cents);

    QPointer<FocusRoute> _route;
    // Compared with, never used: the route's events reach the filter while it is destroyed.
    const QObject* _routeObject;
    bool _giftCard;
    GestionService _service;
    std::function<void()> _readAgain;

    int _step = 0;
    QList<Json> _results;
    bool _searching = false;
    bool _searched = false;
    std::optional<QString> _searchError;
    int _searchGeneration = 0;
    QTimer* _searchTimer;
    std::optional<Json> _selectedClient;
    QList<Json> _sources;
    std::optional<Json> _selectedSource;
    bool _sourcesLoading = false;
    std::optional<QString> _sourcesError;
    int _sourcesGeneration = 0;
    std::optional<QString> _submitError;
    std::optional<Json> _created;
    std::optional<QString> _createdSource;
    QString _reference;
    bool _codeCopied = false;
    bool _fieldsChecked = false;

    QVBoxLayout* _progressBox;
    QStackedLayout* _pages;
    QScrollArea* _scroll;
    QWidget* _scrollInner;
    QVBoxLayout* _noticeBox;
    QPushButton* _closeButton;
    QPushButton* _first;
    QPushButton* _second;
    // Client step.
    QWidget* _searchBlock;
    QLineEdit* _search;
    QProgressBar* _searchSpinner;
    QVBoxLayout* _clientDynamic;
    // Source step.
    QLabel* _stripName;
    QVBoxLayout* _sourceDynamic;
    // Amount step.
    QWidget* _amountPage;
    QBoxLayout* _fieldsRow;
    QLineEdit* _amount;
    QLineEdit* _validity;
    QPlainTextEdit* _description;
    TiskrelDecoratedField* _amountField;
    TiskrelDecoratedField* _validityField;
    QVBoxLayout* _summaryBox;
    // Success view.
    QVBoxLayout* _successBox;
};

// Shows the dialog over context; a tap outside never closes it. Completes
// with the source of the last voucher made before it closed, none when none was.
// readAgain starts reading the list of vouchers again: after an issue whose
// outcome is unknown, so that a code made all the same shows there.
QCoro::Task<std::optional<QString>> showVoucherCreateDialog(QWidget* context, bool giftCard, GestionService service,
                                                            std::function<void()> readAgain);
