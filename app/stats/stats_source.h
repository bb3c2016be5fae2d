#pragma once

// What a statistics module gives the statistics screen. The optional
// capabilities are separate interfaces the screen finds with a type test
// (statsCapability); a source without them gets no PDF and no variants.

#include "stats/models/stats_models.h"

#include <QByteArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class StatsSource {
public:
    virtual ~StatsSource() = default;
    virtual QString title() const = 0;
    virtual QString fileName() const = 0;
    // Fails with an exception whose text is shown to the user as it is.
    virtual QCoro::Task<StatsReport> load(StatsQuery query) const = 0;
};

class StatsReportVariantsSource {
public:
    virtual ~StatsReportVariantsSource() = default;
    // Variant key to label, in display order; the chosen key goes in the filter "report".
    virtual StatsTextMap reportVariants() const = 0;
};

class StatsPdfSource {
public:
    virtual ~StatsPdfSource() = default;
    virtual QCoro::Task<QByteArray> pdf(StatsQuery query) const = 0;
};

class StatsPdfVariantsSource {
public:
    virtual ~StatsPdfVariantsSource() = default;
    virtual QCoro::Task<QByteArray> pdfVariant(StatsQuery query, QString variant) const = 0;
};

class StatsPdfProgressSource {
public:
    virtual ~StatsPdfProgressSource() = default;
    // progress(percent from 0 to 100, French step text) as the server job
    // advances; once owner (when given) is gone the job is no longer followed.
    using Progress = std::function<void(int, QString)>;
    virtual QCoro::Task<QByteArray> pdfVariantWithProgress(StatsQuery query, QString variant, Progress progress,
                                                           QObject* owner = nullptr) const = 0;
};

// The capability of a source, or null when it has none.
template <typename Capability>
const Capability* statsCapability(const StatsSource& source)
{
    return dynamic_cast<const Capability*>(&source);
}
