#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "labels/services/labels_service.h"
#include "products/models/product_models.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;
class TiskrelScreenScaffold;

// How long the search waits after the last change of its text.
inline Tunable kLabelSearchDelay{std::chrono::milliseconds(350)};

// The preview of what a label carries: name, reference and, for food, the
// ingredients, allergens and best-before date the server computed.
class ProductLabelPreview : public QFrame {
    Q_OBJECT
public:
    explicit ProductLabelPreview(const Json& label, QWidget* parent = nullptr);
    // An ISO date as "dd/MM/yyyy" (as read, no time-zone change); any other text unchanged.
    static QString _dateLabel(const QString& text);
};

// Prints the shelf and packaging labels of one product: a search, the
// preview, the manufacturing date and copies, then the server's PDF to the
// print dialog or the share sheet. A newer search or label request drops the
// answers of the ones it replaces.
class ProductLabelPage : public QWidget {
    Q_OBJECT
public:
    explicit ProductLabelPage(QWidget* parent = nullptr);

    const QList<ProductItem>& results() const { return _results; }
    const std::optional<ProductItem>& product() const { return _product; }
    const std::optional<Json>& label() const { return _label; }
    const std::optional<QString>& error() const { return _error; }
    int copies() const { return _copies; }
    const QDateTime& date() const { return _date; }
    bool isSearching() const { return _searching; }
    // Whether typed text still waits for its pause before it is searched.
    bool isSearchPending() const;
    bool isPrinting() const { return _printing; }
    bool _horeca() const;

    void choose(const ProductItem& product);
    void setCopies(int copies);
    void setDate(QDate date);
    void clearProduct();
    void print(bool share = false);

    // The copies the dialog gives for the entered text: the current number
    // when it is not an integer, else the number within 1 to 100.
    static int copiesFrom(const QString& text, int current);
    // "1 exemplaire", "2 exemplaires".
    static QString copiesLabel(int copies);
    // "etiquettes-" + the name with each run of other than ASCII letters and digits as one "-", + ".pdf".
    static QString shareFileName(const QString& productName);

    static inline const QString kPrintFailure =
        QStringLiteral("Impression impossible. Vérifie qu’une imprimante est disponible et que la fiche produit est complète.");

private:
    void _runSearch(const QString& text);
    QCoro::Task<void> _searchNow(QString text, int request);
    QCoro::Task<void> _loadLabel();
    QCoro::Task<void> _pickDate();
    QCoro::Task<std::optional<int>> _showCopiesDialog();
    QCoro::Task<void> _chooseCopies();
    QCoro::Task<void> _print(bool share);
    QCoro::Task<void> _probeShare();
    void _redraw();

    const LabelsService& _service();

    std::optional<LabelsService> _labels;
    QTimer* _timer;
    QString _pendingText;
    QList<ProductItem> _results;
    std::optional<ProductItem> _product;
    QDateTime _date;
    int _copies = 1;
    std::optional<Json> _label;
    bool _searching = false;
    bool _loadingLabel = false;
    bool _printing = false;
    bool _shareAvailable = false;
    std::optional<QString> _error;
    int _searchRequest = 0;
    int _labelRequest = 0;

    TiskrelScreenScaffold* _scaffold;
    QLineEdit* _search;
    QWidget* _searchBusy;
    QVBoxLayout* _column;
    QPointer<QWidget> _shown;
};
