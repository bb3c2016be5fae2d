// A dialog that leads to a write is given the write: it sends while it is
// held open and closes once saved; a page opened for a result saves before
// it returns. The sources of app/ are read for the other shape, where the
// value a dialog closed with, or a page returned, is sent afterwards (the
// value, or what is made from it, handed to a later co_await or launch),
// through every function that opens a dialog or a page and gives its value
// on, a replaceable dialog (a hook tests script) among them.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

using namespace source_scan;

// The kit's dialogs whose value is a pick, a confirmation or a day: nothing
// typed to lose, and their callers go on to other dialogs and pages.
const QSet<QString> kPicks = {
    QStringLiteral("tiskrelChooseOne"), QStringLiteral("tiskrelConfirm"), QStringLiteral("workspaceChoice"), QStringLiteral("pickDate"),
    QStringLiteral("pickDateRange"),    QStringLiteral("pickTime"),       QStringLiteral("showFocusConfirm"),
};

// Where the kit itself gives the value of a dialog, or of a page opened for
// a result, on: the openers.
const QStringList kOpeners = {QStringLiteral("showFocusDialog"), QStringLiteral("showFocusSidePanel"), QStringLiteral("showSettingsModal"),
                              QStringLiteral("pushPageForResult")};

// The kit's forms that take their write: opened without it, their value is written after.
const QMap<QString, int> kFormsWithSave = {{QStringLiteral("showSettingsDialog"), 5}, {QStringLiteral("workspaceForm"), 3}};

// Values of the areas' own dialogs that are a pick, not typed work: the file
// and the value's name, with why.
const QMap<QString, QString> kPickedValues = {
    {QStringLiteral("app/caisse/features/returns/presentation/return_sheet.cpp paid"),
     QStringLiteral("the cash machine's payout, made inside its sheet; marking it imported is the machine's own bookkeeping")},
    {QStringLiteral("app/caisse/features/returns/presentation/return_sheet.cpp result"),
     QStringLiteral("the return recorded inside its sheet, then shown")},
    {QStringLiteral("app/caisse/features/sales/presentation/complete/ticket_invoice_sheet.cpp picked"),
     QStringLiteral("the client picked for the invoice")},
    {QStringLiteral("app/caisse/features/sales/presentation/gift_cards/gift_card_sale_sheet.cpp sold"),
     QStringLiteral("the sale recorded inside its dialog, then printed and shown")},
    {QStringLiteral("app/caisse/features/sales/presentation/sale/sale_basket.cpp points"),
     QStringLiteral("the points applied to the cart kept on this device: nothing is sent")},
    {QStringLiteral("app/caisse/features/sales/presentation/sale/sale_basket.cpp chosen"),
     QStringLiteral("the cart picked among those kept on this device")},
    {QStringLiteral("app/caisse/features/sales/presentation/sale/sale_screen_actions.cpp sale"),
     QStringLiteral("the paid sale picked to complete")},
    {QStringLiteral("app/caisse/features/sales/presentation/sale/sale_screen_orders.cpp order"),
     QStringLiteral("the store order picked to pay, read and put in the cart")},
    {QStringLiteral("app/caisse/features/shifts/shift_screens.cpp closed"),
     QStringLiteral("the shift closed inside its sheet, its report then shown")},
    {QStringLiteral("app/caisse/features/shifts/shift_screens.cpp done"),
     QStringLiteral("the cash machine's movement, made inside the movement sheet's save step, which records it while the sheet is held open")},
    {QStringLiteral("app/focus/phone_navigation.cpp choice"), QStringLiteral("the module picked to open")},
    {QStringLiteral("app/clients/client_workspace_actions.cpp typed"), QStringLiteral("the search's words, read with a GET; the merge is confirmed apart")},
    {QStringLiteral("app/gestion/commercial_detail_page.cpp chosen"), QStringLiteral("the work site picked in the list")},
    {QStringLiteral("app/devis/survey_office_pricing_tab.cpp asked"), QStringLiteral("a search; the line it leads to has its own form")},
    {QStringLiteral("app/focus/focus_home_page.cpp chosen"), QStringLiteral("the company to switch to")},
    {QStringLiteral("app/gestion/commercial_detail_page.cpp number"), QStringLiteral("the version picked, then confirmed")},
    {QStringLiteral("app/gestion/gestion_document_detail_page.cpp client"), QStringLiteral("the client picked in the list")},
    {QStringLiteral("app/gestion/gestion_documents_grouping.cpp chosen"), QStringLiteral("the grouping mode and period picked")},
    {QStringLiteral("app/gestion/order_ticket_printing.cpp chosen"), QStringLiteral("the printer picked")},
    {QStringLiteral("app/gestion/payments_page.cpp created"), QStringLiteral("the payment saved by the form, opened")},
    {QStringLiteral("app/gestion/production/production_plan_page.cpp product"), QStringLiteral("the product picked in the list")},
    {QStringLiteral("app/intervention/interventions_page.cpp choice"), QStringLiteral("which sheet to open")},
    {QStringLiteral("app/stock/screens/transfer_form.cpp answer"), QStringLiteral("yes or no to picking")},
    {QStringLiteral("app/webshop/webshop_sav_panel.cpp created"), QStringLiteral("the case created by the form, opened")},
    {QStringLiteral("app/rh/my_time_page.cpp photo"), QStringLiteral("the selfie taken for the punch, which tells its own outcome")},
    {QStringLiteral("app/communication/mail/mail_message_view.cpp picked"), QStringLiteral("the record picked to link the e-mail to")},
    {QStringLiteral("app/stock/screens/stock_transfers_page.cpp created"), QStringLiteral("the transfer saved by its form, opened")},
};

struct Finding {
    QString where; // path:line of the opening
    QString what;  // the value and where it is sent
    QString key;   // path and value, as kPickedValues names them
};

// The functions that open a dialog and give on its value, found from the kit's openers.
QSet<QString> openersOf(const QList<SourceFile>& files)
{
    QSet<QString> openers(kOpeners.cbegin(), kOpeners.cend());
    // A member is named with its class (_SplitDialog::ask), so that one
    // class's ask is not taken for another's; a parameter may default to {}.
    const QRegularExpression definition(
        QStringLiteral(R"(QCoro::Task<std::optional<[^;{}]*>>\s+(?:\w+::)*?((?:\w+::)?\w+)\s*\((?:[^;{}]|\{\})*\)\s*(?:const\s*)?\{)"));
    // A replaceable dialog (a hook that tests script) gives on what its dialog gives.
    static const QRegularExpression hook(QStringLiteral(R"(\b\w+Hook\s*\(\s*\)\s*\()"));
    for (bool grown = true; grown;) {
        grown = false;
        for (const SourceFile& file : files) {
            for (const QRegularExpressionMatch& found : definition.globalMatch(file.text)) {
                const QString name = found.captured(1);
                if (openers.contains(name) || kPicks.contains(name) || kFormsWithSave.contains(name))
                    continue;
                const QString body = blockAt(file.text, found.capturedEnd() - 1);
                // Or awaits a route itself, as the till's own dialogs do.
                if (body.contains(hook) || body.contains(QStringLiteral("FocusRouteAwaiter"))) {
                    openers.insert(name);
                    grown = true;
                    continue;
                }
                for (const QString& opener : std::as_const(openers)) {
                    if (body.contains(QRegularExpression(QStringLiteral(R"(\b%1\s*(<[^;]*?>)?\s*\()").arg(opener)))) {
                        openers.insert(name);
                        grown = true;
                        break;
                    }
                }
            }
        }
    }
    return openers;
}

// The statement's start before at (after the ";", "{" or "}" before it).
qsizetype statementStart(const QString& text, qsizetype at)
{
    for (qsizetype i = at - 1; i >= 0; --i)
        if (text[i] == u';' || text[i] == u'{' || text[i] == u'}')
            return i + 1;
    return 0;
}

// The rest of the function that holds at: its body opens with a "{" at the
// start of a line, as every function's here does.
QString restOfFunction(const QString& text, qsizetype at)
{
    const qsizetype open = text.lastIndexOf(QStringLiteral("\n{"), at);
    if (open < 0)
        return {};
    const qsizetype end = open + 2 + blockAt(text, open + 1).size();
    return at < end ? text.mid(at, end - at) : QString();
}

QList<Finding> valuesWrittenAfterClosing(const QList<SourceFile>& files)
{
    const QSet<QString> openers = openersOf(files);
    QList<Finding> findings;
    const QRegularExpression await(QStringLiteral(R"(\b(?:co_await|launch\s*\()([^;]*);)"));
    for (const SourceFile& file : files) {
        if (file.path.startsWith(u"app/core/"))
            continue; // the kit's own openers give their value to their callers
        const auto check = [&](qsizetype at, const QString& opener) {
            const QString where = QStringLiteral("%1:%2").arg(file.path).arg(lineOf(file.text, at));
            const qsizetype start = statementStart(file.text, at);
            static const QRegularExpression bound(QStringLiteral(R"((\w+)\s*=\s*co_await\b)"));
            // Or the dialog's task kept in a local first, awaited further on.
            static const QRegularExpression kept(QStringLiteral(R"(QCoro::Task<[^;]*>\s+(\w+)\s*=\s*$)"));
            const QStringView statement = QStringView(file.text).mid(start, at - start);
            QString name;
            qsizetype end = file.text.indexOf(u';', at);
            if (const QRegularExpressionMatch value = bound.match(statement); value.hasMatch()) {
                name = value.captured(1);
            } else if (const QRegularExpressionMatch task = kept.match(statement); task.hasMatch()) {
                const qsizetype from = end + 1;
                const QString after = restOfFunction(file.text, from);
                const QRegularExpression awaited(QStringLiteral(R"((\w+)\s*=\s*co_await\b[^;]*\b%1\b[^;]*;)").arg(task.captured(1)));
                const QRegularExpressionMatch value = awaited.match(after);
                if (!value.hasMatch())
                    return;
                name = value.captured(1);
                end = from + value.capturedEnd() - 1;
            } else {
                return;
            }
            const QString rest = restOfFunction(file.text, end + 1);
            // The value and what is made from it later (const auto amount =
            // value->first..., const Json body{{"to", value->at(0)}}).
            QStringList names{name};
            static const QRegularExpression made(
                QStringLiteral(R"((?:(\w+)\s*=(?!=)([^;]*)|(?:^|[\s;{}])(?:const\s+)?[\w:]+(?:<[^;{}]*>)?\s+(\w+)\s*\{([^;]*)\});)"));
            for (const QRegularExpressionMatch& local : made.globalMatch(rest)) {
                const bool braced = local.captured(1).isEmpty();
                if (local.captured(braced ? 4 : 2).contains(QRegularExpression(QStringLiteral(R"(\b(%1)\b)").arg(names.join(u'|')))))
                    names.append(local.captured(braced ? 3 : 1));
            }
            const QRegularExpression uses(QStringLiteral(R"(\b(%1)\b)").arg(names.join(u'|')));
            for (const QRegularExpressionMatch& later : await.globalMatch(rest)) {
                const QString sent = later.captured(1);
                if (!sent.contains(uses))
                    continue;
                // Sent by the save step of a dialog still open: held while it
                // runs, a refusal told inside it.
                static const QRegularExpression saveStep(
                    QStringLiteral(R"(\b(?:dialogSave|dialogSaveThenClose|dialogWriteThenClose)\b)"));
                if (sent.contains(saveStep))
                    continue;
                // Handed to another dialog, a picker or a page: not sent.
                bool opens = sent.contains(QRegularExpression(QStringLiteral(R"(\bpushPageForResult\b)")));
                for (const QString& other : openers + kPicks)
                    opens = opens || sent.contains(QRegularExpression(QStringLiteral(R"(\b%1\b)").arg(other)));
                if (opens)
                    continue;
                findings.append({where,
                                 QStringLiteral("%1 from %2, sent at line %3: %4")
                                     .arg(name, opener)
                                     .arg(lineOf(file.text, end + 1 + later.capturedStart()))
                                     .arg(sent.simplified()),
                                 file.path + u' ' + name});
            }
        };
        for (const QString& opener : openers) {
            // Called bare (a member from its own class), through a namespace
            // or by its class (Dialog::ask(...)).
            const qsizetype member = opener.lastIndexOf(QStringLiteral("::"));
            const QString name = member < 0 ? QStringLiteral("(?:\\w+::)*") + opener
                                            : QStringLiteral("(?:(?:\\w+::)*%1::)?%2").arg(opener.left(member), opener.mid(member + 2));
            const QRegularExpression called(QStringLiteral(R"((?<![\w:])%1\s*(<[^;]*?>)?\s*\()").arg(name));
            for (const QRegularExpressionMatch& found : called.globalMatch(file.text))
                check(found.capturedStart(), opener);
        }
        for (auto form = kFormsWithSave.cbegin(); form != kFormsWithSave.cend(); ++form) {
            const QRegularExpression called(QStringLiteral(R"((?<![\w:])%1\s*\()").arg(form.key()));
            for (const QRegularExpressionMatch& found : called.globalMatch(file.text))
                if (callArguments(file.text, found.capturedEnd()).size() < form.value())
                    check(found.capturedStart(), form.key());
        }
    }
    return findings;
}

QStringList linesOf(const QList<Finding>& findings)
{
    QStringList lines;
    for (const Finding& finding : findings)
        lines.append(finding.where + QStringLiteral(": ") + finding.what);
    lines.sort();
    return lines;
}

} // namespace

// The shapes the scan tells apart: a value sent after its dialog closed,
// through a helper that opens it, and the forms it lets through.
TEST(DialogWrites, TheScanFindsAValueSentAfterItsDialogClosed)
{
    const QList<SourceFile> files = {
        source("app/a/a_dialog.cpp", R"(
QCoro::Task<std::optional<Json>> askName(QWidget* context)
{
    co_return co_await showFocusDialog<Json>(context, builder);
}
)"),
        source("app/a/a_page.cpp", R"(
QCoro::Task<void> APage::_create()
{
    const std::optional<Json> name = co_await guarded(this, askName(this));
    if (!name)
        co_return;
    co_await guarded(this, _service.create(*name));
}
QCoro::Task<void> APage::_quota()
{
    const std::optional<QPair<QString, QString>> typed = co_await showFocusDialog<QPair<QString, QString>>(this, builder);
    const std::optional<qint64> minute = whole(typed->first);
    co_await _service.updateQuota(*minute);
}
QCoro::Task<void> APage::_edit()
{
    const std::optional<Json> values = co_await showSettingsDialog(this, fields, title);
    launch(this, _save(*values));
}
QCoro::Task<void> APage::_saved()
{
    const std::optional<Json> values = co_await showSettingsDialog(this, fields, title, initial, save);
    co_await _reload(values);
    const std::optional<QString> picked = co_await tiskrelChooseOne(this, title, choices);
    co_await _service.remove(*picked);
    const std::optional<Json> first = co_await askName(this);
    co_await askName(first);
}
)"),
        source("app/b/b_page.cpp", R"(
QCoro::Task<std::optional<QString>> _ReasonDialog::ask(QWidget* context, QString title = {})
{
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}
QCoro::Task<void> BPage::_archive()
{
    const std::optional<QString> reason = co_await guarded(this, _ReasonDialog::ask(this));
    if (!reason)
        co_return;
    co_await _act(_service.archive(_id, *reason), QStringLiteral("Archivée."));
}
QCoro::Task<void> BPage::_rename()
{
    QCoro::Task<std::optional<QString>> asking = _ReasonDialog::ask(this);
    const std::optional<QString> typed = co_await guarded(this, std::move(asking));
    if (!typed)
        co_return;
    co_await _service.rename(_id, *typed);
}
)"),
        source("app/c/c_dialogs.cpp", R"(
QCoro::Task<std::optional<Json>> showLetterDialog(QWidget* context, QList<Json> addresses)
{
    return letterDialogHook()(context, std::move(addresses));
}
QCoro::Task<void> CPage::_post()
{
    const std::optional<Json> options = co_await guarded(this, showLetterDialog(this, _addresses));
    if (!options)
        co_return;
    std::function<QCoro::Task<void>()> step = [d = _documents, o = *options] { return d.sendByPost(o); };
    co_await run(std::move(step));
}
QCoro::Task<void> CPage::_mail()
{
    const std::optional<QStringList> texts = co_await guarded(this, showFocusDialog<QStringList>(this, std::move(builder)));
    const Json body{{"recipient", json::str(texts->value(0))}};
    std::function<QCoro::Task<void>()> step = commercialStep(this, [d = _documents, body] { return d.sendByEmail(body); });
    co_await run(std::move(step));
}
template <typename T>
QCoro::Task<std::optional<T>> showTillDialog(std::function<QWidget*(FocusRoute*)> builder, QWidget* context)
{
    FocusRouteAwaiter waiter{open(context, std::move(builder))};
    std::any value = co_await waiter;
    co_return std::any_cast<T>(value);
}
QCoro::Task<void> CPage::_fund()
{
    const std::optional<qint64> fund = co_await guarded(this, showTillDialog<qint64>(std::move(builder), this));
    co_await _api.openShift(*fund);
}
QCoro::Task<void> CSheet::_move()
{
    const std::optional<Json> moved = co_await guarded(this, showTillDialog<Json>(std::move(builder), this));
    const Json body{{"amount", moved->at("amount")}};
    co_await dialogSaveThenClose<bool>(this, true, [this, body] { return _record(body); }, std::move(steps));
}
)"),
        source("app/d/d_page.cpp", R"(
QCoro::Task<void> DPage::_new()
{
    const QVariant typed = co_await guarded(this, pushPageForResult(this, new DFormPage));
    if (!typed.isValid())
        co_return;
    const Json record = json::parse(typed.toByteArray());
    co_await guarded(this, _service.create(record));
}
QCoro::Task<void> DPage::_edit()
{
    const QVariant saved = co_await guarded(this, pushPageForResult(this, new DFormPage(_id)));
    if (saved.toBool())
        co_await _reload();
    const QVariant created = co_await guarded(this, pushPageForResult(this, new DFormPage));
    co_await guarded(this, pushPageForResult(this, new DDetailPage(created)));
}
)"),
    };
    EXPECT_EQ(linesOf(valuesWrittenAfterClosing(files)),
              (QStringList{"app/a/a_page.cpp:11: typed from showFocusDialog, sent at line 13: _service.updateQuota(*minute)",
                           "app/a/a_page.cpp:17: values from showSettingsDialog, sent at line 18: this, _save(*values))",
                           "app/a/a_page.cpp:4: name from askName, sent at line 7: guarded(this, _service.create(*name))",
                           "app/b/b_page.cpp:15: typed from _ReasonDialog::ask, sent at line 19: _service.rename(_id, *typed)",
                           "app/b/b_page.cpp:8: reason from _ReasonDialog::ask, sent at line 11: _act(_service.archive(_id, *reason), "
                           "QStringLiteral(\"Archivée.\"))",
                           "app/c/c_dialogs.cpp:16: texts from showFocusDialog, sent at line 19: run(std::move(step))",
                           "app/c/c_dialogs.cpp:30: fund from showTillDialog, sent at line 31: _api.openShift(*fund)",
                           "app/c/c_dialogs.cpp:8: options from showLetterDialog, sent at line 12: run(std::move(step))",
                           "app/d/d_page.cpp:4: typed from pushPageForResult, sent at line 8: guarded(this, _service.create(record))"}));
}

TEST(DialogWrites, NoDialogOfTheAreasHasItsValueSentAfterItClosed)
{
    QList<Finding> written;
    QSet<QString> picked;
    for (const Finding& finding : valuesWrittenAfterClosing(applicationSources())) {
        if (kPickedValues.contains(finding.key))
            picked.insert(finding.key);
        else
            written.append(finding);
    }
    EXPECT_TRUE(written.isEmpty()) << "Give these dialogs their write (the kit's dialogSave step), and let these pages save before "
                                      "they return:\n  "
                                   << linesOf(written).join(QStringLiteral("\n  ")).toStdString();
    for (auto it = kPickedValues.cbegin(); it != kPickedValues.cend(); ++it)
        EXPECT_TRUE(picked.contains(it.key())) << it.key().toStdString() << " is no longer found: drop it from the picks";
}
