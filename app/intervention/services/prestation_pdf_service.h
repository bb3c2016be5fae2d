#pragma once

#include "core/http/backend_frame.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The task sheets and service reports the backend renders, shown in the shared viewer.
class PrestationPdfService {
public:
    explicit PrestationPdfService(AuthenticatedHttpClient client = {});

    // fileName without extension; completes when the viewer is closed.
    QCoro::Task<void> openPdf(QWidget* context, QString fileName, qint64 interventionId, qint64 taskIndex) const;
    // fileName without extension, "rapport-prestation-<id>" when none.
    QCoro::Task<void> openReportPdf(QWidget* context, qint64 reportId, std::optional<QString> fileName = std::nullopt) const;
    // The bytes as they came, whatever their type; another status than 200 fails.
    QCoro::Task<QByteArray> _download(QUrl url) const;

private:
    BackendFrame _backend;
};
