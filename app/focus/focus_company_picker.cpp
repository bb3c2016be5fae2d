/*
 * Shows a dialog with one row per company and hands the clicked one back to the awaiting caller.
 * The dialog is built inside a callback because its rows need the route: a click closes that route
 * with the row's company, which becomes the awaited result. When the route ends without a choice,
 * the result is empty.
 */
#include "focus/focus_company_picker.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"

#include <QPointer>

namespace {

QWidget* focusCompanyPickerDialog(FocusRoute* route, const CompanyChoice& current, const QList<CompanyChoice>& companies)
{
    const FocusPalette& p = FocusPalette::standard();
    QList<QWidget*> rows;
    QPointer<FocusRoute> guard(route);
    for (const CompanyChoice& company : companies) {
        const bool isCurrent = company.slug == current.slug;
        auto* mark = new TiskrelIconLabel(isCurrent ? QStringLiteral("check") : QStringLiteral("chevron_right"), 22);
        mark->setFixedColor(isCurrent ? p.accent : p.muted);
        auto* row = new FocusRow(QStringLiteral("apartment"), company.nom, company.numeroTva, isCurrent, mark);
        row->setObjectName(QStringLiteral("focus-company-") + company.slug);
        // The company is captured by value, since the loop's reference points into the caller's
        // list. The weak pointer makes a click do nothing once the route is gone.
        QObject::connect(row, &QAbstractButton::clicked, row, [guard, company] {
            if (guard)
                guard->closeWith(company);
        });
        rows << row;
    }
    return new FocusDialog(QStringLiteral("Changer de société"), focusDividedColumn(rows));
}

} // namespace

QCoro::Task<std::optional<CompanyChoice>> showFocusCompanyPicker(QWidget* context, CompanyChoice current,
                                                                 QList<CompanyChoice> companies)
{
    FocusRoute::Builder builder = [current, companies](FocusRoute* route) {
        return focusCompanyPickerDialog(route, current, companies);
    };
    std::optional<CompanyChoice> chosen = co_await showFocusDialog<CompanyChoice>(context, std::move(builder));
    co_return chosen;
}
