#include "core/ui/company_switch.h"

#include <QObject>
#include <QWidget>

namespace {

// The switch a host offers, held by the host (found by its name: a class
// without its own meta-object matches any object).
constexpr const char* kOfferName = "tiskrel-company-switch";
class CompanySwitchOffer : public QObject {
public:
    CompanySwitchOffer(QWidget* host, std::function<void(QString)> switchTo) : QObject(host), switchTo(std::move(switchTo))
    {
        setObjectName(QString::fromLatin1(kOfferName));
    }
    std::function<void(QString)> switchTo;
};

CompanySwitchOffer* offerOf(const QWidget* host)
{
    return dynamic_cast<CompanySwitchOffer*>(host->findChild<QObject*>(QString::fromLatin1(kOfferName), Qt::FindDirectChildrenOnly));
}

} // namespace

void tiskrelOfferCompanySwitch(QWidget* host, std::function<void(QString slug)> switchTo)
{
    if (!host)
        return;
    delete offerOf(host);
    if (switchTo)
        new CompanySwitchOffer(host, std::move(switchTo));
}

bool tiskrelSwitchCompany(const QWidget* from, const QString& slug)
{
    // Across dialogs too: a choice made in a dialog of a page is the page's.
    for (const QWidget* w = from; w; w = w->parentWidget()) {
        if (CompanySwitchOffer* offer = offerOf(w)) {
            // Copied: the switch replaces the host, and the offer with it.
            const std::function<void(QString)> switchTo = offer->switchTo;
            switchTo(slug);
            return true;
        }
    }
    return false;
}
