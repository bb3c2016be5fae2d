/*
 * Gives plug-in tests a fixture that registers a plug-in on the shared messenger and calls it by
 * channel name. A derived class calls registerPlugin in SetUp; call() then blocks for a value,
 * failure() blocks for a platform error, and waitForTopLevel finds the dialog of a call still
 * under way. The messenger outlives each test, so TearDown clears its handlers, and an override
 * must call this one.
 */
#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QCborMap>
#include <QWidget>

#include <gtest/gtest.h>

// One plug-in registered on the real messenger, with a view as the parent
// of its dialogs; calls go through its channel as the application's do.
class PluginTest : public ::testing::Test {
protected:
    void registerPlugin(engine::PluginRegistrationFunction registerWith, const char* pluginName)
    {
        _registrar = std::make_unique<engine::PluginRegistrar>(QString::fromLatin1(pluginName),
                                                               &engine::BinaryMessenger::instance(), &view);
        registerWith(_registrar.get());
    }

    void TearDown() override { engine::BinaryMessenger::instance().clearHandlers(); }

    static QCborValue call(const char* channel, const char* method, const QCborMap& arguments = {})
    {
        return kit::await(engine::MethodChannel(QString::fromLatin1(channel))
                              .invokeMethod(QString::fromLatin1(method), arguments));
    }

    // The failure a call answers; fails the test when it succeeds.
    static engine::PlatformException failure(const char* channel, const char* method, const QCborMap& arguments = {})
    {
        try {
            const QCborValue value = call(channel, method, arguments);
            ADD_FAILURE() << method << " succeeded with " << value.toDiagnosticNotation().toStdString();
        } catch (const engine::PlatformException& error) {
            return error;
        }
        // ADD_FAILURE records the failure without leaving the function, so a blank error is still
        // returned.
        return engine::PlatformException(QString(), QString());
    }

    template <typename T>
    static T* waitForTopLevel()
    {
        T* found = nullptr;
        // The result of the wait is not checked: if nothing appears in time the pointer stays
        // null, so callers must assert on it.
        kit::waitUntil([&found] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* typed = qobject_cast<T*>(widget); typed && typed->isVisible())
                    found = typed;
            return found != nullptr;
        });
        return found;
    }

    QWidget view;

private:
    // Declared after the view and thus destroyed before it, since the registrar was given the
    // view's address.
    std::unique_ptr<engine::PluginRegistrar> _registrar;
};
