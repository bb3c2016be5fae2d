/*
 * Checks the URL, file name, multipart and exception helpers by comparing literal inputs with
 * exact outputs. The tests share no fixture and no state, so they do not depend on the order they
 * run in. Text meant for a path goes through url::segment first and url::join second, because join
 * keeps the escapes it is given. The multipart body can be compared byte for byte because the test
 * passes its own boundary.
 */
#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"
#include "core/utils/url_utils.h"

#include <gtest/gtest.h>

TEST(Url, SegmentQueryAndJoin)
{
    EXPECT_EQ(url::segment("a/b ?#%"), "a%2Fb%20%3F%23%25");
    EXPECT_EQ(url::encodeQuery({{"q", "+32 C++"}, {"é", "a&b=c"}}), "q=%2B32%20C%2B%2B&%C3%A9=a%26b%3Dc");
    const QUrl joined = url::join("https://api.example/v1/", "/clients/" + url::segment("a/b"), {{"q", "x+y"}});
    EXPECT_EQ(joined.toEncoded(), "https://api.example/v1/clients/a%2Fb?q=x%2By");
    // Only one slash is taken off the base: "v1//" becomes "v1/", and adding "/x" gives "v1//x".
    EXPECT_EQ(url::join("https://api.example/v1//", "/x").toString(), "https://api.example/v1//x");
    EXPECT_EQ(url::withoutTrailingSlash("https://a/"), "https://a");
}

TEST(Url, SegmentsThatCannotClimb)
{
    // Refused: the collection itself, the level above it, and what Qt's
    // network layer would not send as written (it empties ".a").
    for (const char* refused : {"", ".", "..", ".a", "._", ". "}) {
        // A try block rather than EXPECT_THROW, so that the message can be checked too.
        // ADD_FAILURE runs only if segment returned, and it is not fatal, so the remaining
        // identifiers are still tried.
        try {
            url::segment(QString::fromUtf8(refused));
            ADD_FAILURE() << "accepted: '" << refused << "'";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.toString(), "Identifiant invalide.") << refused;
        }
    }
    // Kept, each as one segment: no other text climbs or empties the path.
    const struct {
        const char* identifier;
        const char* segment;
    } kept[] = {
        {"...", "..."}, {".ab", ".ab"}, {"a.", "a."}, {"../a", "..%2Fa"}, {"a/..", "a%2F.."}, {"/", "%2F"},
        {" ", "%20"}, {"%2e%2e", "%252e%252e"}, {"0", "0"}, {"é", "%C3%A9"},
    };
    for (const auto& c : kept)
        EXPECT_EQ(url::segment(QString::fromUtf8(c.identifier)), QString::fromLatin1(c.segment)) << c.identifier;
}

TEST(Url, FileNames)
{
    EXPECT_EQ(url::baseName("C:\\Users\\me\\facture.pdf"), "facture.pdf");
    EXPECT_EQ(url::baseName("/home/me/devis.pdf"), "devis.pdf");
    EXPECT_EQ(url::sanitizeFileName("../../etc/passwd"), "passwd");
    EXPECT_EQ(url::sanitizeFileName("..\\..\\x.exe"), "x.exe");
    // Each ".." pair and each ":" turns into one "_". Four dots are two pairs, hence the "__"
    // expected next.
    EXPECT_EQ(url::sanitizeFileName("a..b:c.pdf"), "a_b_c.pdf");
    EXPECT_EQ(url::sanitizeFileName("...."), "__");
    EXPECT_EQ(url::sanitizeFileName(""), "fichier");
    // Dots and blanks in turn (found by fuzzing): never "." or "..".
    EXPECT_EQ(url::sanitizeFileName(". ."), "fichier");
    EXPECT_EQ(url::sanitizeFileName(" . .x"), "x");
    EXPECT_TRUE(url::isWebAddress(QUrl("https://x.example/a")));
    EXPECT_FALSE(url::isWebAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(url::isWebAddress(QUrl("javascript:alert(1)")));
}

TEST(Multipart, EncodesFieldsAndFilesWithItsBoundary)
{
    MultipartBody body("BOUNDARY");
    body.addField("nom", "Dupont \"&\" fils");
    // The length is explicit because the content holds a zero byte: without it the array would
    // stop after "%PDF" and lose the "x".
    body.addFile("fichier", "C:\\docs\\scan.pdf", "application/pdf", QByteArray("%PDF\0x", 6));
    EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=BOUNDARY");
    const QByteArray expected =
        "--BOUNDARY\r\nContent-Disposition: form-data; name=\"nom\"\r\n\r\nDupont \"&\" fils\r\n"
        "--BOUNDARY\r\nContent-Disposition: form-data; name=\"fichier\"; filename=\"scan.pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n" + QByteArray("%PDF\0x", 6) + "\r\n--BOUNDARY--\r\n";
    EXPECT_EQ(body.encode(), expected);
    EXPECT_EQ(body.encode(), body.encode());
    // Without a given boundary, each body gets its own.
    EXPECT_NE(MultipartBody().boundary(), MultipartBody().boundary());
}

TEST(Exceptions, TextForms)
{
    EXPECT_EQ(Exception("Boom").toString(), "Boom");
    EXPECT_EQ(AuthException("Connexion refusée.").toString(), "Connexion refusée.");
    EXPECT_EQ(errorText(ApiFailure("Hors ligne")), "Hors ligne");
    EXPECT_EQ(errorText(std::runtime_error("raw")), "raw");
    EXPECT_EQ(errorText(std::make_exception_ptr(TimeoutException("Trop long"))), "Trop long");
    EXPECT_EQ(stripExceptionPrefix("Exception: Boom"), "Boom");
    // The prefix is removed only at the very start of the text.
    EXPECT_EQ(stripExceptionPrefix("Boom Exception: x"), "Boom Exception: x");
    EXPECT_STREQ(Exception("é").what(), "é");
}
