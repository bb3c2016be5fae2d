#pragma once

#include "core/widgets/after_unknown.h"
#include "encodage_kolbrix/models/encodage_kolbrix_models.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// One line to copy: what is shown and what goes to the clipboard.
struct EncodageCopyRow {
    QString copyValue;
    QString shown;
    QString label;
};

struct EncodageSection {
    QString title;
    QList<EncodageCopyRow> rows;
    bool flagged = false; // the material price is still to be worked out
};

// The selected service laid out row by row, each value with its copy button.
class EncodageKolbrixRightPanel : public QWidget {
    Q_OBJECT
public:
    struct State {
        std::optional<EncodageKolbrixDetail> detail;
        std::optional<EncodagePrestationListItem> selected;
        bool loading = false;
        std::optional<QString> error;
    };

    // "Valider encodage" runs validateWrite as the kit's press of owner, named
    // kValidateAction: a panel drawn again while it runs comes busy.
    EncodageKolbrixRightPanel(State state, PressWrite validateWrite, QObject* owner, std::function<void()> onReport, QWidget* parent = nullptr);

    static constexpr char kValidateAction[] = "encodage-validate";

    // Two decimals through the kit's formatter: 1234.5 gives "1 234,50".
    static QString _formatNumber(const exact::Decimal& value);
    static QString _formatEuro(const exact::Decimal& value);
    // What is copied: two decimals (or places) and ".".
    static QString copyNumber(const exact::Decimal& value, int places = 2);

    static QList<EncodageSection> _plainSections(const EncodageKolbrixDetail& detail);
    static QList<EncodageSection> _regieSections(const EncodageKolbrixDetail& detail);
    static QList<EncodageSection> _forfaitSections(const EncodageKolbrixDetail& detail);
    // The layout the detail calls for: régie, else forfait, else plain.
    static QList<EncodageSection> sectionsOf(const EncodageKolbrixDetail& detail);
    static QString validateLabel(const EncodageKolbrixDetail& detail);

private:
    QWidget* _copyRow(const QString& sectionTitle, const EncodageCopyRow& row);
    QWidget* _copyButton(const QString& copyValue);
};
