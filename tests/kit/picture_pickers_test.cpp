// Every file picker of app/ offers what its pick is for: a picture picker
// picture types alone, a PDF picker PDF alone, never "all files" in either.
// The sources are read for each call of the file dialog and its filters,
// so that a new picker must say here what it offers.

#include "core/widgets/picture_import.h"

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

using namespace source_scan;

enum class Offer {
    pictures,  // picture types only
    pdf,       // PDF only
    documents, // a named list of types
    anyFile,   // no filter: attachments of any kind
};

// Each picker by its file and the title it opens with, as written.
const QMap<QString, Offer> kPickers = {
    {QStringLiteral("app/core/widgets/gallery_picker.cpp \"Choisir une image\""), Offer::pictures},
    {QStringLiteral("app/devis/survey_office_releve_tab.cpp \"Ajouter une photo\""), Offer::pictures},
    {QStringLiteral("app/prevention/safety_files.cpp \"Choisir des photos\""), Offer::pictures},
    {QStringLiteral("app/prevention/safety_files.cpp \"Choisir un PDF\""), Offer::pdf},
    {QStringLiteral("app/rh/worker_contracts_page.cpp \"Photo du travailleur\""), Offer::pictures},
    {QStringLiteral("app/settings/documents_designer.cpp \"Choisir une image\""), Offer::pictures},
    {QStringLiteral("app/settings/settings_company.cpp \"Choisir un logo\""), Offer::pictures},
    {QStringLiteral("app/products/product_form_actions.cpp \"Ajouter des PDF\""), Offer::pdf},
    // A contract or an HR document: a PDF or a scan.
    {QStringLiteral("app/rh/worker_contract_dialog.cpp \"Pièce contractuelle\""), Offer::documents},
    {QStringLiteral("app/rh/rh_forms.cpp title"), Offer::documents},
    {QStringLiteral("app/gestion/commercial_detail_page.cpp \"Joindre un document\""), Offer::documents},
    {QStringLiteral("app/gestion/purchases/purchase_import_page.cpp \"Choisir un fichier\""), Offer::documents},
    // Imports and attachments whose kind the user knows.
    {QStringLiteral("app/clients/clients_page.cpp \"Importer Organilog\""), Offer::anyFile},
    {QStringLiteral("app/communication/communication_composer.cpp \"Pièces jointes\""), Offer::anyFile},
    {QStringLiteral("app/communication/mail/mail_compose_page.cpp \"Joindre un fichier\""), Offer::anyFile},
    {QStringLiteral("app/communication/discussions/discussion_thread_page.cpp \"Joindre des fichiers\""), Offer::anyFile},
};

// The "*.x" patterns of filter texts, lower case: "*" for a pattern of all files.
QSet<QString> patternsOf(const QStringList& texts)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\*(\.[\w]+)?)"));
    QSet<QString> found;
    for (const QString& text : texts)
        for (const QRegularExpressionMatch& match : pattern.globalMatch(text))
            found.insert(match.captured(1).isEmpty() ? QStringLiteral("*") : match.captured(1).mid(1).toLower());
    return found;
}

// The texts a filters argument is made of: its string literals, and the
// kit's picture filter where it is called. A name is looked up in the
// list it was made as before the call.
QStringList filterTexts(const QString& text, qsizetype call, const QString& argument)
{
    QString made = argument;
    static const QRegularExpression identifier(QStringLiteral(R"(^\w+$)"));
    if (identifier.match(argument).hasMatch()) {
        const QRegularExpression list(QStringLiteral(R"(QStringList\s+%1\s*(=\s*)?\{)").arg(argument));
        qsizetype at = -1;
        for (const QRegularExpressionMatch& found : list.globalMatch(text.left(call)))
            at = found.capturedEnd() - 1;
        if (at < 0)
            return {QStringLiteral("unresolved ") + argument};
        made = blockAt(text, at);
    }
    QStringList texts;
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    for (const QRegularExpressionMatch& found : literal.globalMatch(made))
        texts << found.captured(1);
    if (made.contains(QStringLiteral("pictureFileFilter(")))
        texts << pictureFileFilter();
    return texts;
}

} // namespace

TEST(PicturePickers, EachPickerOffersWhatItsPickIsFor)
{
    // The kit's picture types are pictures Qt decodes here.
    const QSet<QString> pictureTypes = patternsOf({pictureFileFilter()});
    ASSERT_FALSE(pictureTypes.isEmpty());
    const QList<QByteArray> decoded = QImageReader::supportedImageFormats();
    for (const QString& type : pictureTypes)
        EXPECT_TRUE(decoded.contains(type == u"jpg" ? QByteArray("jpeg") : type.toLatin1())) << type.toStdString();

    const QRegularExpression call(QStringLiteral(R"(\bFileDialogs::(openFile|openFiles)\s*\()"));
    const QList<SourceFile> sources = applicationSources();
    ASSERT_GT(sources.size(), 100) << "the sources of app/ are not where TISKREL_SOURCE_DIR says";
    QSet<QString> seen;
    for (const SourceFile& file : sources) {
        if (file.path.startsWith(QStringLiteral("app/core/platform/")))
            continue; // the dialogs themselves
        for (const QRegularExpressionMatch& found : call.globalMatch(file.text)) {
            const QStringList arguments = callArguments(file.text, found.capturedEnd());
            const QString title = arguments.value(0).remove(QStringLiteral("QStringLiteral(")).remove(u')');
            const QString key = file.path + u' ' + title;
            const QString where = file.path + u':' + QString::number(lineOf(file.text, found.capturedStart()));
            SCOPED_TRACE(where.toStdString());
            ASSERT_TRUE(kPickers.contains(key)) << "a picker to list, with what it offers: " << key.toStdString();
            seen.insert(key);
            const QStringList texts = arguments.size() > 1 ? filterTexts(file.text, found.capturedStart(), arguments[1]) : QStringList();
            const QSet<QString> patterns = patternsOf(texts);
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(QStringLiteral("Tous les fichiers")) || text.startsWith(u"unresolved")) << text.toStdString();
            switch (kPickers.value(key)) {
            case Offer::pictures:
                EXPECT_FALSE(patterns.isEmpty());
                EXPECT_TRUE(pictureTypes.contains(patterns)) << texts.join(u'|').toStdString();
                break;
            case Offer::pdf:
                EXPECT_EQ(QStringList(patterns.cbegin(), patterns.cend()), QStringList{QStringLiteral("pdf")}) << texts.join(u'|').toStdString();
                break;
            case Offer::documents:
                EXPECT_FALSE(patterns.isEmpty());
                EXPECT_FALSE(patterns.contains(QStringLiteral("*"))) << texts.join(u'|').toStdString();
                break;
            case Offer::anyFile:
                EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
                break;
            }
        }
    }
    // No listed picker is gone unnoticed.
    for (const QString& key : kPickers.keys())
        EXPECT_TRUE(seen.contains(key)) << "listed but not found: " << key.toStdString();
}
