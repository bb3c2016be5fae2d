#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/clock.h"
#include "search/services/global_search_service.h"

#include <QList>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

// Typing waits this long after the last change before it searches.
inline Tunable kGlobalSearchDelay{std::chrono::milliseconds(350)};

// The search page: clients, quotes and work sites, and products of the
// active company, six of each at most, for one text.
class GlobalSearchPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    static constexpr int kPerArea = GlobalSearchService::kPerArea;

    explicit GlobalSearchPage(QString text, QWidget* parent = nullptr);
    ~GlobalSearchPage() override;

    QLineEdit* field() const { return _field; }
    bool isLoading() const { return _loading; }
    // Whether typed text still waits for its pause before it is searched.
    bool isSearchPending() const { return _delay.isActive(); }
    const QList<ClientItem>& clients() const { return _clients; }
    const QList<Json>& quotes() const { return _quotes; }
    const QList<ProductItem>& products() const { return _products; }
    const std::optional<QString>& clientsError() const { return _clientsError; }
    const std::optional<QString>& quotesError() const { return _quotesError; }
    const std::optional<QString>& productsError() const { return _productsError; }

    void _onChanged(const QString& text);
    QCoro::Task<void> _search();

    static QString _clientSubtitle(const ClientItem& client);
    static QString _quoteSubtitle(const Json& quote);
    static QString _productSubtitle(const ProductItem& product);

private:
    void _redraw();
    QWidget* _clientsSection();
    QWidget* _devisSection();
    QWidget* _productsSection();
    void _push(QWidget* page);

    GlobalSearchService _service;
    QLineEdit* _field;
    QTimer _delay;
    int _requestCounter = 0;
    bool _loading = false;
    QList<ClientItem> _clients;
    QList<Json> _quotes;
    QList<ProductItem> _products;
    std::optional<QString> _clientsError;
    std::optional<QString> _quotesError;
    std::optional<QString> _productsError;

    QProgressBar* _progress;
    QWidget* _progressGap;
    QVBoxLayout* _resultsHost;
    QWidget* _results = nullptr;
};
