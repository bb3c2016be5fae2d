// The yardstick of the start-up benchmark: a bare Qt Widgets window showing
// one label. It reports its first frame the way the program's probe does
// ("first-frame-ms N" on stdout once painted) and leaves.
#include "host/process_clock.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class BareWindow : public QWidget {
public:
    BareWindow()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Bonjour")));
        resize(1280, 720);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !_reported) {
            _reported = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::printf("first-frame-ms %.1f\n", host::millisecondsSinceProcessStart());
                    std::fflush(stdout);
                    close();
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(event);
    }

private:
    bool _reported = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    window.show();
    return application.exec();
}
