#pragma once

#include <QList>
#include <QString>

#include <optional>

// One appointment-type icon: the key a type stores in "icon", its French
// label and the Material glyph drawn for it.
struct AgendaTypeIcon {
    QString key;
    QString label;
    QString glyph;
};

// The fixed catalogue, in the order the type form offers it.
const QList<AgendaTypeIcon>& agendaTypeIcons();
// The glyph of a key; an unknown key or none gives the glyph of "calendar".
QString agendaTypeIcon(const std::optional<QString>& key);
