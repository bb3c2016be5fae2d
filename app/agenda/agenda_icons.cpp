/*
 * Holds the fixed table of appointment-type icons and turns a stored key into the glyph to draw,
 * falling back on the table's first entry.
 */
#include "agenda/agenda_icons.h"

// The packaged icon font has only the regular style: its glyphs stand for the rounded ones.
const QList<AgendaTypeIcon>& agendaTypeIcons()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers to hold. The keys are the values types store: renaming one here would send
    // the types that carry it to the fallback glyph.
    static const QList<AgendaTypeIcon> icons = {
        {QStringLiteral("calendar"), QStringLiteral("Rendez-vous"), QStringLiteral("event")},
        {QStringLiteral("wrench"), QStringLiteral("Dépannage"), QStringLiteral("build")},
        {QStringLiteral("settings"), QStringLiteral("Entretien"), QStringLiteral("settings")},
        {QStringLiteral("tools"), QStringLiteral("Chantier"), QStringLiteral("handyman")},
        {QStringLiteral("bolt"), QStringLiteral("Électricité"), QStringLiteral("bolt")},
        {QStringLiteral("solar"), QStringLiteral("Photovoltaïque"), QStringLiteral("solar_power")},
        {QStringLiteral("snow"), QStringLiteral("Climatisation"), QStringLiteral("ac_unit")},
        {QStringLiteral("fire"), QStringLiteral("Chauffage"), QStringLiteral("local_fire_department")},
        {QStringLiteral("water"), QStringLiteral("Sanitaire"), QStringLiteral("water_drop")},
        {QStringLiteral("home"), QStringLiteral("Visite"), QStringLiteral("home")},
        {QStringLiteral("clipboard"), QStringLiteral("Relevé"), QStringLiteral("assignment")},
        {QStringLiteral("camera"), QStringLiteral("Photos"), QStringLiteral("photo_camera")},
        {QStringLiteral("truck"), QStringLiteral("Transport"), QStringLiteral("local_shipping")},
        {QStringLiteral("bag"), QStringLiteral("Livraison"), QStringLiteral("shopping_bag")},
        {QStringLiteral("users"), QStringLiteral("Client"), QStringLiteral("people_alt")},
        {QStringLiteral("chat"), QStringLiteral("Réunion"), QStringLiteral("forum")},
        {QStringLiteral("phone"), QStringLiteral("Appel"), QStringLiteral("call")},
        {QStringLiteral("school"), QStringLiteral("Formation"), QStringLiteral("school")},
        {QStringLiteral("euro"), QStringLiteral("Facturation"), QStringLiteral("euro")},
        {QStringLiteral("star"), QStringLiteral("Important"), QStringLiteral("star")},
    };
    return icons;
}

QString agendaTypeIcon(const std::optional<QString>& key)
{
    const QList<AgendaTypeIcon>& icons = agendaTypeIcons();
    // The match is exact and case-sensitive: "snow" gives "ac_unit", while "Snow" matches nothing
    // and falls through. An absent key skips the search.
    if (key)
        for (const AgendaTypeIcon& icon : icons)
            if (icon.key == *key)
                return icon.glyph;
    // This makes the order of the table matter: "calendar" has to stay first, and the table must
    // not be empty, since front() needs an element.
    return icons.front().glyph;
}
