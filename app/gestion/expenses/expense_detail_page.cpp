/*
 * Shows one expense and lets the user lock it for the accountant or mark it as paid. A header
 * press runs _settle, which asks for confirmation, sends the write and passes the expense in the
 * answer to _showAfterPress. Once the press has ended, _show stores that expense, sets the route
 * result to true and rebuilds both the header actions and the content from it. When a write's
 * answer never came, _readAgain looks the expense up and joins the same path. All that is
 * displayed derives from _expense, so a change has to go through _show to be seen.
 */
#include "gestion/expenses/expense_detail_page.h"

#include "core/widgets/busy_action.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/status_labels.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/gestion_info_row.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/notices.h"
#include "core/widgets/workspace.h"
#include "gestion/expenses/expense_rules.h"
#include "core/utils/received_formats.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/purchases/purchase_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Only a JSON true counts; a missing key, null, 1 or "true" reads as false, so a malformed flag
// hides the lock action or notice.
bool expenseFlag(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_boolean() && value.get<bool>();
}

} // namespace

ExpenseDetailPage::ExpenseDetailPage(Json expense, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Frais"), nullptr, parent), _expense(std::move(expense)), _service(std::move(service))
{
    setObjectName(QStringLiteral("expense-detail-page"));
    setSubtitle(json::text(_expense, "label"));
    setIcon(QStringLiteral("account_balance_wallet"));
    // The body has to be in place before _redraw, which puts the content into _column.
    setBody(purchaseScrollBody(_column));
    // Every way back gives the changed flag.
    setPageRouteResult(this, false);
    _publishActions();
    _redraw();
}

namespace {

// One key for both actions: isBusy and afterPress look presses up by it, so lock and pay must keep
// using the same one.
const QString kExpenseAction = QStringLiteral("expense-action");

} // namespace

// Builds the list afresh from _expense, so it has to run after each replacement of it. A locked
// expense can still offer payment, as the two conditions are independent.
void ExpenseDetailPage::_publishActions()
{
    // Both are one action: the page shows one answer at a time. A change
    // whose answer never came reads the expense again before either is
    // offered again, so that what was recorded shows.
    const auto readAgain = [this] { return AfterUnknown::reload([this] { return _readAgain(); }); };
    QList<TiskrelHeaderAction> actions;
    if (expenseFlag(_expense, "can_lock"))
        actions.append({.key = QStringLiteral("expense-lock"),
                        .icon = QStringLiteral("lock"),
                        .label = QStringLiteral("Envoyé au comptable"),
                        .press = PressWrite{[this](WriteHandle write) { return _settle(write, Action::lock); }, readAgain()},
                        .pressOwner = this,
                        .pressKey = kExpenseAction});
    // Any status other than "paid", a missing one included, keeps the payment on offer.
    if (json::text(_expense, "payment_status") != u"paid")
        actions.append({.key = QStringLiteral("expense-pay"),
                        .icon = QStringLiteral("check"),
                        .label = QStringLiteral("Marquer payé"),
                        .press = PressWrite{[this](WriteHandle write) { return _settle(write, Action::pay); }, readAgain()},
                        .pressOwner = this,
                        .pressKey = kExpenseAction,
                        .filled = true});
    setActions(actions);
}

bool ExpenseDetailPage::isBusy() const { return isPressRunning(this, kExpenseAction); }

// Nothing is sent until the user confirms; declining ends the coroutine with the page and its
// route result untouched. On success the page takes over the expense the service answers with
// instead of changing its own copy.
QCoro::Task<void> ExpenseDetailPage::_settle(WriteHandle write, Action action)
{
    const QString label = json::text(_expense, "label");
    const bool pay = action == Action::pay;
    const QString title = pay ? QStringLiteral("Marquer comme payé ?") : QStringLiteral("Envoyé au comptable ?");
    const QString message = pay ? QStringLiteral("Le frais « ") + label + QStringLiteral(" » sera réglé à la date du jour.")
                                : QStringLiteral("Le frais « ") + label
                                      + QStringLiteral(" » sera verrouillé : il ne pourra plus être modifié. Le règlement restera possible.");
    const QString confirm = pay ? QStringLiteral("Marquer payé") : QStringLiteral("Verrouiller");
    const bool yes = co_await guarded(this, tiskrelConfirm(this, title, message, confirm, QStringLiteral("Annuler")));
    if (!yes)
        co_return;
    // A local copy lives in the coroutine's frame, so the service whose method is awaited lasts as
    // long as the wait itself.
    const GestionService service = _service;
    const QString id = json::text(_expense, "id");
    // A refusal or a failure reaches the press, which tells it over the page.
    Json answer;
    if (pay)
        answer = co_await guarded(this, service.payExpense(write, id));
    else
        answer = co_await guarded(this, service.lockExpense(write, id));
    _showAfterPress(std::move(answer));
}

// Only the first page of the search is read. If the answer holds no list, or no row has the id,
// the page stays as it is.
QCoro::Task<void> ExpenseDetailPage::_readAgain()
{
    // No read of one expense: the list searched by its label on its day
    // holds it.
    const GestionService service = _service;
    const QString id = json::text(_expense, "id");
    // The first ten characters are the day part of an ISO date-time; the same day is used as both
    // ends of the range to narrow the search to it.
    const QString day = json::text(_expense, "expense_date").left(10);
    // Made before the await: g++ 12 destroys a braced temporary inside one twice.
    const GestionExpenseFilter filter{.search = json::text(_expense, "label"), .from = day, .to = day};
    QCoro::Task<Json> reading = service.expenses(1, filter);
    const Json answer = co_await guarded(this, std::move(reading));
    const Json rows = json::at(answer, "data");
    if (!rows.is_array())
        co_return;
    // Labels can repeat within a day, so the id decides which row is the expense.
    for (const Json& row : rows)
        if (json::textOf(json::at(row, "id")) == id) {
            // An identical row means that nothing was recorded, so _show is not called and the
            // route result is not turned to true for nothing.
            if (row != _expense)
                _showAfterPress(row);
            co_return;
        }
}

void ExpenseDetailPage::_showAfterPress(Json expense)
{
    // The header's actions are drawn anew once the press that stands in
    // them has ended.
    afterPress(this, kExpenseAction, [this, expense = std::move(expense)] { _show(expense); });
}

// _expense is replaced first because the subtitle, the actions and the content are all read from
// it. The route result goes to true here and is not set back to false, so leaving after several
// actions still reports a change.
void ExpenseDetailPage::_show(Json expense)
{
    _expense = std::move(expense);
    _changed = true;
    setPageRouteResult(this, true);
    setSubtitle(json::text(_expense, "label"));
    _publishActions();
    _redraw();
}

// The content is rebuilt whole rather than patched, so rows that depend on the new state, such as
// the payment date, appear or go without extra code.
void ExpenseDetailPage::_redraw()
{
    purchaseReplaceShown(_column, _shown, _content());
}

// Returns a widget without a parent, which the caller must place; the widgets added to its layouts
// become its children. Fields that may be empty get a row only when filled, while the date,
// recurrence and amounts are shown every time.
QWidget* ExpenseDetailPage::_content() const
{
    const Json& e = _expense;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Both are needed: a locked expense without a message shows no notice, and neither does a
    // message on an unlocked one.
    if (expenseFlag(e, "locked") && purchase::filled(e, "lock_message")) {
        auto* notice = new TiskrelNotice(json::text(e, "lock_message"), false, QStringLiteral("lock"));
        notice->setObjectName(QStringLiteral("expense-lock-notice"));
        column->addWidget(notice);
    }

    auto* card = new QWidget;
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(18, 16, 18, 16);
    lines->setSpacing(8);
    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(purchaseDetailText(json::text(e, "label", QStringLiteral("Frais")), "expense-title", true, 1.4), 1);
    auto* chip = new GestionStatusChip(expense::chipStatus(e), expense::chipLabel(e));
    chip->setObjectName(QStringLiteral("expense-chip"));
    titleLine->addWidget(chip, 0, Qt::AlignVCenter);
    lines->addLayout(titleLine);
    lines->addWidget(gestionDivider());

    // Rows appear in the order of the calls below. They all share one object name, so a lookup by
    // that name finds several.
    const auto info = [lines](const QString& label, const QString& value, bool strong = false) {
        auto* row = new GestionInfoRow(label, value, strong);
        row->setObjectName(QStringLiteral("expense-info"));
        lines->addWidget(row);
    };
    const Json& category = json::at(e, "category");
    if (category.is_object())
        info(QStringLiteral("Catégorie"), json::text(category, "name"));
    if (purchase::filled(e, "supplier_name"))
        info(QStringLiteral("Fournisseur"), json::text(e, "supplier_name"));
    if (purchase::filled(e, "reference"))
        info(QStringLiteral("Référence"), json::text(e, "reference"));
    info(QStringLiteral("Date du frais"), frenchDateOfIso(json::at(e, "expense_date")));
    if (purchase::filled(e, "due_date"))
        info(QStringLiteral("Échéance"), frenchDateOfIso(json::at(e, "due_date")));
    info(QStringLiteral("Récurrence"), json::text(e, "recurrence_label", QStringLiteral("—")));
    info(QStringLiteral("TVA"), figures::amount(json::at(e, "tax_minor")));
    info(QStringLiteral("Montant TVAC"), figures::amount(json::at(e, "amount_minor"), json::text(e, "currency", QStringLiteral("EUR"))), true);
    // The row joins the date and, when there is one, the method with " · ". A method code without
    // a known label is shown as received rather than dropped.
    if (json::text(e, "payment_status") == u"paid") {
        QString paid = frenchDateOfIso(json::at(e, "payment_date"));
        if (purchase::filled(e, "payment_method"))
            paid += QStringLiteral(" · ") + paymentMethodLabelOf(json::text(e, "payment_method")).value_or(json::text(e, "payment_method"));
        info(QStringLiteral("Payé le"), paid);
    }
    auto* mainCard = new TiskrelWorkspaceCard(card);
    mainCard->setObjectName(QStringLiteral("expense-card"));
    column->addWidget(mainCard);

    // The card is built only for a filled note, so an expense without one leaves no empty card
    // under the main one.
    if (purchase::filled(e, "notes")) {
        auto* notes = new QWidget;
        auto* noteColumn = new QVBoxLayout(notes);
        noteColumn->setContentsMargins(18, 16, 18, 16);
        noteColumn->setSpacing(6);
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(materialIcon(QStringLiteral("sticky_note_2"), 20, TiskrelTheme::colors().primary).pixmap(20, 20));
        head->addWidget(icon);
        head->addWidget(purchaseDetailText(QStringLiteral("Note"), nullptr, true), 1);
        noteColumn->addLayout(head);
        noteColumn->addWidget(purchaseDetailText(json::text(e, "notes"), "expense-notes"));
        auto* notesCard = new TiskrelWorkspaceCard(notes);
        notesCard->setObjectName(QStringLiteral("expense-notes-card"));
        column->addWidget(notesCard);
    }
    return content;
}
