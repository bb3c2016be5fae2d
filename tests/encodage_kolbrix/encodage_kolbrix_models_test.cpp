/*
 * Checks how JSON from the server becomes the list and detail records, without a page or a
 * backend. The tables feed loosely typed values to the readers and compare the result with what
 * the page relies on: ids, exact decimals, flags, dates and colours. The later tests read whole
 * answers, where entries of the wrong kind are skipped, services are sorted and absent names get a
 * fallback. A container of the wrong kind is different, since it fails the whole read with a
 * French message.
 */
#include "core/utils/exceptions.h"
#include "encodage_kolbrix/models/encodage_kolbrix_models.h"

#include <gtest/gtest.h>

using namespace encodage;

namespace {

// Both readers get the same body and the first one to throw supplies the text. A body aimed at the
// list therefore passes through the detail reader first.
QString failureOf(const Json& body)
{
    try {
        EncodageKolbrixDetail::fromJson(body);
        EncodageKolbrixListResponse::fromJson(body);
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST(EncodageReaders, IdsNumbersAndFlags)
{
    // Text must be a whole number to count, so "4x2" gives 0 rather than 4. Fractions are cut
    // towards zero: 12.9 gives 12 and -12.9 gives -12. A boolean is not taken as 1.
    const struct {
        Json value;
        qint64 id;
    } ids[] = {{"42", 42}, {"4x2", 0}, {nullptr, 0}, {12.9, 12}, {-12.9, -12}, {7, 7}, {true, 0}};
    for (const auto& entry : ids)
        EXPECT_EQ(_parseInt(entry.value), entry.id) << entry.value.dump();

    // Comparing the text and not a double shows that the decimals survive exactly: 4.515 stays
    // "4.515". A comma is accepted as the decimal mark, and what does not read as a number becomes
    // 0.
    const struct {
        Json value;
        const char* text;
    } numbers[] = {{"90,5", "90.5"}, {"90.5", "90.5"}, {"sans", "0"}, {nullptr, "0"}, {4.515, "4.515"}, {true, "0"}, {"0,005", "0.005"}};
    for (const auto& entry : numbers)
        EXPECT_EQ(_parseDouble(entry.value).text(), entry.text) << entry.value.dump();

    // The detail's top-level flag is read loosely, the list's strictly.
    const struct {
        Json value;
        bool loose;
        bool strict;
    } flags[] = {{"Oui ", true, false}, {2, true, false}, {0, false, false}, {"yes", false, false},
                 {true, true, true}, {"true", true, false}, {"1", true, false}, {nullptr, false, false}};
    // One value goes through three readers. The flag inside "regie" follows the strict rule of the
    // list, where nothing but a JSON true counts, while the top level also takes "Oui ", "true",
    // "1" and 2.
    for (const auto& entry : flags) {
        const Json detail = {{"prixMaterielACalculer", entry.value}};
        EXPECT_EQ(EncodageKolbrixDetail::fromJson(detail).prixMaterielACalculer, entry.loose) << entry.value.dump();
        EXPECT_EQ(EncodagePrestationListItem::fromJson(detail).prixMaterielACalculer, entry.strict) << entry.value.dump();
        const Json regie = {{"regie", detail}};
        EXPECT_EQ(EncodageKolbrixDetail::fromJson(regie).regie->prixMaterielACalculer, entry.strict) << entry.value.dump();
    }
}

TEST(EncodageReaders, DatesAndColours)
{
    // The date is turned round by its parts, without padding: "2025-3-7" gives "7/3/2025". Text
    // that does not split into exactly three parts on "-" comes back unchanged, as the four-part
    // entry shows.
    const struct {
        const char* text;
        const char* shown;
    } dates[] = {{"2025-03-07", "07/03/2025"}, {"2025-3-7", "7/3/2025"}, {"07/03/2025", "07/03/2025"}, {"", ""}, {"2025-03-07-1", "2025-03-07-1"}};
    for (const auto& entry : dates)
        EXPECT_EQ(formatIsoDate(QString::fromUtf8(entry.text)), QString::fromUtf8(entry.shown)) << entry.text;

    // Only the first "#" goes; what does not read falls back to the list's blue.
    const struct {
        const char* text;
        QRgb argb;
    } colours[] = {{"#10B981", 0xFF10B981}, {" #10b981 ", 0xFF10B981}, {"#8010B981", 0x8010B981},
                   {"##10B981", 0xFF4D79E6}, {"", 0xFF4D79E6}, {"rouge", 0xFF4D79E6}, {"#zzzzzz", 0xFF4D79E6}};
    for (const auto& entry : colours)
        EXPECT_EQ(parseHexColor(QString::fromUtf8(entry.text)).rgba(), entry.argb) << entry.text;
    // An item without the colour key ends on the same fallback as an unreadable one.
    EXPECT_EQ(EncodagePrestationListItem::fromJson(Json::object()).parsedColor().rgba(), 0xFF4D79E6);
}

TEST(EncodageReaders, TheListSortsServicesAndNamesClients)
{
    // The input mixes in entries that are not objects: "skipped" among the services and 3 among
    // the clients. They are dropped without failing the rest, which leaves three services and two
    // clients.
    const Json answer = Json::parse(R"({"client": [
        {"idClient": 5, "nom": "Dupont", "societe": "  ", "prestation": [
            {"idPrestationJournaliere": 12, "utilisateurNom": "Léa", "date": "2025-03-07"},
            {"idPrestationJournaliere": -3, "regie": {"techniciens": 3, "prestations": 1, "date": "2025-03-07"}, "date": "2025-03-07"},
            "skipped",
            {"idPrestationJournaliere": "7", "regie": [1], "prixMaterielACalculer": true}]},
        {"nom": "Martin ", "societe": "Bâtir SA"},
        3]})");
    const EncodageKolbrixListResponse list = EncodageKolbrixListResponse::fromJson(answer);
    ASSERT_EQ(list.client.size(), 2);
    const EncodageClientItem& first = list.client.at(0);
    EXPECT_EQ(first.displayName(), "Dupont");
    // The two spaces are expected: the name keeps its own trailing space and the separator adds
    // another. A company made of blanks, as for the first client, adds nothing.
    EXPECT_EQ(list.client.at(1).displayName(), "Martin  Bâtir SA");
    ASSERT_EQ(first.prestation.size(), 3);
    // Services are ordered by ascending id, received as 12, -3, "7" and read as -3, 7, 12.
    // Negative ids therefore come first, and the page tests depend on that for the first
    // selection.
    EXPECT_EQ(first.prestation.at(0).idPrestationJournaliere, -3);
    EXPECT_EQ(first.prestation.at(1).idPrestationJournaliere, 7);
    EXPECT_EQ(first.prestation.at(2).idPrestationJournaliere, 12);
    EXPECT_EQ(first.prestation.at(0).subtitle(), "3 techniciens · 07/03/2025");
    EXPECT_EQ(first.prestation.at(2).subtitle(), "Léa · 07/03/2025");
    // A "regie" that is a list is no summary; no date, no date part.
    EXPECT_FALSE(first.prestation.at(1).regie);
    EXPECT_EQ(first.prestation.at(1).subtitle(), "Utilisateur non renseigné");
    EXPECT_TRUE(first.prestation.at(1).prixMaterielACalculer);

    // With one technician the user's name is shown instead of a count, and two services add their
    // number. The summary has a date but the item itself has none, and the subtitle shows no date.
    EncodagePrestationListItem grouped;
    grouped.regie = EncodageRegieSummary{"2025-03-07", 2, 1};
    grouped.utilisateurNom = QStringLiteral("Léa");
    EXPECT_EQ(grouped.subtitle(), "Léa · 2 prestations");

    EXPECT_TRUE(EncodageKolbrixListResponse::fromJson(Json::object()).client.isEmpty());
    EXPECT_TRUE(EncodageKolbrixListResponse::fromJson({{"client", Json::array()}}).client.isEmpty());
}

TEST(EncodageReaders, TheDetailReadsItsCapitalisedKeysAndNestedRecords)
{
    // Both spellings of the id and client name are present with different values, so the
    // expectations prove that the capitalised keys win. The 4 in "mainOeuvre" is an entry to be
    // skipped.
    const Json answer = Json::parse(R"({"IdPrestationJournaliere": -17, "ClientNom": "Dupont", "idPrestationJournaliere": 3,
        "clientNom": "autre", "dureeTravail": "95", "prixMo": "42,125",
        "regie": {"date": "2025-03-07", "prestations": 3, "mainOeuvre": [{"libelle": "Pose", "heures": "1,5", "tauxHoraire": 45}, 4],
                  "sav": true, "total": 120, "prixKm": 0.35},
        "forfait": {"date": "2025-03-07", "heures": 2.25, "prixAchat": "10,005"}})");
    const EncodageKolbrixDetail detail = EncodageKolbrixDetail::fromJson(answer);
    EXPECT_EQ(detail.idPrestationJournaliere, -17);
    EXPECT_EQ(detail.clientNom, "Dupont");
    EXPECT_EQ(detail.utilisateurNom, "Utilisateur non renseigné");
    EXPECT_EQ(detail.dureeTravail.text(), "95");
    EXPECT_EQ(detail.prixMo.text(), "42.125");
    ASSERT_TRUE(detail.regie);
    EXPECT_EQ(detail.regie->summary.prestations, 3);
    ASSERT_EQ(detail.regie->mainOeuvre.size(), 1);
    EXPECT_EQ(detail.regie->mainOeuvre.at(0).heures.text(), "1.5");
    EXPECT_TRUE(detail.regie->sav);
    ASSERT_TRUE(detail.forfait);
    EXPECT_EQ(detail.forfait->dateLabel(), "07/03/2025");
    // The price keeps its third decimal here; rounding to cents is left to the display.
    EXPECT_EQ(detail.forfait->prixAchat.text(), "10.005");
    // A "regie" of the wrong kind counts as absent, unlike a wrong "mainOeuvre" inside it, which
    // makes the read fail in the next test.
    EXPECT_FALSE(EncodageKolbrixDetail::fromJson({{"regie", Json::array()}}).regie);
}

TEST(EncodageReaders, AListOfTheWrongKindFailsInFrench)
{
    const char* bodies[] = {R"({"client": {"nom": "x"}})", R"({"client": [{"prestation": "x"}]})",
                            R"({"regie": {"mainOeuvre": 3}})"};
    for (const char* body : bodies)
        EXPECT_EQ(failureOf(Json::parse(body)), "Réponse inattendue du serveur.") << body;
}
