#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/expenses/expense_rules.h"
#include "gestion/services/gestion_service.h"

#include <QDate>
#include <QList>

#include <optional>

class ErrorView;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A new overhead expense: label, category, supplier, reference, dates,
// amounts, recurrence, payment and notes. It closes with true once saved.
// Without categories given, it asks the backend for them.
class ExpenseEditorPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    ExpenseEditorPage(GestionService service, QList<Json> categories, QWidget* parent = nullptr);

    bool isSaving() const;
    QDate expenseDate() const { return _expenseDate; }
    std::optional<QDate> dueDate() const { return _dueDate; }
    const QList<Json>& categories() const { return _categories; }
    // The notice of categories that did not load, with its "Réessayer".
    ErrorView* categoriesNotice() const { return _categoriesFailure; }
    void save();

    static inline const QDate kFirstDate{2015, 1, 1};
    static inline const QDate kLastDate{2100, 1, 1};

private:
    QCoro::Task<void> _loadCategories();
    QCoro::Task<void> _pickExpenseDate();
    QCoro::Task<void> _pickDueDate();
    QCoro::Task<void> _save(WriteHandle write);
    void _fillCategories();
    void _showDates();
    void _publishActions();
    expense::Draft _draft() const;

    GestionService _service;
    QList<Json> _categories;
    QDate _expenseDate;
    std::optional<QDate> _dueDate;

    QLineEdit* _label;
    QComboBox* _category;
    ErrorView* _categoriesFailure = nullptr;
    QLineEdit* _supplier;
    QLineEdit* _reference;
    QPushButton* _expenseDateButton;
    QPushButton* _dueDateButton;
    QLineEdit* _amount;
    QLineEdit* _tax;
    QComboBox* _recurrence;
    QComboBox* _paymentStatus;
    QPlainTextEdit* _notes;
};
