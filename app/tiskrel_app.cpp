#include "tiskrel_app.h"

#include <QProgressBar>
#include <QVBoxLayout>

TiskreLApp::TiskreLApp(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("TIskreL Suite"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ProgressPage(this));
}

ProgressPage::ProgressPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("progress-indicator"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    layout->addStretch();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch();
}
