// The test hooks of the screen kit (see testing_hooks_core.cpp).
#include "core/widgets/save_bar.h"

void TiskrelHideWhileTyping::setKeyboardInsetForTesting(std::optional<qreal> inset)
{
    _insetStandIn() = inset;
    _recomputeAll();
}

#include "core/widgets/barcode_scanner.h"

void BarcodeScanner::setFactoryForTesting(std::optional<Factory> factory) { _factoryStandIn() = std::move(factory); }

#include "core/widgets/still_photo.h"

void StillPhoto::setFactoryForTesting(std::optional<StandIn> standIn) { _standIn() = std::move(standIn); }
