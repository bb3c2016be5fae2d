#pragma once

#include <QByteArray>
#include <QString>

// One French sentence for an HTTP error answer (status and whole body).
QString plainErrorMessage(int status, const QByteArray& body);
