#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>

#include <memory>
#include <optional>

class CommercialReorderableLines;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// One billed line of a template as typed.
struct RecurringInvoiceLine {
    QString description;
    QString quantity = QStringLiteral("1");
    QString unitPrice;
    std::optional<QString> taxRuleUuid;

    // From a template's line object: the exact quantity ("2,675"),
    // the unit price as received, the rule only when it is a text.
    static RecurringInvoiceLine fromJson(const Json& line);
    // What the line counts and sends: a quantity that does not read (or is
    // not finite) is 1, a unit price 0, so that the total shown is the one sent.
    double quantityValue() const;
    double unitPriceValue() const;
    // Its total in cents, the exact product rounded once.
    qint64 total() const;
};

// The card that edits one billed line: description, quantity, unit price,
// VAT rule, its total and, when the line may go, a remove button.
class RecurringLineEditor : public QWidget {
    Q_OBJECT
public:
    RecurringLineEditor(std::shared_ptr<RecurringInvoiceLine> line, QList<Json> taxRules, std::function<void()> onChanged,
                        QWidget* parent = nullptr);

    const std::shared_ptr<RecurringInvoiceLine>& line() const { return _line; }
    void setTaxRules(const QList<Json>& rules);
    void setRemove(std::function<void()> onRemove);
    // Its place from 1, in its fields' keys ("recurring-line-price-2").
    void setPosition(int position);
    void refreshTotal();

private:
    void _fillTaxMenu();

    std::shared_ptr<RecurringInvoiceLine> _line;
    QList<Json> _taxRules;
    std::function<void()> _onChanged;
    std::function<void()> _onRemove;
    QComboBox* _tax;
    QLabel* _total;
    QToolButton* _remove;
};

// The form that creates or changes a recurring invoice template. It closes
// with true once saved; leaving it otherwise drops what was typed.
class RecurringInvoiceEditorPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    RecurringInvoiceEditorPage(GestionService service, std::optional<Json> record = std::nullopt, QWidget* parent = nullptr);

    bool isSaving() const;
    QDate firstDueDate() const { return _start; }
    QString frequency() const { return _frequency; }
    const QList<std::shared_ptr<RecurringInvoiceLine>>& lines() const { return _lines; }
    const QList<Json>& taxRules() const { return _taxRules; }
    // The sum of the line totals shown, in cents.
    qint64 total() const;
    // The body _save sends, from the form as it stands.
    Json body() const;

private:
    QCoro::Task<void> _loadTaxRules();
    QCoro::Task<void> _save(WriteHandle handle);
    QString _typingProblem() const;
    QCoro::Task<void> _pickClient();
    QCoro::Task<void> _pickStart();
    void _addLine(std::shared_ptr<RecurringInvoiceLine> line);
    void _removeLine(RecurringInvoiceLine* line);
    void _move(int from, int to);
    void _redraw();
    void _redrawLines();
    void _redrawActions();

    GestionService _service;
    std::optional<Json> _record;
    bool _editing;
    QString _clientId;
    QString _frequency = QStringLiteral("monthly");
    QDate _start;
    bool _startChanged = false;
    QList<std::shared_ptr<RecurringInvoiceLine>> _lines;
    QHash<RecurringInvoiceLine*, RecurringLineEditor*> _editors;
    QList<Json> _taxRules;

    QLineEdit* _title;
    QPushButton* _client;
    QString _clientName;
    QComboBox* _frequencyBox;
    QLineEdit* _interval;
    QPushButton* _startField;
    QLineEdit* _dueDays;
    QCheckBox* _autoIssue;
    CommercialReorderableLines* _lineList;
    QLabel* _totalLabel;
};

// The client search dialog of the template editor: Enter or the arrow
// searches; a row closes it with that client.
class RecurringClientPicker : public QWidget {
    Q_OBJECT
public:
    explicit RecurringClientPicker(GestionService service, QWidget* parent = nullptr);

    const QList<Json>& results() const { return _results; }
    bool isSearching() const { return _searching; }
    // Opens the dialog over context; the chosen client, or none.
    static QCoro::Task<std::optional<Json>> choose(QWidget* context, GestionService service);

private:
    QCoro::Task<void> _searchClients();
    void _redraw();

    GestionService _service;
    QList<Json> _results;
    bool _searching = false;
    QLineEdit* _field;
    QToolButton* _go;
    QWidget* _busy;
    QWidget* _list = nullptr;
};
