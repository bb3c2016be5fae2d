#pragma once

#include "core/utils/write_handle.h"
#include "caisse/features/sales/presentation/clients/client_form_rules.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QList>
#include <QTimer>
#include "caisse/core/ui/caisse_dialog.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class FocusRoute;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The pause of the typing after which the picker searches.
inline Tunable kClientSearchDebounce{std::chrono::milliseconds(350)};

// In a namespace of their own: the client area has a picker of the same name.
namespace caisse {

// Searches the company's clients as the seller types; a row closes the
// picker with its record. Each search has its number: the answer of an
// older one that arrives late is dropped.
class ClientPickerDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    ClientPickerDialog(CaisseApi& api, FocusRoute* route, QWidget* parent = nullptr);

private:
    void _onChanged(const QString& text);
    QCoro::Task<void> _search(QString query);
    QCoro::Task<void> _createClient();
    void _rebuild();

    CaisseApi& _api;
    FocusRoute* _route;
    QLineEdit* _query;
    QProgressBar* _ring;
    QLabel* _error;
    QWidget* _resultArea;
    QVBoxLayout* _rows;
    QTimer _debounce;
    QString _pendingQuery;
    int _searchCounter = 0;
    int _loadingCount = 0;
    std::optional<QList<Json>> _results;
    std::optional<QString> _errorText;
};

// Creates a client or completes a given record with what an invoice needs.
class ClientFormDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    ClientFormDialog(CaisseApi& api, FocusRoute* route, std::optional<Json> client, std::optional<QString> storeUuid,
                     QWidget* parent = nullptr);

    bool isEdit() const { return _client.has_value(); }

private:
    ClientFormFields _read() const;
    void _showType();
    QCoro::Task<void> _save(WriteHandle write);
    void _setSaving(bool saving);

    CaisseApi& _api;
    FocusRoute* _route;
    std::optional<Json> _client;
    std::optional<QString> _storeUuid;
    std::optional<qint64> _addressId;
    QPushButton* _person;
    QPushButton* _company;
    QLineEdit *_firstName, *_lastName, *_companyName, *_vatNumber, *_email, *_phone;
    QLineEdit *_street, *_number, *_postalCode, *_city;
    QWidget* _personRow;
    QWidget* _companyBox;
    QLabel* _nameError;
    QLabel* _companyError;
    QLabel* _error;
    QPushButton* _cancel;
    QPushButton* _submit;
    QProgressBar* _saveRing;
};

} // namespace caisse

// The chosen or created client record, none when closed without a choice.
QCoro::Task<std::optional<Json>> openClientPickerSheet(QWidget* context, CaisseApi& api);
// The saved client record, none when closed without saving.
QCoro::Task<std::optional<Json>> openClientFormSheet(QWidget* context, CaisseApi& api,
                                                     std::optional<Json> client = std::nullopt,
                                                     std::optional<QString> storeUuid = std::nullopt);
