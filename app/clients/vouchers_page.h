#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;
class TiskrelFilterPanel;

// The company's register of nominative vouchers of one kind, gift cards or
// promo codes, every source together: narrowed to one source by "Filtrer",
// a voucher made with the creation dialog, a code copied, a gift card debited.
// Amounts of this register are decimal euros.
class VouchersPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit VouchersPage(bool giftCards, GestionService service = GestionService(), QWidget* parent = nullptr);

    bool giftCards() const { return _giftCards; }
    PagedList* list() const { return _list; }
    const QString& appliedSource() const { return _appliedSource; }
    const QString& chosenSource() const { return _chosenSource; }
    int reloadCounter() const { return _reloadCounter; }
    QComboBox* sourceFilter() const { return _filter; }

    // The source entries of the filter, in order (label, value).
    static QList<QPair<QString, QString>> sourceEntries();
    static QString countLabel(bool giftCards, qint64 total);
    static QString _emptyText(bool giftCards, bool sourceApplied);
    // Two decimals, a decimal comma, no grouping, " €"; unreadable values give 0,00 €.
    static QString _euro(const Json& value);
    static QString _promoValue(const Json& row);

    void setChosenSource(const QString& value);
    void _applyFilter();
    // Reads the register again, from its first page.
    void _reloadList();

    static constexpr int kToolbarBreak = 700;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _toolbar();
    void _layoutToolbar();
    void _rebuildList();
    QCoro::Task<PagedResult> _loadPage(int page, QString source);
    QWidget* _voucherCard(const Json& row, QWidget* parent);
    QWidget* _metaPill(const QString& icon, const QString& text, QWidget* parent);
    void _copy(QString code);
    QCoro::Task<void> _create();
    QCoro::Task<void> _redeem(Json row);
    void _redrawFilter();

    bool _giftCards;
    GestionService _service;
    int _reloadCounter = 0;
    QString _appliedSource;
    QString _chosenSource;

    QWidget* _toolbarBox = nullptr;
    QComboBox* _filter = nullptr;
    QPushButton* _apply = nullptr;
    QPushButton* _createButton = nullptr;
    QVBoxLayout* _column = nullptr;
    PagedList* _list = nullptr;
    bool _narrow = false;
};
