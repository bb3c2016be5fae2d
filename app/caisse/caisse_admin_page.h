#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/settings_kit/settings_field.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

// The sections of the company's point-of-sale back office.
enum class CaisseSection { tills, objectives, stockOutbox, settings };

QString caisseSectionLabel(CaisseSection section);
QString caisseSectionIcon(CaisseSection section);
// The section of a page argument ("tills", "objectives", "stockOutbox", "settings").
std::optional<CaisseSection> caisseSectionNamed(const QString& name);

// One section of the back office on the given service: a list card (tills,
// objectives, stock outbox) or the company till settings form.
class CaisseSectionView : public QWidget {
    Q_OBJECT
public:
    CaisseSectionView(std::shared_ptr<const BusinessSettingsService> service, CaisseSection section, QWidget* parent = nullptr);

    CaisseSection section() const { return _section; }
    const std::shared_ptr<const BusinessSettingsService>& service() const { return _service; }
    // The list card or the form.
    QWidget* content() const { return _content; }

    // The fifteen fields of the company form.
    static QList<SettingsField> _settingsFields();
    // The form's document: the values in force with the company's own groups
    // whole, the methods' choices in "_options".
    static Json _settingsDocument(const Json& data);
    // "Réalisé … / … (… %)" of one seller; the bar's share, when there is one.
    static QString _objectiveLine(const Json& seller);
    static std::optional<double> _objectiveShare(const Json& seller);
    static QString _outboxLine(const Json& entry);

private:
    std::shared_ptr<const BusinessSettingsService> _service;
    CaisseSection _section;
    QWidget* _content = nullptr;
};

// The stores, each leading to its own point-of-sale settings page.
class StoreCaisseSettingsList : public QWidget {
    Q_OBJECT
public:
    explicit StoreCaisseSettingsList(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent = nullptr);
    const std::shared_ptr<const BusinessSettingsService>& service() const { return _service; }

private:
    std::shared_ptr<const BusinessSettingsService> _service;
};

// The page of one section (the module "Attente stock": the sales waiting
// for stock), with a service of its own for its life.
class CaisseAdminPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit CaisseAdminPage(CaisseSection section = CaisseSection::stockOutbox, QWidget* parent = nullptr);
    CaisseSection section() const { return _section; }
    const std::shared_ptr<const BusinessSettingsService>& service() const { return _service; }
    CaisseSectionView* view() const { return _view; }

private:
    CaisseSection _section;
    std::shared_ptr<const BusinessSettingsService> _service;
    CaisseSectionView* _view;
};

// Asks the new till's name and store, then creates it; true when created.
QCoro::Task<bool> createCaisseTill(QWidget* context, std::shared_ptr<const BusinessSettingsService> service);

// The new objective in cents, −1 for none, nothing when cancelled.
QCoro::Task<std::optional<qint64>> _askObjective(QWidget* context, QString sellerName, std::optional<qint64> current);

// The body of the objective dialog (key "caisse-objective-dialog"): the
// amount field "caisse-objective-amount", "caisse-objective-cancel" and
// "caisse-objective-save".
class CaisseObjectiveForm : public QWidget {
    Q_OBJECT
public:
    explicit CaisseObjectiveForm(std::optional<qint64> current, QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QList<QWidget*> actions() const { return {_cancel, _save}; }

    // What a typed text gives: cents, −1 when empty, none when it does not read.
    static std::optional<qint64> _read(const QString& text);

private:
    QLineEdit* _field;
    QPushButton* _cancel;
    QPushButton* _save;
};

// "1234,56 €": cents over 100, two decimals, a decimal comma, no grouping.
QString _euros(qint64 cents);
// The current local month, "2026-03".
QString _currentMonth();
// The groups of the form's values without their empty members; empty groups and non-objects dropped.
Json _cleanCaisseSettings(const Json& values);
