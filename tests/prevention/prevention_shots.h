#pragma once

#include "support/widget_kit.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// The prevention screenshots: name-light.png or name-dark.png in folder
// under TISKREL_ARTIFACTS (else the temporary folder), once the widget has
// settled.
inline bool savePreventionShot(QWidget* widget, const QString& folder, const QString& name, bool dark)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString path = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QLatin1Char('/') + folder;
    QDir().mkpath(path);
    kit::settle(5);
    return widget->grab().save(path + QStringLiteral("/%1-%2.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
}

// A picture as PNG bytes, for the fake backend or a data: address.
inline QByteArray preventionPng(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}
