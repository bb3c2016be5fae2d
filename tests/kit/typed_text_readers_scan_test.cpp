// Every number a user types is read by the kit's reader (typed::read), with
// its field's rules and a French refusal naming the field. The sources of
// app/ are read for the other readers of typed text: a conversion
// (toInt, toDouble, toLongLong...) of a field's text, directly or through a
// local text taken from a field, and the money helper's readers of typed
// text (exact::readCents, Decimal::readTyped) given a field's text outside
// the kit. A local text counts from where it is taken from a field to the
// end of its function (a closing brace at the start of a line); a helper of
// the same file given a field's text counts when it converts its parameter
// (or a text made from it) that way.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>

// Named, not anonymous: the test files are built together in batches.
namespace typed_text_readers {

using namespace source_scan;

// Where a reader of typed text stays, with why.
const QMap<QString, QString> kAllowed = {
    {QStringLiteral("app/core/utils/money.cpp"), QStringLiteral("the money helper itself, under the kit's reader")},
    {QStringLiteral("app/core/utils/typed_number.cpp"), QStringLiteral("the kit's reader")},
};

// Readers in the till's screens, which move onto the kit's reader with the
// till's own work on them: by file, with what they read.
const QMap<QString, QString> kLeftToTheTill = {
    {QStringLiteral("app/caisse/features/printing/price_label_sheet.cpp"), QStringLiteral("the number of label copies (toInt, refused when it does not read)")},
};

struct Finding {
    QString where;
    QString what;
};

// A field's text, as a widget gives it, with the blanks trimmed or not.
const QString kFieldText = QStringLiteral(R"((?:->|\.)\s*(?:text|currentText|toPlainText|displayText)\s*\(\s*\))");
const QString kTrims = QStringLiteral(R"((?:\s*\.\s*(?:trimmed|simplified|toLower|toUpper)\s*\(\s*\))*)");
const QString kConversions = QStringLiteral(R"((?:toInt|toUInt|toLong|toULong|toLongLong|toULongLong|toShort|toUShort|toFloat|toDouble))");

QList<Finding> typedTextReaders(const QList<SourceFile>& files)
{
    // edit->text().trimmed().toInt(&ok)
    static const QRegularExpression direct(kFieldText + kTrims + QStringLiteral(R"(\s*\.\s*)") + kConversions + QStringLiteral(R"(\s*\()"));
    // const QString typed = _days->text().trimmed(); ... typed.toInt(&ok)
    static const QRegularExpression local(QStringLiteral(R"(\b(?:QString|auto)\s*&?\s+(\w+)\s*(?:=|\{|\()[^;]*)") + kFieldText);
    // QLocale::c().toDouble(edit->text()) and the like
    static const QRegularExpression locale(QStringLiteral(R"(QLocale\s*(?:::\s*c\s*\(\s*\)|\(\s*\))\s*\.\s*)") + kConversions + QStringLiteral(R"(\s*\()"));
    // The money helper's readers meant for typed text.
    static const QRegularExpression money(QStringLiteral(R"(\b(?:exact\s*::\s*readCents|readTyped)\s*\()"));
    QList<Finding> found;
    for (const SourceFile& file : files) {
        if (kAllowed.contains(file.path))
            continue;
        const QString& text = file.text;
        for (auto it = direct.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())), match.captured().simplified()});
        }
        // Each local text taken from a field, with the stretch of source where it holds.
        struct Local {
            QString name;
            qsizetype from;
            qsizetype to;
        };
        QList<Local> locals;
        for (auto it = local.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype end = text.indexOf(QStringLiteral("\n}"), match.capturedEnd());
            locals.append({match.captured(1), match.capturedEnd(), end < 0 ? text.size() : end});
        }
        const auto isLocalText = [&locals](const QString& expression, qsizetype at) {
            for (const Local& held : locals)
                if (at >= held.from && at <= held.to &&
                    QRegularExpression(QStringLiteral(R"(^\s*)") + QRegularExpression::escape(held.name) + kTrims + QStringLiteral(R"(\s*$)"))
                        .match(expression)
                        .hasMatch())
                    return true;
            return false;
        };
        for (const Local& held : locals) {
            const QRegularExpression converted(QStringLiteral(R"(\b)") + QRegularExpression::escape(held.name) + kTrims + QStringLiteral(R"(\s*\.\s*)") +
                                               kConversions + QStringLiteral(R"(\s*\()"));
            for (auto it = converted.globalMatch(text, held.from); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                if (match.capturedStart() > held.to)
                    break;
                found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())), match.captured().simplified()});
            }
        }
        for (auto it = locale.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString read = callArguments(text, match.capturedEnd()).value(0);
            if (QRegularExpression(kFieldText).match(read).hasMatch() || isLocalText(read, match.capturedStart()))
                found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())), match.captured().simplified() + read + u')'});
        }
        if (!file.path.startsWith(QStringLiteral("app/core/utils/")))
            for (auto it = money.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                const QString read = callArguments(text, match.capturedEnd()).value(0);
                if (QRegularExpression(kFieldText).match(read).hasMatch() || isLocalText(read, match.capturedStart()))
                    found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())), match.captured().simplified() + read + u')'});
            }
    }
    return found;
}

// The name of the call whose arguments hold the offset at, or "".
QString enclosingCall(const QString& text, qsizetype at)
{
    int depth = 0;
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u')') {
            ++depth;
        } else if (c == u'(') {
            if (depth-- == 0) {
                qsizetype end = i;
                while (end > 0 && text[end - 1].isSpace())
                    --end;
                qsizetype start = end;
                while (start > 0 && identChar(text[start - 1]))
                    --start;
                return text.mid(start, end - start);
            }
        } else if ((c == u';' || c == u'{' || c == u'}') && depth == 0) {
            return {};
        }
    }
    return {};
}

// Helpers of a file that convert the text they are given, called with a field's text.
QList<Finding> typedTextHelpers(const QList<SourceFile>& files)
{
    static const QRegularExpression fieldText(kFieldText);
    QList<Finding> found;
    for (const SourceFile& file : files) {
        if (kAllowed.contains(file.path))
            continue;
        const QString& text = file.text;
        QSet<QString> given;
        for (auto it = fieldText.globalMatch(text); it.hasNext();)
            if (const QString name = enclosingCall(text, it.next().capturedStart()); !name.isEmpty() && name != u"read")
                given.insert(name);
        for (const QString& name : given) {
            const QRegularExpression definition(QStringLiteral(R"(\b)") + QRegularExpression::escape(name) +
                                                QStringLiteral(R"(\s*\(\s*const\s+QString\s*&\s*(\w+)[^)]*\)\s*(?:const\s*)?\{)"));
            for (auto it = definition.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                const QString body = blockAt(text, match.capturedEnd() - 1);
                QStringList names{match.captured(1)};
                const QRegularExpression made(QStringLiteral(R"(\bQString\s+(\w+)\s*=\s*(?:QString\s*\(\s*)?)") +
                                              QRegularExpression::escape(match.captured(1)) + QStringLiteral(R"(\b)"));
                for (auto local = made.globalMatch(body); local.hasNext();)
                    names << local.next().captured(1);
                for (const QString& held : names)
                    if (QRegularExpression(QStringLiteral(R"(\b)") + QRegularExpression::escape(held) + kTrims + QStringLiteral(R"(\s*\.\s*)") + kConversions +
                                           QStringLiteral(R"(\s*\()"))
                            .match(body)
                            .hasMatch()) {
                        found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())),
                                      name + QStringLiteral("(") + match.captured(1) + QStringLiteral(") converts the field's text")});
                        break;
                    }
            }
        }
    }
    return found;
}

QString listed(const QList<Finding>& findings)
{
    QStringList lines;
    for (const Finding& finding : findings)
        lines << finding.where + QStringLiteral("  ") + finding.what;
    return lines.join(u'\n');
}


TEST(TypedTextReadersScan, TheScanFindsEachShapeOfAFieldReadOutsideTheKit)
{
    const QList<SourceFile> fixtures = {
        source("app/x/direct.cpp", "const int n = _days->text().trimmed().toInt(&ok);"),
        source("app/x/combo.cpp", "double v = box->currentText().toDouble();"),
        source("app/x/local.cpp", "const QString typed = _timeout->text().trimmed();\nif (typed.toLongLong(&ok) > 0) {}"),
        source("app/x/locale.cpp", "const double d = QLocale::c().toDouble(field->text(), &ok);"),
        source("app/x/cents.cpp", "const auto cents = exact::readCents(_amount->text());"),
        source("app/x/typed.cpp", "void f() {\n    const QString text = _price->text();\n    auto v = exact::Decimal::readTyped(text);\n}"),
        // Not typed text: a received value, an item's data, a comment.
        source("app/x/received.cpp", "const qint64 id = json::textOf(value).toLongLong(&ok);\nint i = box->itemData(0).toInt();\n// edit->text().toInt()\n"
                                     "auto p = exact::Decimal::readTyped(json::textOf(price));"),
        source("app/x/helper.cpp", "std::optional<qint64> whole(const QString& text)\n{\n    const QString trimmed = text.trimmed();\n    return trimmed.toLongLong(&ok);\n}\n"
                                   "void f() { const auto n = whole(_port->text()); }"),
        // A name taken from a field in one function, a received text of the same name in the next.
        source("app/x/later.cpp", "void f() {\n    const QString text = edit->text();\n}\nvoid g() {\n    const qint64 n = text.toLongLong(&ok);\n}"),
    };
    QList<Finding> found = typedTextReaders(fixtures);
    found += typedTextHelpers(fixtures);
    QSet<QString> files;
    for (const Finding& finding : found)
        files.insert(finding.where.section(u':', 0, 0));
    EXPECT_EQ(files, (QSet<QString>{QStringLiteral("app/x/direct.cpp"), QStringLiteral("app/x/combo.cpp"), QStringLiteral("app/x/local.cpp"),
                                    QStringLiteral("app/x/locale.cpp"), QStringLiteral("app/x/cents.cpp"), QStringLiteral("app/x/typed.cpp"),
                                    QStringLiteral("app/x/helper.cpp")}))
        << listed(found).toStdString();
}

TEST(TypedTextReadersScan, NoFieldIsReadOutsideTheKitsReader)
{
    QList<Finding> outside;
    QSet<QString> tillFiles;
    const QList<SourceFile> sources = applicationSources();
    for (const Finding& finding : typedTextReaders(sources) + typedTextHelpers(sources)) {
        const QString file = finding.where.section(u':', 0, 0);
        if (kLeftToTheTill.contains(file))
            tillFiles.insert(file);
        else
            outside.append(finding);
    }
    EXPECT_TRUE(outside.isEmpty()) << "Typed text read without typed::read (use the kit's reader, with the field's rules and label):\n"
                                   << listed(outside).toStdString();
    // An entry whose reader is gone leaves the list.
    for (auto it = kLeftToTheTill.cbegin(); it != kLeftToTheTill.cend(); ++it)
        EXPECT_TRUE(tillFiles.contains(it.key())) << it.key().toStdString() << " no longer reads typed text: drop it from the list";
}

} // namespace typed_text_readers
