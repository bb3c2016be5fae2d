#pragma once

#include "core/ui/screen_scaffold.h"
#include "encodage_kolbrix/models/encodage_kolbrix_models.h"
#include "encodage_kolbrix/services/encodage_kolbrix_service.h"
#include "intervention/services/prestation_pdf_service.h"

#include <QList>
#include <QPointer>

#include <optional>

class QVBoxLayout;

// "Encodage Kolbrix": the validated services by client on the left, the
// selected one on the right row by row with copy buttons, then "Valider
// encodage" marks it processed and the queue reloads.
class EncodageKolbrixPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit EncodageKolbrixPage(QWidget* parent = nullptr);
    ~EncodageKolbrixPage() override;

    // The header's second line.
    QString subtitle() const;
    bool isListLoading() const { return _listLoading; }
    const std::optional<QString>& listError() const { return _listError; }
    const QList<EncodageClientItem>& clients() const { return _clients; }
    const std::optional<EncodagePrestationListItem>& selected() const { return _selected; }
    const std::optional<EncodageKolbrixDetail>& detail() const { return _detail; }
    bool isDetailLoading() const { return _detailLoading; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _loadList();
    QCoro::Task<void> _loadDetail(qint64 signedId);
    QCoro::Task<void> _validateSelected(WriteHandle write);
    QCoro::Task<void> _shareSelectedReport();
    void _select(const EncodagePrestationListItem& item);
    void _redraw();

    EncodageKolbrixService _list;
    EncodageKolbrixValidationService _validation;
    PrestationPdfService _pdf;
    QList<EncodageClientItem> _clients;
    bool _listLoading = true;
    std::optional<QString> _listError;
    std::optional<EncodagePrestationListItem> _selected;
    std::optional<EncodageKolbrixDetail> _detail;
    bool _detailLoading = false;
    std::optional<QString> _detailError;
    // Each load takes the next number; only the latest one's answer is shown,
    // so the detail on screen is always the highlighted row's.
    quint64 _listSerial = 0;
    quint64 _detailSerial = 0;
    bool _started = false;

    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _content;
};
