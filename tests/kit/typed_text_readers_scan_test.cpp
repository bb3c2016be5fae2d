// Every number a user types is read by the kit's reader (typed::read), with
// its field's rules and a French refusal naming the field. The sources of
// app/ are read for the other readers of typed text: a conversion
// (toInt, toDouble, toLongLong...) of a field's text, directly or through a
// local text taken from a field, and the money helper's readers of typed
// text (exact::readCents, Decimal::readTyped) given a field's text or a
// screen's member holding it outside the kit. A local text counts from where
// it is taken from a field to the end of its function (a closing brace at
// the start of a line); a helper of
// the same file, or of the source beside a header the file includes, given
// a field's text counts when it converts that parameter (or a text made from
// it) that way or hands it to the money helper's readers of typed text.

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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
                // A field's text, a local text taken from one, or a screen's member holding what was typed.
                if (QRegularExpression(kFieldText).match(read).hasMatch() || isLocalText(read, match.capturedStart()) ||
                    QRegularExpression(QStringLiteral(R"(^\s*_\w+)") + kTrims + QStringLiteral(R"(\s*$)")).match(read).hasMatch())
                    found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())), match.captured().simplified() + read + u')'});
            }
    }
    return found;
}

// The name of the call whose arguments hold the offset at, or "", and which
// of its arguments (from 0) holds it.
QString enclosingCall(const QString& text, qsizetype at, int* argument = nullptr)
{
    int depth = 0;
    int commas = 0;
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u')') {
            ++depth;
        } else if (c == u',' && depth == 0) {
            ++commas;
        } else if (c == u'(') {
            if (depth-- == 0) {
                qsizetype end = i;
                while (end > 0 && text[end - 1].isSpace())
                    --end;
                qsizetype start = end;
                while (start > 0 && identChar(text[start - 1]))
                    --start;
                if (argument)
                    *argument = commas;
                return text.mid(start, end - start);
            }
        } else if ((c == u';' || c == u'{' || c == u'}') && depth == 0) {
            return {};
        }
    }
    return {};
}

// Helpers that convert the text they are given, called with a field's text:
// a helper of the same file, or one of the source beside a header the file
// includes ("caisse/x/amounts.h" -> app/caisse/x/amounts.cpp). A helper
// converts its text by a conversion (toInt...) or by the money helper's
// readers of typed text (exact::readCents, Decimal::readTyped).
QList<Finding> typedTextHelpers(const QList<SourceFile>& files)
{
    static const QRegularExpression fieldText(kFieldText);
    static const QRegularExpression included(QStringLiteral(R"(#include\s*"([\w/]+)\.h")"));
    QHash<QString, const SourceFile*> byPath;
    for (const SourceFile& file : files)
        byPath.insert(file.path, &file);
    QList<Finding> found;
    for (const SourceFile& file : files) {
        if (kAllowed.contains(file.path))
            continue;
        const QString& text = file.text;
        // Each helper given a field's text, with which of its arguments and where it is first given one.
        struct Given {
            QString name;
            int argument;
            qsizetype at;
        };
        QList<Given> given;
        for (auto it = fieldText.globalMatch(text); it.hasNext();) {
            const qsizetype at = it.next().capturedStart();
            int argument = 0;
            const QString name = enclosingCall(text, at, &argument);
            if (name.isEmpty() || name == u"read")
                continue;
            if (std::none_of(given.cbegin(), given.cend(), [&](const Given& g) { return g.name == name && g.argument == argument; }))
                given.append({name, argument, at});
        }
        if (given.isEmpty())
            continue;
        QList<const SourceFile*> defining{&file};
        for (auto it = included.globalMatch(text); it.hasNext();)
            if (const SourceFile* beside = byPath.value(QStringLiteral("app/") + it.next().captured(1) + QStringLiteral(".cpp"));
                beside && beside != &file && !kAllowed.contains(beside->path))
                defining.append(beside);
        for (const Given& helper : given) {
            const QString& name = helper.name;
            const QRegularExpression definition(QStringLiteral(R"(\b)") + QRegularExpression::escape(name) +
                                                QStringLiteral(R"(\s*\(([^)]*)\)\s*(?:const\s*)?\{)"));
            static const QRegularExpression textParameter(QStringLiteral(R"(^\s*(?:const\s+)?QString\s*&?\s*(\w+)\s*(?:=.*)?$)"));
            for (const SourceFile* source : defining) {
                for (auto it = definition.globalMatch(source->text); it.hasNext();) {
                    const QRegularExpressionMatch match = it.next();
                    // The parameter that receives the field's text, when it is a text.
                    const QRegularExpressionMatch parameter = textParameter.match(match.captured(1).split(u',').value(helper.argument));
                    if (!parameter.hasMatch())
                        continue;
                    const QString body = blockAt(source->text, match.capturedEnd() - 1);
                    QStringList names{parameter.captured(1)};
                    const QRegularExpression made(QStringLiteral(R"(\bQString\s+(\w+)\s*=\s*(?:QString\s*\(\s*)?)") +
                                                  QRegularExpression::escape(parameter.captured(1)) + QStringLiteral(R"(\b)"));
                    for (auto local = made.globalMatch(body); local.hasNext();)
                        names << local.next().captured(1);
                    bool converts = false;
                    for (const QString& held : names) {
                        const QString escaped = QRegularExpression::escape(held);
                        converts = QRegularExpression(QStringLiteral(R"(\b)") + escaped + kTrims + QStringLiteral(R"(\s*\.\s*)") + kConversions +
                                                      QStringLiteral(R"(\s*\()"))
                                       .match(body)
                                       .hasMatch() ||
                                   QRegularExpression(QStringLiteral(R"(\b(?:readCents|readTyped)\s*\(\s*)") + escaped + kTrims + QStringLiteral(R"(\s*[,)])"))
                                       .match(body)
                                       .hasMatch();
                        if (converts)
                            break;
                    }
                    if (!converts)
                        continue;
                    if (source == &file)
                        found.append({file.path + u':' + QString::number(lineOf(text, match.capturedStart())),
                                      name + QStringLiteral("(") + parameter.captured(1) + QStringLiteral(") converts the field's text")});
                    else
                        found.append({file.path + u':' + QString::number(lineOf(text, helper.at)),
                                      name + QStringLiteral("(") + parameter.captured(1) + QStringLiteral(") of ") + source->path +
                                          QStringLiteral(" converts the field's text")});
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
        source("app/x/member.cpp", "std::optional<qint64> State::deposit() const { return exact::readCents(_deposit.trimmed()); }"),
        source("app/x/typed.cpp", "void f() {\n    const QString text = _price->text();\n    auto v = exact::Decimal::readTyped(text);\n}"),
        // Not typed text: a received value, an item's data, a comment.
        source("app/x/received.cpp", "const qint64 id = json::textOf(value).toLongLong(&ok);\nint i = box->itemData(0).toInt();\n// edit->text().toInt()\n"
                                     "auto p = exact::Decimal::readTyped(json::textOf(price));"),
        source("app/x/helper.cpp", "std::optional<qint64> whole(const QString& text)\n{\n    const QString trimmed = text.trimmed();\n    return trimmed.toLongLong(&ok);\n}\n"
                                   "void f() { const auto n = whole(_port->text()); }"),
        // A helper handing its text to the money helper's typed readers, in the same file or beside a header included.
        source("app/x/deposit.cpp", "std::optional<qint64> deposit(const QString& text)\n{\n    return exact::readCents(text);\n}\n"
                                    "void f() { const auto d = deposit(_deposit->text()); }"),
        source("app/x/amounts.cpp", "std::optional<qint64> parseAmount(const QString& text)\n{\n    const auto value = exact::Decimal::readTyped(text);\n"
                                    "    return value ? value->rounded(2) : std::nullopt;\n}\n"),
        source("app/x/fund.cpp", "#include \"x/amounts.h\"\nvoid f() { const auto fund = parseAmount(_fund->text()); }"),
        // The same helper given a received text, and one of a header not included, are no typed reading.
        source("app/x/received_amount.cpp", "#include \"x/amounts.h\"\nvoid f() { const auto paid = parseAmount(json::textOf(paid)); }"),
        source("app/x/unrelated.cpp", "void f() { const auto fund = parseAmount(_fund->text()); }"),
        source("app/x/second.cpp", "std::optional<qint64> loss(const QString& price, const QString& quantity)\n{\n"
                                   "    return exact::readCents(price);\n}\nvoid f() { const auto l = loss(_price, _quantity->text()); }"),
        // A name taken from a field in one function, a received text of the same name in the next.
        source("app/x/later.cpp", "void f() {\n    const QString text = edit->text();\n}\nvoid g() {\n    const qint64 n = text.toLongLong(&ok);\n}"),
    };
    QList<Finding> found = typedTextReaders(fixtures);
    found += typedTextHelpers(fixtures);
    QSet<QString> files;
    for (const Finding& finding : found)
        files.insert(finding.where.section(u':', 0, 0));
    EXPECT_EQ(files, (QSet<QString>{QStringLiteral("app/x/direct.cpp"), QStringLiteral("app/x/combo.cpp"), QStringLiteral("app/x/local.cpp"),
                                    QStringLiteral("app/x/locale.cpp"), QStringLiteral("app/x/cents.cpp"), QStringLiteral("app/x/member.cpp"), QStringLiteral("app/x/typed.cpp"),
                                    QStringLiteral("app/x/helper.cpp"), QStringLiteral("app/x/deposit.cpp"), QStringLiteral("app/x/fund.cpp")}))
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
