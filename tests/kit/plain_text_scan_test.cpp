// Received text is shown as plain text: Qt reads a label's text, and every
// tooltip, as rich text when it looks like markup, so a name, a preview or
// an address written by someone else could load a local file, lay out a
// huge style or draw as something it is not. The sources of app/ are read
// for a label that is given a text that is not a literal of ours without
// being made plain, and for a tooltip that is not a literal of ours nor
// made by the kit's plain tooltip (plain_text::toolTip).

#include "support/source_scan.h"

#include <gtest/gtest.h>

#include <QMap>
#include <iostream>
#include <QRegularExpression>
#include <QSet>

// Named, not anonymous: the test files are built together in batches.
namespace plain_text_scan {

using namespace source_scan;

// Files whose received text is mended by the work that owns them (the HTML
// kit, the till): what the scan finds there is told,
// not failed, until that work is in.
const QMap<QString, QString> kOwnedElsewhere = {
    {QStringLiteral("app/core/utils/email_html.cpp"), QStringLiteral("the HTML kit")},
    {QStringLiteral("app/core/utils/html_document.cpp"), QStringLiteral("the HTML kit")},
    {QStringLiteral("app/core/widgets/safe_html_view.cpp"), QStringLiteral("the HTML kit")},
    {QStringLiteral("app/gestion/document_line_draft.cpp"), QStringLiteral("the document lines' own work")},
    {QStringLiteral("app/caisse/features/shifts/shift_screens.cpp"), QStringLiteral("the till's own work, but for its titles")},
};

// Labels given a text here but made plain where they are made, by a maker
// that hands them back through a getter or an argument: the scan follows
// neither, so each is named with its maker.
const QMap<QString, QString> kPlainWhereMade = {
    {QStringLiteral("app/settings/settings_user_cards.cpp _emailError"), QStringLiteral("the kit's form field makes its error label plain")},
    {QStringLiteral("app/gestion/stores/store_form_fields.cpp _subtitle"), QStringLiteral("storeFieldRow fills it with storeFieldText")},
    {QStringLiteral("app/gestion/stores/store_form_fields.cpp _timeLabel"), QStringLiteral("storeFieldRow fills it with storeFieldText")},
    {QStringLiteral("app/products/product_order_page.cpp _productsHeading"), QStringLiteral("_panel fills it with productOrderText")},
    {QStringLiteral("app/products/product_form_page.cpp _marginValue"), QStringLiteral("the stat tile's value is an elided label")},
    {QStringLiteral("app/communication/communication_composer.cpp _engineText"), QStringLiteral("composerBanner fills it with plainLabel")},
    {QStringLiteral("app/communication/communication_composer.cpp _successText"), QStringLiteral("composerBanner fills it with plainLabel")},
    {QStringLiteral("app/communication/communication_composer.cpp _errorText"), QStringLiteral("composerBanner fills it with plainLabel")},
    {QStringLiteral("app/communication/communication_composer.cpp _recipientSubtitle"), QStringLiteral("composerSection's secondaryText")},
    {QStringLiteral("app/core/widgets/error_view.cpp _message"), QStringLiteral("errorText, or the notice card's plain label")},
    {QStringLiteral("app/core/widgets/error_view.cpp _title"), QStringLiteral("errorText, or the notice card's plain label")},
};

// The kit's viewers, whose rich text is built from escaped text.
const QMap<QString, QString> kRichByDesign = {
    {QStringLiteral("app/core/widgets/html_text.cpp label"), QStringLiteral("runs of parsed HTML, each escaped, in our own bold and italic")},
};

bool ownedElsewhere(const QString& path)
{
    return kOwnedElsewhere.contains(path) || path.startsWith(u"app/caisse/")
           || QRegularExpression(QStringLiteral(R"(^app/gestion/payments_page[^/]*\.cpp$)")).match(path).hasMatch();
}

// Where an expression's top level splits at one of the characters (outside
// strings and brackets).
QList<qsizetype> topLevel(const QString& text, QChar wanted)
{
    QList<qsizetype> at;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || (c == u'\'' && (i == 0 || !text[i - 1].isLetterOrNumber()))) {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == u'\\')
                    ++i;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            --depth;
        } else if (c == wanted && depth == 0) {
            at.append(i);
        }
    }
    return at;
}

// Whether the outer brackets of the text are one pair.
bool wrapped(const QString& text)
{
    if (!text.startsWith(u'(') || !text.endsWith(u')'))
        return false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'(')
            ++depth;
        else if (text[i] == u')' && --depth == 0)
            return i == text.size() - 1;
    }
    return false;
}

// A text of ours: literals, joined or chosen between, or nothing.
bool isFixed(QString text, const QStringList& plainMakers = {})
{
    text = text.trimmed();
    while (wrapped(text))
        text = text.mid(1, text.size() - 2).trimmed();
    if (text.isEmpty() || text == u"{}" || text == u"QString()" || text == u"QString{}")
        return true;
    const QList<qsizetype> question = topLevel(text, u'?');
    if (!question.isEmpty()) {
        const QString choices = text.mid(question.first() + 1);
        const QList<qsizetype> colon = topLevel(choices, u':');
        for (const qsizetype at : colon) {
            // Not a scope's "::".
            if ((at > 0 && choices[at - 1] == u':') || (at + 1 < choices.size() && choices[at + 1] == u':'))
                continue;
            return isFixed(choices.left(at), plainMakers) && isFixed(choices.mid(at + 1), plainMakers);
        }
    }
    const QList<qsizetype> plus = topLevel(text, u'+');
    if (!plus.isEmpty()) {
        qsizetype from = 0;
        for (const qsizetype at : plus) {
            if (!isFixed(text.mid(from, at - from), plainMakers))
                return false;
            from = at + 1;
        }
        return isFixed(text.mid(from), plainMakers);
    }
    // A number cannot read as markup, nor a text escaped for it, nor a
    // literal filled in with them.
    static const QRegularExpression safeValue(QStringLiteral(
        R"(^(?:QString::number\s*\(.*\)|\d+|(?:int|qint64|qsizetype)\s*\(.*\)|[\w.>\-]+\.size\(\)|[\w.>\-]+\.toHtmlEscaped\(\))$)"));
    if (safeValue.match(text).hasMatch())
        return true;
    static const QRegularExpression filled(QStringLiteral(R"(^(.*?"\s*\))\s*(\.\s*arg\s*\(.*)$)"));
    const QRegularExpressionMatch fill = filled.match(text);
    if (fill.hasMatch() && isFixed(fill.captured(1))) {
        QString chain = fill.captured(2);
        while (chain.startsWith(u'.')) {
            const qsizetype open = chain.indexOf(u'(');
            const QStringList values = callArguments(chain, open + 1);
            if (values.isEmpty() || !chain.left(open).simplified().endsWith(QStringLiteral("arg"))
                || !safeValue.match(values.first()).hasMatch())
                return false;
            // Past the call's closing bracket.
            int depth = 0;
            qsizetype end = open;
            for (; end < chain.size(); ++end) {
                if (chain[end] == u'(')
                    ++depth;
                else if (chain[end] == u')' && --depth == 0)
                    break;
            }
            chain = chain.mid(end + 1).trimmed();
        }
        return chain.isEmpty();
    }
    static const QRegularExpression literal(QStringLiteral(
        R"(^(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromUtf8|QString::fromLatin1|QObject::tr|tr|QString)\s*\(\s*)?(?:u8?|u|L)?"(?:[^"\\]|\\.)*"\s*\)?$)"));
    if (literal.match(text).hasMatch())
        return true;
    for (const QString& maker : plainMakers)
        if (text.startsWith(maker + u'('))
            return true;
    return false;
}

struct Finding {
    QString where; // path:line
    QString what;
    QString key = {}; // path and label, as the tables above name them
};

// The receiver of the member call whose name starts at at ("label" of "label->setText(").
QString receiverBefore(const QString& text, qsizetype at)
{
    static const QRegularExpression receiver(QStringLiteral(R"(([\w.>\-\[\]()]*?)(?:->|\.)\s*$)"));
    const QRegularExpressionMatch found = receiver.match(text.mid(std::max<qsizetype>(0, at - 120), std::min<qsizetype>(at, 120)));
    return found.hasMatch() ? found.captured(1) : QString();
}

// A lone argument of new QLabel(...) that is a text rather than the parent.
bool isTextArgument(const QString& argument, const QString& file)
{
    if (argument.contains(u'"') || argument.contains(u'+') || argument.contains(QStringLiteral(".arg(")))
        return true;
    static const QRegularExpression bare(QStringLiteral(R"(^\w+$)"));
    if (!bare.match(argument).hasMatch()) {
        static const QRegularExpression parentCall(QStringLiteral(R"((?:parentWidget|viewport|widget|window|this)\s*\(\s*\)$)"));
        return !parentCall.match(argument).hasMatch() && argument != u"this";
    }
    if (argument == u"this" || argument == u"parent" || argument == u"nullptr")
        return false;
    return file.contains(QRegularExpression(QStringLiteral(R"(\bQString\s*&?\s*%1\b)").arg(argument)));
}

// The rest of the function that holds at, or the whole file when at is not in one.
QString scopeFrom(const QString& text, qsizetype at, bool local)
{
    if (!local)
        return text;
    const qsizetype open = text.lastIndexOf(QStringLiteral("\n{"), at);
    if (open < 0)
        return text.mid(at);
    const qsizetype end = open + 2 + blockAt(text, open + 1).size();
    return at < end ? text.mid(at, end - at) : text.mid(at);
}

bool madePlain(const QString& scope, const QString& label)
{
    const QString name = QRegularExpression::escape(label);
    return scope.contains(QRegularExpression(QStringLiteral(R"(\b%1\s*(?:->|\.)\s*setTextFormat\s*\(\s*Qt::PlainText\s*\))").arg(name)));
}

// The first non-literal text the label is given in scope, if any.
QString textGiven(const QString& scope, const QString& label)
{
    const QRegularExpression setText(
        QStringLiteral(R"((?:^|[^\w>.])%1\s*(?:->|\.)\s*setText\s*\()").arg(QRegularExpression::escape(label)));
    for (const QRegularExpressionMatch& found : setText.globalMatch(scope)) {
        const QStringList arguments = callArguments(scope, found.capturedEnd() - 1 + 1);
        if (!arguments.isEmpty() && !isFixed(arguments.first()))
            return arguments.first();
    }
    return {};
}

// The functions that return a label made plain (the kit's plainLabel, and
// the areas' own makers that set the format or build on one that does).
QSet<QString> plainMakers(const QList<SourceFile>& files)
{
    QSet<QString> makers{QStringLiteral("plainLabel")};
    static const QRegularExpression definition(
        QStringLiteral(R"(\bQLabel\s*\*\s*(?:\w+::)*(\w+)\s*\((?:[^;{}]|\{\})*\)\s*(?:const\s*)?\{)"));
    for (bool grown = true; grown;) {
        grown = false;
        for (const SourceFile& file : files) {
            for (const QRegularExpressionMatch& found : definition.globalMatch(file.text)) {
                const QString name = found.captured(1);
                if (makers.contains(name))
                    continue;
                const QString body = blockAt(file.text, found.capturedEnd() - 1);
                bool plain = body.contains(QStringLiteral("setTextFormat(Qt::PlainText)")) || body.contains(QStringLiteral("TiskrelElidedLabel"));
                for (const QString& maker : std::as_const(makers))
                    plain = plain || body.contains(QRegularExpression(QStringLiteral(R"(\b%1\s*\()").arg(maker)));
                if (plain) {
                    makers.insert(name);
                    grown = true;
                }
            }
        }
    }
    return makers;
}

// Whether the label is made, in text, by one of the plain makers.
bool madeByMaker(const QString& text, const QString& label, const QSet<QString>& makers)
{
    const QRegularExpression assigned(QStringLiteral(R"((?:^|[^\w>.])%1\s*=\s*(?:new\s+TiskrelElidedLabel\b|(?:\w+\s*(?:::|->|\.)\s*)*(\w+)\s*\())")
                                          .arg(QRegularExpression::escape(label)));
    bool any = false;
    for (const QRegularExpressionMatch& found : assigned.globalMatch(text)) {
        any = true;
        if (!found.captured(1).isEmpty() && !makers.contains(found.captured(1)))
            return false;
    }
    return any;
}

QList<Finding> richLabels(const SourceFile& file, const QString& header = {}, const QSet<QString>& makers = {QStringLiteral("plainLabel")})
{
    QList<Finding> findings;
    const QString& text = file.text;
    const auto where = [&](qsizetype at) { return QStringLiteral("%1:%2").arg(file.path).arg(lineOf(text, at)); };
    QSet<QString> seen;
    static const QRegularExpression created(QStringLiteral(R"(\bnew\s+QLabel\s*\()"));
    static const QRegularExpression assigned(QStringLiteral(R"((?:(auto|QLabel)\s*\*\s*)?([\w.>\-]+)\s*=\s*$)"));
    for (const QRegularExpressionMatch& found : created.globalMatch(text)) {
        const QStringList arguments = callArguments(text, found.capturedEnd());
        QString given;
        if (arguments.size() >= 2 || (arguments.size() == 1 && isTextArgument(arguments.first(), text)))
            given = isFixed(arguments.first()) ? QString() : arguments.first();
        const QString before = text.mid(std::max<qsizetype>(0, found.capturedStart() - 120), std::min<qsizetype>(found.capturedStart(), 120));
        const QRegularExpressionMatch variable = assigned.match(before);
        if (!variable.hasMatch()) {
            if (!given.isEmpty())
                findings.append({where(found.capturedStart()), QStringLiteral("new QLabel(%1) with no plain text format").arg(given), {}});
            continue;
        }
        const QString label = variable.captured(2);
        const bool local = !variable.captured(1).isEmpty();
        const QString scope = scopeFrom(text, found.capturedStart(), local);
        seen.insert(label);
        if (given.isEmpty())
            given = textGiven(scope, label);
        if (!given.isEmpty() && !madePlain(scope, label))
            findings.append({where(found.capturedStart()), QStringLiteral("%1 = new QLabel given %2 with no plain text format").arg(label, given),
                             file.path + u' ' + label});
    }
    // Labels made elsewhere (members, parameters, the kit's makers) and
    // given a text here: a local one within the rest of its function.
    static const QRegularExpression declared(QStringLiteral(R"(\bQLabel\s*\*\s*(\w+)\s*([;=,)]))"));
    const auto declaredIn = [&](const QString& source, bool here) {
        for (const QRegularExpressionMatch& found : declared.globalMatch(source)) {
            const QString label = found.captured(1);
            const bool local = here && found.captured(2) == u"=";
            if (seen.contains(label) && !local)
                continue;
            if (!local)
                seen.insert(label);
            const QString scope = local ? scopeFrom(text, found.capturedStart(), true) : text;
            // A label a plain maker made.
            if (madeByMaker(scope, label, makers))
                continue;
            const QString given = textGiven(scope, label);
            if (!given.isEmpty() && !madePlain(scope, label))
                findings.append({here ? where(found.capturedStart()) : QString(file.path),
                                 QStringLiteral("QLabel* %1 given %2 with no plain text format").arg(label, given), file.path + u' ' + label});
        }
    };
    declaredIn(text, true);
    declaredIn(header, false);
    return findings;
}

QList<Finding> richToolTips(const SourceFile& file)
{
    QList<Finding> findings;
    const QString& text = file.text;
    const QStringList makers = {QStringLiteral("plain_text::toolTip")};
    static const QRegularExpression tip(QStringLiteral(R"(\bsetToolTip\s*\()"));
    for (const QRegularExpressionMatch& found : tip.globalMatch(text)) {
        const QStringList arguments = callArguments(text, found.capturedEnd());
        if (!arguments.isEmpty() && !isFixed(arguments.first(), makers))
            findings.append({QStringLiteral("%1:%2").arg(file.path).arg(lineOf(text, found.capturedStart())),
                             QStringLiteral("setToolTip(%1)").arg(arguments.first())});
    }
    // A tooltip given as an item's data, and one shown by hand.
    static const QRegularExpression role(QStringLiteral(R"(\bset(?:Item)?Data\s*\()"));
    for (const QRegularExpressionMatch& found : role.globalMatch(text)) {
        const QStringList arguments = callArguments(text, found.capturedEnd());
        if (arguments.size() < 2 || !arguments.last().contains(QStringLiteral("ToolTipRole")))
            continue;
        const QString value = arguments.at(arguments.size() - 2);
        if (!isFixed(value, makers))
            findings.append({QStringLiteral("%1:%2").arg(file.path).arg(lineOf(text, found.capturedStart())),
                             QStringLiteral("tooltip data %1").arg(value)});
    }
    static const QRegularExpression shown(QStringLiteral(R"(\bQToolTip::showText\s*\()"));
    for (const QRegularExpressionMatch& found : shown.globalMatch(text)) {
        const QStringList arguments = callArguments(text, found.capturedEnd());
        if (arguments.size() >= 2 && !isFixed(arguments.at(1), makers))
            findings.append({QStringLiteral("%1:%2").arg(file.path).arg(lineOf(text, found.capturedStart())),
                             QStringLiteral("QToolTip::showText(…, %1)").arg(arguments.at(1))});
    }
    return findings;
}

} // namespace plain_text_scan

using namespace plain_text_scan;

// The scan's own reading of the shapes it looks for.
TEST(PlainTextScan, ReadsTheShapesItLooksFor)
{
    const SourceFile sample = source("app/x/sample.cpp", R"cpp(
void Sample::build(const QString& name, Record record)
{
    auto* title = new QLabel(record.name, this);
    auto* fixed = new QLabel(QStringLiteral("Nom"), this);
    fixed->setText(done ? QStringLiteral("Fait") : QStringLiteral("À faire"));
    auto* plain = new QLabel(this);
    plain->setTextFormat(Qt::PlainText);
    plain->setText(name);
    auto* later = new QLabel(this);
    later->setText(QStringLiteral("Client : ") + name);
    layout->addWidget(new QLabel(name));
    layout->addWidget(new QLabel(this));
    button->setToolTip(QStringLiteral("Copier"));
    button->setToolTip(QStringLiteral("Copier ") + name);
    chip->setToolTip(plain_text::toolTip(name));
    item->setData(0, name, Qt::ToolTipRole);
    _status->setText(record.status);
    auto* badge = new QLabel(QString::number(record.count), this);
    auto* rich = new QLabel(QStringLiteral("<b>%1</b> %2").arg(name.toHtmlEscaped()).arg(int(record.count)), this);
    auto* told = new QLabel(QStringLiteral("<b>%1</b>").arg(name), this);
}
)cpp");
    const SourceFile header = source("app/x/sample.h", "class Sample : public QWidget {\n    QLabel* _status = nullptr;\n};\n");
    QStringList found;
    for (const Finding& finding : richLabels(sample, header.text) + richToolTips(sample))
        found.append(finding.where + u' ' + finding.what);
    EXPECT_EQ(found.join(u'\n').toStdString(), (QStringList{
                         QStringLiteral("app/x/sample.cpp:4 title = new QLabel given record.name with no plain text format"),
                         QStringLiteral("app/x/sample.cpp:10 later = new QLabel given QStringLiteral(\"Client : \") + name with no plain text format"),
                         QStringLiteral("app/x/sample.cpp:12 new QLabel(name) with no plain text format"),
                         QStringLiteral("app/x/sample.cpp:21 told = new QLabel given QStringLiteral(\"<b>%1</b>\").arg(name) with no plain text format"),
                         QStringLiteral("app/x/sample.cpp QLabel* _status given record.status with no plain text format"),
                         QStringLiteral("app/x/sample.cpp:15 setToolTip(QStringLiteral(\"Copier \") + name)"),
                         QStringLiteral("app/x/sample.cpp:17 tooltip data name"),
                     }).join(u'\n').toStdString());
}

TEST(PlainTextScan, EveryLabelAndTooltipOfAReceivedTextIsPlain)
{
    const QList<SourceFile> files = applicationSources();
    ASSERT_GT(files.size(), 100) << "the sources of app/ are not where TISKREL_SOURCE_DIR says";
    const QSet<QString> makers = plainMakers(files);
    QStringList failed;
    QStringList told;
    QSet<QString> named;
    for (const SourceFile& file : files) {
        if (file.path == u"app/core/utils/plain_text.cpp")
            continue;
        QString header;
        if (file.path.endsWith(QStringLiteral(".cpp")))
            for (const SourceFile& other : files)
                if (other.path == file.path.chopped(4) + QStringLiteral(".h"))
                    header = other.text;
        for (const Finding& finding : richLabels(file, header, makers) + richToolTips(file)) {
            if (kPlainWhereMade.contains(finding.key) || kRichByDesign.contains(finding.key)) {
                named.insert(finding.key);
                continue;
            }
            (ownedElsewhere(file.path) ? told : failed).append(finding.where + u' ' + finding.what);
        }
    }
    // An entry whose label the scan no longer finds is out of date.
    for (const QString& key : kPlainWhereMade.keys() + kRichByDesign.keys())
        EXPECT_TRUE(named.contains(key)) << key.toStdString() << " is no longer found: drop it from its table";
    for (const QString& line : std::as_const(told))
        std::cout << "[ owned elsewhere ] " << line.toStdString() << '\n';
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " found:\n" << failed.join(u'\n').toStdString();
}
