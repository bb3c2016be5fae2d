#pragma once

#include "settings_page_fixture.h"

#include <QVBoxLayout>

// A window of the settings fixture holding one panel, over a fake main
// backend ("/main") and management backend ("/gestion").
class RightsHarness : public SettingsPageFixture {
public:
    RightsHarness()
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/gestion\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\n")
                                .arg(backend.baseUrl()));
        window.resize(960, 860);
        column = new QVBoxLayout(&window);
    }

    template <typename W>
    W* place(W* widget)
    {
        column->addWidget(widget);
        window.show();
        return widget;
    }
    // The dialog's widget by key, once it shows.
    QWidget* waitShown(const QString& key)
    {
        QWidget* found = nullptr;
        kit::waitUntil([&] { return (found = shown(key)) != nullptr; });
        return found;
    }
    bool waitSnackBar(const QString& text)
    {
        return kit::waitUntil([&] { return snackBar() == text; });
    }

    QVBoxLayout* column;
};
