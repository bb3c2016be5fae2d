/*
 * Fetches one intervention's detail when the widget is first shown and turns its complement photos
 * into a strip of clickable thumbnails. The first show event launches the _load coroutine, which
 * awaits the detail, has _photosOf pick out the addresses and then calls _show to build the
 * children. The widget starts visible at zero height, since a hidden one would get no show event
 * and would not load.
 */
#include "intervention/widgets/complement_reminder_photos.h"

#include "core/config/app_config.h"
#include "core/ui/layouts.h"
#include "core/utils/async.h"
#include "core/utils/url_utils.h"
#include "intervention/services/interventions_service.h"
#include "intervention/widgets/prestation_evidence_blocks.h"

#include <QUrl>
#include <QVBoxLayout>

using namespace prestation;

QString _absolute(const QString& address, const QString& base)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // StrictMode makes malformed text invalid instead of letting QUrl repair it into some other
    // address.
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    if (!parsed.scheme().isEmpty())
        return url::isWebAddress(parsed) ? text : QString();
    // Relative paths replace what follows the base's last slash: "a/1.jpg" on "/api/" gives
    // "/api/a/1.jpg", but on "/api" gives "/a/1.jpg".
    const QUrl resolved = QUrl(base).resolved(parsed);
    return url::isWebAddress(resolved) ? resolved.toString() : QString();
}

QStringList ComplementReminderPhotos::_photosOf(const Json& detail, const QString& base)
{
    QStringList addresses;
    const Json& complements = json::at(detail, "complements");
    if (!complements.is_object())
        return addresses;
    const Json& photos = json::at(complements, "photos");
    if (!photos.is_array())
        return addresses;
    for (const Json& photo : photos) {
        if (!photo.is_object())
            continue;
        const QString address = _absolute(json::textOf(json::at(photo, "url")), base);
        if (!address.isEmpty())
            addresses << address;
    }
    return addresses;
}

ComplementReminderPhotos::ComplementReminderPhotos(qint64 interventionId, QWidget* parent)
    : QWidget(parent), _interventionId(interventionId)
{
    setObjectName(QStringLiteral("complement-reminder-photos"));
    // Shown, so that it starts at its first drawing, but taking no room until there are photos.
    setMaximumHeight(0);
}

ComplementReminderPhotos::~ComplementReminderPhotos() = default;

void ComplementReminderPhotos::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later show events, after a hide for example, must not load or build the strip again.
    if (_started)
        return;
    _started = true;
    launch(this, _load());
}

QCoro::Task<void> ComplementReminderPhotos::_load()
{
    // A service of its own, on a client of its own.
    const InterventionsService service{AuthenticatedHttpClient()};
    QStringList photos;
    try {
        const Json detail = co_await guarded(this, service.loadDetail(_interventionId, 0));
        photos = _photosOf(detail, AppConfig::interventionsApiBaseUrl());
    } catch (const Cancelled&) {
        // Passed on so that the lines below do not run. Any other exception leaves photos empty,
        // and _show then hides the widget.
        throw;
    } catch (...) {
        // Any failure shows nothing.
    }
    _photos = photos;
    // Also set after a failure: it tells that the attempt has ended.
    _loaded = true;
    _show();
}

void ComplementReminderPhotos::_show()
{
    if (_photos.isEmpty()) {
        hide();
        return;
    }
    setMaximumHeight(QWIDGETSIZE_MAX);
    _loader = new PhotoLoader(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    auto* strip = new QWidget(this);
    auto* flow = new TiskrelFlowLayout(strip, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& address : _photos) {
        // The click handler keeps a QPointer, which turns null if the loader is destroyed first.
        const QPointer<PhotoLoader> loader(_loader);
        // The viewer opens over the window, fitted and zoomable.
        QWidget* thumbnail = _photoThumbnail(
            address, QSize(150, 110), 12, _loader, [this, address, loader] { launch(this, _openPhotoViewer(this, address, loader)); }, strip);
        thumbnail->setObjectName(QStringLiteral("complement-reminder-photo"));
        thumbnail->setProperty("photoAddress", address);
        flow->addWidget(thumbnail);
    }
    column->addWidget(strip);
}
