#pragma once

#include "core/utils/json.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class RhLoadArea;

// "Types d’absence": the company's kinds of absence, each switched on or
// off (the switch keeps its place until the reload brings the new state),
// and new ones added through a dialog.
class AbsenceTypesPanel : public QWidget {
    Q_OBJECT
public:
    AbsenceTypesPanel(RhService service, bool embedded, QWidget* parent = nullptr);

    const RhService& service() const { return _service; }
    bool isEmbedded() const { return _embedded; }
    RhLoadArea* area() const { return _area; }

    static QString cardTitle(const Json& type);
    static QString cardSubtitle(const Json& type);
    // The created type: code and name trimmed, both rules, then always
    // approval required and active.
    static Json createBody(const QString& code, const QString& name, bool paid, bool deductsBalance);

    QCoro::Task<void> reload();
    // Sends the opposite of the type as last loaded; the switch waits for the answer.
    QCoro::Task<void> toggle(WriteHandle write, Json type);
    QCoro::Task<void> createType();

private:
    QWidget* _content(const QList<Json>& types);
    QCoro::Task<RhWrite> _written(QCoro::Task<Json> write);

    RhService _service;
    bool _embedded;
    RhLoadArea* _area;
};
