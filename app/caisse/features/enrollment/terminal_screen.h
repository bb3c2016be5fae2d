#pragma once

#include "core/ui/screen_scaffold.h"

class CaisseProviders;
class SellerUnlockPanel;

// The till's first screen ("/"): who is selling? The seller picks their
// name and types their PIN; the till then goes to the till choice.
class TerminalScreen : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    // Compact below this height of the body.
    static constexpr int kCompactHeight = 650;

    explicit TerminalScreen(CaisseProviders& providers, QWidget* parent = nullptr);

    SellerUnlockPanel* panel() const { return _panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SellerUnlockPanel* _panel;
};
