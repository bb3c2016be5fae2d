// Names and addresses others wrote reach the lists without the bidirectional
// controls that would reorder what is drawn after them.

#include "communication/discussions/discussions_page.h"
#include "communication/mail/mail_formats.h"
#include "core/utils/plain_text.h"

#include <gtest/gtest.h>

namespace {

// Walks the text one UTF-16 unit at a time, which is enough for controls such as U+202E that fit
// in a single unit; an empty text gives false.
bool hasBidiControl(const QString& text)
{
    for (const QChar c : text)
        if (plain_text::isBidiControl(c.unicode()))
            return true;
    return false;
}

} // namespace

TEST(ReceivedNames, TheSenderShownCarriesNoBidiControl)
{
    // The exact text is expected, so each row also fixes what becomes of the spaces around a
    // removed control.
    struct Case {
        const char* from;
        QString shown;
    };
    const Case cases[] = {
        {R"({"name":"Service client \u202Eeb.gni@xiffus ","email":"pirate@evil.example"})", QStringLiteral("Service client eb.gni@xiffus")},
        {R"({"name":"\u2067Marie\u2069 \u200FDupont","email":"m@x.be"})", QStringLiteral("Marie Dupont")},
        // A name of controls alone is no name: the address is shown.
        {R"({"name":"\u202E\u2066 ","email":"pirate@evil.example"})", QStringLiteral("pirate@evil.example")},
        {R"({"email":"\u202Dpirate@evil.example\u202C"})", QStringLiteral("pirate@evil.example")},
        {R"({"name":"سارة\u061C","email":"s@x.be"})", QStringLiteral("سارة")},
    };
    for (const Case& c : cases) {
        const QString shown = mailSender(Json::parse(c.from));
        EXPECT_EQ(shown, c.shown) << c.from;
        EXPECT_FALSE(hasBidiControl(shown)) << c.from;
    }
}

TEST(ReceivedNames, ADiscussionsTitleSubjectAndPreviewCarryNoBidiControl)
{
    // Only the control leaves the title, the letters keeping the order they were sent in. The
    // preview joins author and excerpt with " : ", each without its controls.
    const DiscussionTile::Look look = DiscussionTile::describe(Json::parse(R"({
        "id": "d1",
        "title": "Devis \u202Efdp.erutcaf",
        "subject": {"label": "Chantier \u2066Nord\u2069"},
        "latest_message": {"author_name": "Service client \u202Eeb.gni@xiffus", "excerpt": "\u202Bmerci\u202C", "at": "2025-03-04T10:00:00Z"}
    })"), false);
    EXPECT_EQ(look.title, QStringLiteral("Devis fdp.erutcaf"));
    EXPECT_EQ(look.subject, QStringLiteral("Chantier Nord"));
    EXPECT_EQ(look.preview, QStringLiteral("Service client eb.gni@xiffus : merci"));
    // Tags are held to the absence of controls alone, their wording being left open.
    for (const QString& text : look.tags)
        EXPECT_FALSE(hasBidiControl(text));
}
