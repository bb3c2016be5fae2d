/*
 * Lays out the frame shared by the dialogs that list something of one store, and shows where its
 * requests stand. A derived class fills the list in its _redraw, which _clearList opens and
 * _endRedraw closes: the first empties the rows and stands in for them before an answer, the
 * second sets the bar, the error line and the dialog's size. Reads and changes both end in
 * _redraw, so the widgets follow _reading, _error and the running press.
 */
#include "gestion/stores/store_list_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "gestion/stores/store_widgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// _load is pure virtual and cannot be called from here, so the first read is left to the derived
// class.
StoreListDialog::StoreListDialog(const QString& key, FocusRoute* route, const Json& store, const QString& hint, QWidget* parent)
    : QWidget(parent), _key(key), _route(route)
{
    setObjectName(key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(storeui::text(json::text(store, "name"), this, QStringLiteral("secondary")));
    column->addWidget(storeui::text(hint, this, QStringLiteral("secondary")));
    auto* listBox = new QWidget(this);
    _list = new QVBoxLayout(listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    column->addWidget(listBox);
    _bar = new QProgressBar(this);
    _bar->setObjectName(key + QStringLiteral("-busy"));
    _bar->setRange(0, 0);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(3);
    column->addWidget(_bar);
    _controls = new QVBoxLayout;
    _controls->setContentsMargins(0, 0, 0, 0);
    _controls->setSpacing(10);
    column->addLayout(_controls);
    _errorLabel = storeui::text(QString(), this, QStringLiteral("error"), key + QStringLiteral("-error"));
    column->addWidget(_errorLabel);

    _close = new QPushButton(QStringLiteral("Fermer"));
    _close->setObjectName(key + QStringLiteral("-close"));
    TiskrelTheme::setVariant(_close, QStringLiteral("text"));
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
}

// _reading starts true, so a dialog counts as busy from its construction until its first read
// ends. The key suffix has to match the one _onChange gives its press, or a running change goes
// unnoticed.
bool StoreListDialog::isBusy() const { return _reading || isPressRunning(this, _key + QStringLiteral("-change")); }

void StoreListDialog::_onChange(QAbstractButton* control, PressHandler write)
{
    onPressRun(control, this, std::move(write),
               {.unknown = AfterUnknown::reload([this] { return _readAgain(); }),
                .key = _key + QStringLiteral("-change"),
                .busy = [this](bool) { _redraw(); }});
}

void StoreListDialog::_clearList(bool answered)
{
    // takeAt hands over the item but not its widget, so both are disposed of. deleteLater keeps a
    // widget alive until the event loop runs again, in case its own signal led here; hide takes it
    // off the screen meanwhile.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (answered)
        return;
    QWidget* host = _list->parentWidget();
    if (_reading) {
        _list->addWidget(storeui::spinner(host, _key + QStringLiteral("-loading")));
        return;
    }
    // The failure's text stands above the list.
    _list->addWidget((new ErrorView(ErrorView::Form::block, QString(), [this] { _load(); }, {}, {}, host))
                         ->withKeys(_key + QStringLiteral("-failure"), _key + QStringLiteral("-retry")));
}

void StoreListDialog::_endRedraw(bool answered)
{
    // Before the first answer the spinner in the list already shows the wait, so the bar stays
    // hidden.
    _bar->setVisible(isBusy() && answered);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    if (QWidget* frame = parentWidget())
        frame->updateGeometry();
    // The relayout waits for the next turn of the event loop, when the changed rows can be
    // measured; the route may have closed by then.
    QTimer::singleShot(0, this, [this] {
        if (_route)
            _route->relayout();
    });
}
