/*
 * Fetches the technicians and their tracks as JSON and turns them into the screen's models.
 * loadUsers fills two tables; loadLastPositions and loadUserHistory read them to find a
 * technician's keycloak id and to supply a name or colour. loadUsers therefore has to run first:
 * until it has, loadUserHistory finds no id and returns an empty response without a request. The
 * coroutines copy the frame or the shared table pointer before they wait and use only those copies
 * afterwards, not the service itself.
 */
#include "emplacement/services/emplacement_service.h"

#include "core/http/backend_answer.h"

#include <QRegularExpression>

namespace {

// Built on the first call, then handed out by reference to every service.
const BackendArea& emplacementArea()
{
    static const BackendArea area{
        .base = &AppConfig::kInterventionsApiBaseUrl,
        // Only a 200 is an answer; a body that is not JSON fails with the frame's
        // French text, one that is JSON but not an object is an empty answer.
        .answers = {.noBody = backend::NoBody::Never,
                    .notJson = backend::NotJson::Unexpected,
                    .accepted = {200},
                    .nullIsEmpty = true,
                    .messages = {[](const backend::Answer& answer) -> std::optional<QString> {
                        // The status alone picks the text; the body of a refused answer is not
                        // read here.
                        return EmplacementServiceException::fromStatus(answer.status).message();
                    }},
                    .failure = &backend::throwAs<EmplacementServiceException>},
        .headers = {{"Accept", "application/json"}},
    };
    return area;
}

// A value of the wrong kind where a list, an object or a number belongs.
[[noreturn]] void emplacementTypeError() { throw FormatException(backend::unexpectedAnswer()); }

// The list under key; none when absent or null, a failure when it is something else.
QList<Json> emplacementList(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    QList<Json> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        emplacementTypeError();
    // Entries that are not objects are skipped without an error, so callers count and number only
    // the objects that remain.
    for (const Json& item : value)
        if (item.is_object())
            items.append(item);
    return items;
}

// Absent or null reads as 0, but a number sent as text, such as "48.85", raises the type error.
double emplacementCoordinate(const Json& position, const char* key)
{
    const Json& value = json::at(position, key);
    if (value.is_null())
        return 0;
    if (!value.is_number())
        emplacementTypeError();
    return value.get<double>();
}

QString emplacementDay(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

// The 5xx test comes first, then the two session statuses; the rest show their number, so 404 ends
// in "(erreur 404)".
EmplacementServiceException EmplacementServiceException::fromStatus(int status)
{
    if (status >= 500)
        return EmplacementServiceException(QStringLiteral("Le service de localisation est momentanément indisponible."));
    if (status == 401 || status == 403)
        return EmplacementServiceException(QStringLiteral("Votre session ne permet pas de consulter les emplacements."));
    return EmplacementServiceException(QStringLiteral("Impossible de charger les emplacements (erreur %1).").arg(status));
}

EmplacementService::EmplacementService() : EmplacementService(AuthenticatedHttpClient()) {}

EmplacementService::EmplacementService(AuthenticatedHttpClient client) : _frame(std::move(client), emplacementArea()) {}

// Gives "#" and six upper-case digits, or nothing. "0xff4d79e6" becomes "0XFF4D79E6", "FF4D79E6",
// "4D79E6" and at last "#4D79E6". Three-digit forms are refused here, although parseHexColor
// accepts them.
std::optional<QString> EmplacementService::_normalizeHex(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    QString text = json::qstr(value.get<std::string>()).trimmed().toUpper();
    if (text.startsWith(QStringLiteral("0X")))
        text.remove(0, 2);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    // Eight digits carry the alpha in front; it is dropped, as colorHex holds six digits.
    if (text.size() == 8)
        text.remove(0, 2);
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9A-F]{6}$"));
    if (!sixDigits.match(text).hasMatch())
        return std::nullopt;
    return QLatin1Char('#') + text;
}

std::optional<QString> EmplacementService::_Track::_normalizeTrackColor(const Json& value) { return _normalizeHex(value); }

// The first key with a readable colour wins: an unreadable value does not stop the search. Keys on
// the user itself go before those of a nested profile, and kFallbackColor ends the search, so the
// result is always a usable colour.
QString EmplacementService::_profileColor(const Json& user)
{
    for (const char* key : {"couleur", "couleur_hex", "couleur_planning", "planning_color", "color"})
        if (const std::optional<QString> color = _normalizeHex(json::at(user, key)))
            return *color;
    for (const char* holder : {"profile", "profil"}) {
        const Json& profile = json::at(user, holder);
        if (!profile.is_object())
            continue;
        for (const char* key : {"couleur", "color"})
            if (const std::optional<QString> color = _normalizeHex(json::at(profile, key)))
                return *color;
    }
    return kFallbackColor;
}

EmplacementService::_Track EmplacementService::_Track::fromJson(const Json& track)
{
    _Track read;
    read.keycloakId = json::textOf(json::at(track, "keycloak_id"));
    read.name = json::textOf(json::at(track, "name"));
    const Json& couleur = json::at(track, "couleur");
    // "color" is read only when "couleur" is null. A "couleur" that is present but unreadable
    // leaves the colour unset, and the callers then turn to the technician's.
    read.color = _normalizeTrackColor(couleur.is_null() ? json::at(track, "color") : couleur);
    read.positions = emplacementList(track, "positions");
    const Json& summary = json::at(track, "summary");
    // A null summary is accepted; one of another kind fails the whole answer.
    if (!summary.is_null() && !summary.is_object())
        emplacementTypeError();
    read.startedAt = json::textOf(json::at(summary, "started_at"));
    read.endedAt = json::textOf(json::at(summary, "ended_at"));
    return read;
}

// Only the coordinates and the time come from the entry; the caller has already settled the name
// and colour.
GpsPosition EmplacementService::_position(const Json& position, const QString& name, const QString& colorHex)
{
    GpsPosition read;
    read.name = name;
    read.colorHex = colorHex;
    read.latitude = emplacementCoordinate(position, "latitude");
    read.longitude = emplacementCoordinate(position, "longitude");
    read.recordedAt = json::textOf(json::at(position, "recorded_at"));
    return read;
}

QCoro::Task<QList<EmplacementUser>> EmplacementService::loadUsers()
{
    // These copies live in the coroutine, so the request and the table update can finish after the
    // service is destroyed.
    const BackendFrame frame = _frame;
    const std::shared_ptr<Tables> tables = _tables;
    const Json body = co_await frame.get(ApiPath("/company/users"));
    // Read whole before the tables change: a malformed answer leaves them as they were.
    const QList<Json> entries = emplacementList(body, "data");
    // Filled aside and moved in at the end with no wait in between, so no other call sees
    // half-built tables.
    Tables fresh;
    QList<EmplacementUser> users;
    for (int i = 0; i < entries.size(); ++i) {
        const Json& entry = entries.at(i);
        EmplacementUser user;
        // The third entry gets id 3. The next loadUsers may give that id to someone else.
        user.id = i + 1;
        const QString keycloakId = json::textOf(json::at(entry, "keycloak_id"));
        // Stored even when empty; loadUserHistory treats an empty id like an unknown one.
        fresh.ids.insert(user.id, keycloakId);
        // With only one of the two names present, trimming removes the joining space; with
        // neither, the text is empty and the e-mail takes over.
        const QString fullName = (json::textOf(json::at(entry, "prenom")) + u' ' + json::textOf(json::at(entry, "nom"))).trimmed();
        const QString email = json::textOf(json::at(entry, "email"));
        user.name = !fullName.isEmpty() ? fullName : !email.isEmpty() ? email : QStringLiteral("Utilisateur");
        user.colorHex = _profileColor(entry);
        // Kept out of the table without an id, or a track that has no id either would match this
        // user.
        if (!keycloakId.isEmpty())
            fresh.users.insert(keycloakId, user);
        users.append(user);
    }
    *tables = std::move(fresh);
    co_return users;
}

// Without a keycloak id the filter is left out and the tracks of all technicians are asked for.
QCoro::Task<QList<EmplacementService::_Track>> EmplacementService::_loadTracks(QDate day, std::optional<QString> keycloakId)
{
    const BackendFrame frame = _frame;
    ApiQuery query;
    query.add(QStringLiteral("date"), emplacementDay(day));
    if (keycloakId)
        query.addNonEmpty(QStringLiteral("keycloak_id"), *keycloakId);
    const Json body = co_await frame.get(ApiPath("/company/tracking"), query);
    // A reference into body, which must stay alive until the tracks are read.
    const Json& data = json::at(body, "data");
    QList<_Track> tracks;
    // A "data" that is not an object means no tracks, whereas a "tracks" of the wrong kind inside
    // it throws.
    if (!data.is_object())
        co_return tracks;
    for (const Json& track : emplacementList(data, "tracks"))
        tracks.append(_Track::fromJson(track));
    co_return tracks;
}

QCoro::Task<LastPositionsResponse> EmplacementService::loadLastPositions(QDate day)
{
    // The pointer is shared, not the content: if loadUsers finishes during the wait, the new
    // tables are the ones read below.
    const std::shared_ptr<Tables> tables = _tables;
    const QList<_Track> tracks = co_await _loadTracks(day);
    // Nothing is written to the id table here: a technician who is not listed
    // has no user id, and a track's place in the answer is not one.
    LastPositionsResponse response;
    for (const _Track& track : tracks) {
        if (track.positions.isEmpty())
            continue;
        const auto technician = tables->users.constFind(track.keycloakId);
        const bool known = technician != tables->users.constEnd();
        // The track's own colour goes first, then the listed technician's, then the fallback.
        const QString color = track.color ? *track.color : known ? technician->colorHex : kFallbackColor;
        const QString name = known ? technician->name : track.name;
        // Last in the order received; the times are not compared.
        response.positions.append(_position(track.positions.constLast(), name, color));
    }
    co_return response;
}

QCoro::Task<GpsHistoryResponse> EmplacementService::loadUserHistory(QDate day, int userId)
{
    const std::shared_ptr<Tables> tables = _tables;
    // Resolved before the wait, so a reload of the users meanwhile cannot change whom the request
    // is about. An unknown userId gives an empty text.
    const QString keycloakId = tables->ids.value(userId);
    GpsHistoryResponse response;
    // Without a keycloak id the backend would answer every technician's
    // tracks, and the first would pass for this user's: such a user has none.
    if (keycloakId.isEmpty())
        co_return response;
    const QList<_Track> tracks = co_await _loadTracks(day, keycloakId);
    if (tracks.isEmpty())
        co_return response;
    const _Track& track = tracks.constFirst();
    const auto technician = tables->users.constFind(track.keycloakId);
    const bool known = technician != tables->users.constEnd();
    EmplacementUser user;
    user.id = userId;
    user.colorHex = track.color ? *track.color : known ? technician->colorHex : kFallbackColor;
    user.name = known ? technician->name : track.name;
    for (const Json& position : track.positions)
        response.positions.append(_position(position, user.name, user.colorHex));
    response.user = user;
    // The count is taken from the positions read, not from the backend's summary.
    response.summary = {int(response.positions.size()), track.startedAt, track.endedAt};
    co_return response;
}
