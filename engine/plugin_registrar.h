#pragma once

#include "engine/binary_messenger.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace engine {

// Handed to a plug-in's registration function: its name, the messenger its
// channels live on, and the view (parent for the dialogs it opens).
class TISKREL_ENGINE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(QString pluginName, BinaryMessenger* messenger, QWidget* view);

    const QString& pluginName() const { return _pluginName; }
    BinaryMessenger* messenger() const { return _messenger; }
    QWidget* view() const { return _view; }

private:
    QString _pluginName;
    BinaryMessenger* _messenger;
    QPointer<QWidget> _view;
};

using PluginRegistrationFunction = void (*)(PluginRegistrar* registrar);

} // namespace engine
