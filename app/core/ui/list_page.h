#pragma once

#include "core/ui/screen_scaffold.h"

// The frame of a back-office list page. A page opened for a creation (the
// module table's create entries) starts it once, just after its first show,
// when the page has its place and size; the filters follow the width at
// every resize.
class TiskrelListPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    TiskrelListPage(const QString& title, bool createOnShow, QWidget* parent = nullptr);

protected:
    // The creation the page was opened for; nothing unless the page has one.
    virtual void openCreation() {}
    // Lays the filters and margins out for the current width.
    virtual void fitToWidth() {}

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool _createOnShow;
    bool _shownOnce = false;
};
