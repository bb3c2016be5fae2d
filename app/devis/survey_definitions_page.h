#pragma once

#include "core/utils/json.h"
#include "devis/services/devis_service.h"
#include "products/services/products_service.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class ProductSegments;

// The three reference lists surveys are built on.
enum class SurveyDefinitionSection { trades, types, references };

// An object: "fr" (missing or null: the first value); the text when not
// empty, else fallback. A plain value: its text, fallback when empty.
QString surveyLocalized(const Json& value, const QString& fallback = {});

// The form of one entry (none: a new one). Trades are given in the types'
// list only, categories for equipment only (possibly none).
class _DefinitionDialog : public QWidget {
    Q_OBJECT
public:
    _DefinitionDialog(std::optional<Json> entry, std::optional<QList<Json>> trades, std::optional<QList<Json>> categories,
                      QWidget* parent = nullptr);

    // Checks the form ("Obligatoire" under a blank field) and gives the body.
    std::optional<Json> _submit();
    // The configuration copy with the category (none: removed) and the three
    // minutes set, then every null removed, other keys' too.
    static Json _configuration(Json configuration, std::optional<Json> category, const QStringList& minutes);
    // A whole number of the trimmed text, none otherwise ("12.5", "abc", "").
    static std::optional<qint64> _minutes(const QString& text);
    static const QStringList& minutesKeys();

    // "Enregistrer" sends the checked body through save while the dialog
    // stays open; gives it once saved.
    static QCoro::Task<std::optional<Json>> open(QWidget* context, QString title, std::optional<Json> entry,
                                                 std::optional<QList<Json>> trades, std::optional<QList<Json>> categories,
                                                 WriteStep<QCoro::Task<void>(Json)> save);

    static constexpr int kWidth = 460;

private:
    std::optional<Json> _entry;
    std::optional<QList<Json>> _trades;
    std::optional<QList<Json>> _categories;
    Json _configurationCopy;
    std::optional<QString> _tradeId;
    // The configuration's own id until another choice: one missing from the
    // list (or a list that failed to come) is not lost by a save.
    std::optional<Json> _categoryId;

    QLineEdit* _name;
    QLineEdit* _key;
    QLabel* _nameError;
    QLabel* _keyError;
    QComboBox* _trade = nullptr;
    QComboBox* _category = nullptr;
    QList<QLineEdit*> _minuteFields;
};

// One of the lists, with its rows, switches and the dialog that creates
// and edits an entry.
class SurveyDefinitionsPage : public QWidget {
    Q_OBJECT
public:
    explicit SurveyDefinitionsPage(SurveyDefinitionSection section, QWidget* parent = nullptr);

    SurveyDefinitionSection section() const { return _section; }
    const QString& family() const { return _family; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<Json>& entries() const { return _entries; }
    const QList<Json>& trades() const { return _trades; }

    static QString _title(SurveyDefinitionSection section);
    // The dialog's title: the section's, or the family's for references.
    static QString _dialogTitle(SurveyDefinitionSection section, const QString& family);
    // The subtitle parts of an entry, joined by " · ".
    static QString _subtitle(SurveyDefinitionSection section, const QString& family, const Json& entry);
    static bool _editable(SurveyDefinitionSection section, const Json& entry);
    static bool _active(const Json& entry);

    // Only the latest load started applies its answers.
    QCoro::Task<void> _load();
    // The family already shown does nothing.
    void _chooseFamily(const QString& family);
    QCoro::Task<void> _toggle(WriteHandle write, Json entry, bool on);
    QCoro::Task<void> _edit(std::optional<Json> entry);
    QCoro::Task<void> _save(WriteHandle write, std::optional<QString> id, Json body);
    // The request of a save, its failure thrown.
    static QCoro::Task<void> _write(WriteHandle write, DevisService service, SurveyDefinitionSection section, QString family, std::optional<QString> id,
                                    Json body);
    // The kept list, else asked (active ones); a failure gives none, kept not.
    QCoro::Task<QList<Json>> _productCategories();

protected:
    void showEvent(QShowEvent* event) override;

private:
    DevisService& _devis();
    ProductsService& _productsService();
    void _redraw();
    QWidget* _tile(const Json& entry, QWidget* parent);

    SurveyDefinitionSection _section;
    QString _family = QStringLiteral("room_type");
    bool _started = false;
    bool _loading = true;
    std::optional<QString> _error;
    QList<Json> _entries;
    QList<Json> _trades;
    std::optional<QList<Json>> _categories;
    std::optional<DevisService> _devisClient;
    std::optional<ProductsService> _productsClient;
    int _request = 0;

    QPushButton* _add;
    ProductSegments* _segments = nullptr;
    QStackedLayout* _stack;
    QWidget* _progress;
    QWidget* _content = nullptr;
};
