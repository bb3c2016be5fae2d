// The test hooks of the settings (see testing_hooks_core.cpp).
#include "core/settings_kit/settings_appearance.h"

void setSettingsTextScaleForTesting(std::optional<double> scale) { settingsTextScaleStandIn() = scale; }
