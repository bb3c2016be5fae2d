/*
 * Collects one new expense in a form and sends it. The widgets hold the typed text and the chosen
 * codes, while the two dates live in _expenseDate and _dueDate and are only shown on their
 * buttons. Both save() and the header action end in _save(), which takes one expense::Draft of the
 * whole form, has expense::refusal() judge it and sends expense::body() of that same draft.
 * Categories come from the constructor or from _loadCategories(), and _fillCategories() turns
 * either into choices. The pickers, the fetch and the save are coroutines awaited through
 * guarded() on the page.
 */
#include "gestion/expenses/expense_editor_page.h"

#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The field has no parent yet: the caller must put it in a layout or widget that takes ownership.
// The key becomes its object name and is read as Latin-1.
QLineEdit* expenseLine(const char* key, const QString& hint = {})
{
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(key));
    field->setPlaceholderText(hint);
    return field;
}

// A numeric field with "€" after it.
QLineEdit* expenseMoneyField(const char* key)
{
    QLineEdit* field = expenseLine(key);
    // This only advises the input method, so letters can still arrive from a keyboard or a paste.
    // What was typed is judged at saving, by expense::refusal().
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

// Adding the field to the row's layout makes the box its parent. The stretch of 1 gives the field
// all the spare width, and the sign keeps its own.
QWidget* expenseWithEuro(QLineEdit* field)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(field, 1);
    auto* euro = new QLabel(QStringLiteral("€"));
    euro->setTextFormat(Qt::PlainText);
    row->addWidget(euro);
    return box;
}

QPushButton* expenseDateButton(const char* key, const QString& icon)
{
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(key));
    button->setCursor(Qt::PointingHandCursor);
    TiskrelTheme::setVariant(button, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

// The expense date starts at today by Clock and the due date starts unset. The service and the
// categories are moved into members first, so the body reads only the members.
ExpenseEditorPage::ExpenseEditorPage(GestionService service, QList<Json> categories, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Nouveau frais"), nullptr, parent), _service(std::move(service)),
      _categories(std::move(categories)), _expenseDate(Clock::now().date())
{
    setObjectName(QStringLiteral("expense-editor-page"));
    setSubtitle(QStringLiteral("Une dépense de structure, sans stock ni réception."));
    setIcon(QStringLiteral("account_balance_wallet"));

    _label = expenseLine("expense-field-label", QStringLiteral("Libellé de la dépense"));
    _category = new QComboBox;
    _category->setObjectName(QStringLiteral("expense-field-category"));
    _supplier = expenseLine("expense-field-supplier");
    _reference = expenseLine("expense-field-reference", QStringLiteral("N° de facture fournisseur"));
    _expenseDateButton = expenseDateButton("expense-field-date", QStringLiteral("calendar_today"));
    connect(_expenseDateButton, &QPushButton::clicked, this, [this] { launch(this, _pickExpenseDate()); });
    _dueDateButton = expenseDateButton("expense-field-due-date", QStringLiteral("event"));
    connect(_dueDateButton, &QPushButton::clicked, this, [this] { launch(this, _pickDueDate()); });
    _amount = expenseMoneyField("expense-field-amount");
    _tax = expenseMoneyField("expense-field-tax");
    // An expense without VAT can be saved without touching this field.
    _tax->setText(QStringLiteral("0"));
    _recurrence = new QComboBox;
    _recurrence->setObjectName(QStringLiteral("expense-field-recurrence"));
    // The label is shown and the code is kept as item data, which is what _draft() reads. The
    // first entry added becomes the current one, so the form opens on "none".
    for (const auto& [code, label] : expense::recurrences())
        _recurrence->addItem(label, code);
    _paymentStatus = new QComboBox;
    _paymentStatus->setObjectName(QStringLiteral("expense-field-payment"));
    for (const auto& [code, label] : expense::paymentStatuses())
        _paymentStatus->addItem(label, code);
    _notes = new QPlainTextEdit;
    _notes->setObjectName(QStringLiteral("expense-field-notes"));
    // Without this, Tab would type a tab character and keyboard users could not leave the notes.
    _notes->setTabChangesFocus(true);
    // Room for three lines of the current font: with a line spacing of 16 pixels the height is 3 *
    // 16 + 30 = 78.
    _notes->setFixedHeight(3 * _notes->fontMetrics().lineSpacing() + 30);

    const auto field = [](QWidget* widget, const QString& label) { return tiskrelInputDecoration(widget, {.label = label}); };
    auto* grid = new TiskrelFieldGrid({field(_label, QStringLiteral("Libellé")), field(_category, QStringLiteral("Catégorie")),
                                       field(_supplier, QStringLiteral("Fournisseur")), field(_reference, QStringLiteral("Référence")),
                                       field(_expenseDateButton, QStringLiteral("Date du frais")),
                                       field(_dueDateButton, QStringLiteral("Échéance")), field(expenseWithEuro(_amount), QStringLiteral("Montant TVAC")),
                                       field(expenseWithEuro(_tax), QStringLiteral("dont TVA")), field(_recurrence, QStringLiteral("Récurrence")),
                                       field(_paymentStatus, QStringLiteral("Paiement")), field(_notes, QStringLiteral("Notes"))},
                                      280);
    auto* section = new TiskrelWorkspaceSection(QStringLiteral("Frais"), QString(), QStringLiteral("receipt_long"), grid);
    // purchaseScrollBody() sets this pointer through its argument, so the column can be used only
    // after that call.
    QVBoxLayout* column = nullptr;
    setBody(purchaseScrollBody(column));
    column->insertWidget(0, new TiskrelWorkspace(section));
    // Categories that did not come say so, with a way to ask again; the choice meanwhile is "Sans catégorie".
    _categoriesFailure = new ErrorView(ErrorView::Form::row, QString(), [this] { launch(this, _loadCategories()); });
    _categoriesFailure->withKeys(QStringLiteral("expense-categories-failure"), QStringLiteral("expense-categories-retry"),
                                 QStringLiteral("expense-categories-message"));
    _categoriesFailure->hide();
    // Also inserted at index 0, after the workspace, which puts the notice above the form.
    column->insertWidget(0, _categoriesFailure);

    // The combo, the buttons and the notice must all exist by now: these calls and the fetch below
    // use them without a null check.
    _fillCategories();
    _showDates();
    _publishActions();
    TiskrelLeaveGuard::setQuestion(this, QStringLiteral("Annuler la création ?"));
    if (_categories.isEmpty())
        launch(this, _loadCategories());
}

namespace {

// save(), the header action and isSaving() must all name the press by this key; with a different
// one, isSaving() would miss a save under way.
const QString kExpenseSave = QStringLiteral("expense-save");

// A new expense has no key of ours to look it up by: after a save whose
// answer never came it is not offered again, and the list reads again once
// the page is left.
AfterUnknown expenseSaveUnknown()
{
    return AfterUnknown::notOfferedAgain("a new expense has no key to look it up by; the list reads again once the page is left");
}

} // namespace

// Starts from code the same write as the header action, with the same key and the same rule for an
// unknown outcome. A change to one of the two belongs in the other as well.
void ExpenseEditorPage::save()
{
    runPress(nullptr, this, [this](WriteHandle write) { return _save(write); }, {.unknown = expenseSaveUnknown(), .key = kExpenseSave});
}

bool ExpenseEditorPage::isSaving() const { return isPressRunning(this, kExpenseSave); }

void ExpenseEditorPage::_publishActions()
{
    setActions({{.key = kExpenseSave,
                 .icon = QStringLiteral("check"),
                 .label = QStringLiteral("Enregistrer"),
                 .press = PressWrite{[this](WriteHandle write) { return _save(write); }, expenseSaveUnknown()},
                 .pressOwner = this,
                 .filled = true}});
}

// Rebuilds the choices without losing the user's: the chosen id is read before clear() and looked
// up afterwards. If it moved from index 3 to index 1, index 1 is selected; if it is gone,
// findData() gives -1 and max() turns that into 0, "Sans catégorie".
void ExpenseEditorPage::_fillCategories()
{
    const QString chosen = _category->currentData().toString();
    _category->clear();
    _category->addItem(QStringLiteral("Sans catégorie"), QString());
    for (const Json& category : _categories)
        _category->addItem(json::textOf(json::at(category, "name")), json::textOf(json::at(category, "id")));
    _category->setCurrentIndex(std::max(0, _category->findData(chosen)));
}

// The buttons do not follow the members by themselves, so each change of a date must be followed
// by this call.
void ExpenseEditorPage::_showDates()
{
    _expenseDateButton->setText(frenchDateOfIso(isoDay(_expenseDate)));
    _dueDateButton->setText(_dueDate ? frenchDateOfIso(isoDay(*_dueDate)) : QStringLiteral("Aucune"));
}

// Runs at opening when no categories were given, and again from the notice's retry. The copy of
// the service lives in the coroutine's frame, so the request does not lean on the member while it
// waits.
QCoro::Task<void> ExpenseEditorPage::_loadCategories()
{
    const GestionService service = _service;
    QList<Json> categories;
    // A retry first takes down the notice of the attempt before it.
    _categoriesFailure->hide();
    try {
        categories = co_await guarded(this, service.expenseCategories());
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancellation is not reported as a failed
        // load and touches no widget.
        throw;
    } catch (const std::exception& failure) {
        // Without them the choice stays "Sans catégorie", and the notice says why.
        _categoriesFailure->setMessage(QStringLiteral("Les catégories n’ont pas pu être chargées : ") + settingsError(failure));
        _categoriesFailure->show();
        co_return;
    }
    // Replaced only after a successful answer; refilling then keeps the category chosen meanwhile
    // if it is still listed.
    _categories = std::move(categories);
    _fillCategories();
}

QCoro::Task<void> ExpenseEditorPage::_pickExpenseDate()
{
    const std::optional<QDate> chosen = co_await guarded(this, pickDate(this, _expenseDate, kFirstDate, kLastDate));
    if (!chosen)
        co_return;
    _expenseDate = *chosen;
    _showDates();
}

QCoro::Task<void> ExpenseEditorPage::_pickDueDate()
{
    // The calendar opens on the due date already chosen, otherwise on the expense date, which is
    // nearer to a likely due date than today when an old invoice is entered.
    const std::optional<QDate> chosen = co_await guarded(this, pickDate(this, _dueDate.value_or(_expenseDate), kFirstDate, kLastDate));
    if (!chosen)
        co_return;
    _dueDate = *chosen;
    _showDates();
}

// Texts are taken as typed; trimming and number reading are left to refusal() and body(). The
// combos give their codes, not their French labels.
expense::Draft ExpenseEditorPage::_draft() const
{
    return {.label = _label->text(),
            .categoryId = _category->currentData().toString(),
            .supplier = _supplier->text(),
            .reference = _reference->text(),
            .expenseDate = _expenseDate,
            .dueDate = _dueDate,
            .amount = _amount->text(),
            .tax = _tax->text(),
            .paymentStatus = _paymentStatus->currentData().toString(),
            .recurrence = _recurrence->currentData().toString(),
            .notes = _notes->toPlainText()};
}

QCoro::Task<void> ExpenseEditorPage::_save(WriteHandle write)
{
    // Taken once, before any wait, so what is checked is exactly what is sent even if a field
    // changes during the request.
    const expense::Draft draft = _draft();
    // A refused draft returns before the write is announced to the leave guard and before any
    // request, leaving the form as it was.
    if (const std::optional<QString> refused = expense::refusal(draft)) {
        showSnackBar(this, *refused);
        co_return;
    }
    // A named object, so it lives across the wait and ends with the coroutine, also when the
    // request throws. A temporary would end on this very line.
    const TiskrelLeaveGuard::Writing writing(this);
    const GestionService service = _service;
    // A refusal or a failure reaches the press, which tells it over the page.
    co_await guarded(this, service.createExpense(write, expense::body(draft)));
    // Reached only when the request did not throw. ExpensesPage::_add() reads this true as the
    // sign to reload its list.
    closePageWithResult(this, true);
}
