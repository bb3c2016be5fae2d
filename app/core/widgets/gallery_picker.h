#pragma once

#include "core/widgets/picture_import.h"

#include <qcoro/qcorotask.h>

#include <optional>

// The file dialog on pictures (this platform has no camera), then the kit's
// import on a worker; none when the user picks nothing. Throws PickedFileRefused.
QCoro::Task<std::optional<GalleryImage>> pickGalleryImage(PictureImport options);
