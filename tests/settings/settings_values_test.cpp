/*
 * Checks the settings kit's value helpers and write steps: JSON read and written by dotted path,
 * answers coerced to maps and lists, exceptions turned into text for the user, and IBAN
 * validation. Tables of cases drive most of it, and a failing case prints its input or name. The
 * write tests run coroutines that fail on request, then look at what leaves the step, which snack
 * bar is under the window, and in what order busy, read and live were reported. The IBAN test also
 * collects its verdicts and compares them, line by line, with those of a Node script.
 */
#include "core/settings_kit/settings_actions.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_iban.h"
#include "core/settings_kit/settings_paths.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include "settings_test_kit.h"

#include <gtest/gtest.h>

namespace {

Json settingsParsed(const char* text) { return Json::parse(text); }

} // namespace

TEST(SettingsPaths, Read)
{
    struct Case {
        const char* document;
        const char* path;
        // A missing value and a stored null look the same here, as both read as JSON null.
        const char* expected; // JSON, "null" for nothing
    };
    // The path is cut at its dots and each piece is a map key, so "." means two empty keys and
    // "a..b" passes through an empty one. Lists are not indexed: "a.0" gives null on a list but
    // finds the key "0" in a map. A key that itself holds a dot is not found by its name.
    const Case cases[] = {
        {R"({"a":{"b":1}})", "a.b", "1"},
        {R"({"a":{"b":1}})", "a.c", "null"},
        {R"({"a":{"b":1}})", "a.b.c", "null"},
        {R"({"a":[{"0":1}]})", "a.0", "null"},
        {R"({"a":{"0":"x"}})", "a.0", R"("x")"},
        {R"({"a":{"b":[1,2]}})", "a.b", "[1,2]"},
        {R"({"":{"":3}})", ".", "3"},
        {R"({"":4})", "", "4"},
        {R"({"a":{"":{"b":5}}})", "a..b", "5"},
        {R"({"a.b":6})", "a.b", "null"},
        {R"([1])", "0", "null"},
        {R"("text")", "a", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readPath(settingsParsed(c.document), QString::fromUtf8(c.path)), settingsParsed(c.expected)) << c.document << " " << c.path;
}

TEST(SettingsPaths, Write)
{
    struct Case {
        const char* before;
        const char* path;
        const char* value;
        const char* after;
    };
    // A number, list or string in the way is replaced by a map: writing "a.b" over {"a":[1,2]}
    // loses the list. Maps in the way keep their other keys, like "keep" and "z".
    const Case cases[] = {
        {"{}", "settings.shop_color", R"("#FF0000")", R"({"settings":{"shop_color":"#FF0000"}})"},
        {R"({"a":5})", "a.b", "true", R"({"a":{"b":true}})"},
        {R"({"a":[1,2]})", "a.b", "1", R"({"a":{"b":1}})"},
        {R"({"a":"x","z":0})", "a.b.c", "1", R"({"a":{"b":{"c":1}},"z":0})"},
        {R"({"a":{"keep":1}})", "a.b", "2", R"({"a":{"keep":1,"b":2}})"},
        {"{}", "a", "null", R"({"a":null})"},
        {"{}", "a..b", "1", R"({"a":{"":{"b":1}}})"},
        {"{}", "", "1", R"({"":1})"},
    };
    for (const Case& c : cases) {
        Json map = settingsParsed(c.before);
        writePath(map, QString::fromUtf8(c.path), settingsParsed(c.value));
        // The dumped texts are compared, so key order counts: "keep" has to stay before the newly
        // added "b".
        EXPECT_EQ(map.dump(), settingsParsed(c.after).dump()) << c.path;
        // Writing null stores the key with a null value and does not remove it. Only contains()
        // shows the difference, since a read gives null either way.
        if (std::string(c.value) == "null") {
            EXPECT_TRUE(map.contains("a"));
        }
    }
}

TEST(SettingsPaths, Coercion)
{
    // The map comes back in its own key order, "b" before "a", not sorted.
    EXPECT_EQ(settingsMap(settingsParsed(R"({"b":1,"a":2})")).dump(), R"({"b":1,"a":2})");
    // Every other kind of value becomes an empty map without an exception, unlike settingsList
    // below, which refuses most of them.
    for (const char* other : {"null", "[1]", "3", R"("x")", "true"})
        EXPECT_EQ(settingsMap(settingsParsed(other)), Json::object()) << other;

    EXPECT_TRUE(settingsList(Json(nullptr)).isEmpty());
    // Entries that are not maps are dropped silently: two of the six remain, and the one with id 2
    // moves from position 5 to 1.
    const QList<Json> items = settingsList(settingsParsed(R"([{"id":1},2,"x",null,[3],{"id":2}])"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]["id"], 2);
    // Null counts as an empty list, but these values throw: a list wrapped in "data" is not
    // unwrapped, and the string "[]" is not parsed. Another type than FormatException would escape
    // the catch and fail the test.
    for (const char* refused : {R"({"data":[]})", "3", R"("[]")", "false"}) {
        try {
            settingsList(settingsParsed(refused));
            ADD_FAILURE() << refused << " was accepted";
        } catch (const FormatException& error) {
            EXPECT_FALSE(settingsError(error).isEmpty());
        }
    }
}

TEST(SettingsPaths, ErrorText)
{
    struct Case {
        // Held as an exception_ptr so that one table can mix exception types and each keeps its
        // real type.
        std::exception_ptr error;
        const char* expected;
    };
    // A leading "Exception: " is cut, for a std::runtime_error as for an Exception. The same words
    // further into the text stay.
    const Case cases[] = {
        {std::make_exception_ptr(Exception("Erreur HTTP 500")), "Erreur HTTP 500"},
        {std::make_exception_ptr(Exception("Exception: deux fois")), "deux fois"},
        {std::make_exception_ptr(FormatException("Réponse illisible")), "Réponse illisible"},
        {std::make_exception_ptr(std::runtime_error("Exception: du système")), "du système"},
        {std::make_exception_ptr(std::runtime_error("sans préfixe")), "sans préfixe"},
        {std::make_exception_ptr(std::runtime_error("Une Exception: au milieu")), "Une Exception: au milieu"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsError(c.error), QString::fromUtf8(c.expected));
}

namespace {

// The wait comes before the outcome, so a caller can delete the page while the write is still
// running. Both arguments are taken by value and so live in the coroutine across the wait.
QCoro::Task<void> settingsValuesAfter(std::chrono::milliseconds wait, bool fail)
{
    co_await delay(wait);
    if (fail)
        throw Exception(QStringLiteral("Refusé par le serveur"));
}

QCoro::Task<Json> settingsValuesAnswer()
{
    co_return Json::object();
}

} // namespace

// A settings write tells its success alone: a failure goes on, untold, to
// the press or save step that runs it, which tells it once and reads again
// after an answer that never came.
TEST(SettingsActions, RunOnOpenAndClosedPages)
{
    struct Case {
        const char* name;
        bool fail;
        const char* success;
        bool closeWhileRunning;
        const char* snack; // none when null
    };
    const Case cases[] = {
        {"success with text", false, "Enregistré.", false, "Enregistré."},
        {"success without text", false, "", false, nullptr},
        {"failure", true, "Enregistré.", false, nullptr},
        {"success, page closed", false, "Enregistré.", true, nullptr},
        {"failure, page closed", true, "", true, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets its own window, so a snack bar from the case before cannot be found by
        // the lookup below.
        QWidget window;
        window.resize(600, 400);
        window.show();
        auto* page = new QWidget(&window);
        auto running = settingsWritten(page, settingsValuesAfter(std::chrono::milliseconds(30), c.fail), c.success);
        // No event loop has run since the write started, so its 30 ms wait is still open and the
        // page goes before the outcome is known.
        if (c.closeWhileRunning)
            delete page;
        QString escaped;
        try {
            kit::await(std::move(running));
        } catch (const Exception& failure) {
            escaped = failure.message();
        }
        // Closing the page silences the success text but does not swallow a failure: the exception
        // arrives with the page open or gone.
        EXPECT_EQ(escaped, c.fail ? QStringLiteral("Refusé par le serveur") : QString()) << c.name;
        // Looked up from the window and not from the page, which may be deleted by now.
        auto* snack = kit::byKey<TiskrelSnackBar>(&window, QStringLiteral("tiskrel-snack-bar"));
        if (c.snack) {
            ASSERT_NE(snack, nullptr) << c.name;
            EXPECT_EQ(snack->text(), c.snack) << c.name;
        } else {
            EXPECT_EQ(snack, nullptr) << c.name;
        }
    }
    QWidget window;
    // A task that answers with a value is accepted too, and the success text can be left out.
    EXPECT_NO_THROW(kit::await(settingsWritten(&window, settingsValuesAnswer())));
}

namespace {

QCoro::Task<bool> settingsValuesFailed(bool unknown)
{
    if (unknown)
        throw WriteTimeoutException(QStringLiteral("Délai dépassé"));
    throw Exception(QStringLiteral("Refusé par le serveur"));
    // Not reached, but it makes this function a coroutine: the exception is stored in the task and
    // rethrown where the task is awaited. Without it the throw would leave at the call itself.
    co_return false;
}

QCoro::Task<void> settingsValuesNothing() { co_return; }

} // namespace

// A field-service dialog's write that fails without telling it (an answer
// that never came, passed on by the page) is told over the dialog, which is
// drawn live again and stays open; it used to escape the dialog, untold, and
// leave it drawn busy. When no answer came, what the write changed is read
// again while the dialog is still busy, before its save is live again.
TEST(SettingsActions, ADialogWriteFailingUntoldIsToldAndLeavesTheDialogLive)
{
    struct Case {
        bool unknown;
        QString told;
        QStringList seen;
    };
    const QStringList readFirst{"busy", "read", "live"};
    // A refusal is an answer, so what the server holds is known and nothing is read again.
    const QStringList notRead{"busy", "live"};
    for (const Case& c : {Case{true, outcomeUnknownMessage(), readFirst}, Case{false, QStringLiteral("Refusé par le serveur"), notRead}}) {
        QWidget window;
        window.resize(600, 400);
        window.show();
        auto* dialog = new QWidget(&window);
        QStringList seen;
        const bool unknown = c.unknown;
        SettingsWriteStep write = [unknown](WriteHandle, Json) { return settingsValuesFailed(unknown); };
        // This lambda is not a coroutine: it notes "read" when it is called and returns another
        // function's task, so its captured reference is not used after a suspension.
        const AfterUnknown readAgain = AfterUnknown::reload([&seen]() -> QCoro::Task<void> {
            seen.append(QStringLiteral("read"));
            return settingsValuesNothing();
        });
        // Unlike settingsWritten, this step does not pass the failure on: it ends normally and the
        // text shows in the snack bar.
        EXPECT_NO_THROW(kit::await(settingsWriteThenClose(dialog, std::move(write), Json::object(),
                                                          [&seen](bool busy) { seen.append(busy ? "busy" : "live"); }, readAgain)));
        EXPECT_EQ(seen, c.seen) << c.told.toStdString();
        auto* snack = kit::byKey<TiskrelSnackBar>(&window, QStringLiteral("tiskrel-snack-bar"));
        ASSERT_NE(snack, nullptr);
        EXPECT_EQ(snack->text(), c.told);
    }
}

TEST(SettingsIban, MessagesAndCheckDigits)
{
    const QString length = QStringLiteral("Un IBAN compte entre 15 et 34 caractères.");
    const QString format = QStringLiteral("Format IBAN invalide : deux lettres de pays, puis des chiffres.");
    // The key is a remainder by 97. For BE68 5390 0754 7034 the first four characters go to the
    // end and letters become numbers (B is 11, E is 14), which gives 539007547034111468 and leaves
    // 1. With BE69 it leaves 2, so the key is refused.
    const QString key = QStringLiteral("IBAN invalide : la clé de contrôle ne correspond pas.");
    struct Case {
        const char* text;
        std::optional<QString> expected;
    };
    // Separators go before the checks, so " - / " counts as empty, and an empty field is accepted.
    // The last case keeps 15 characters once its É is gone, just enough for the length rule, so
    // the format decides.
    const Case cases[] = {
        {"", std::nullopt},
        {" - / ", std::nullopt},
        {"GB82 WEST 1234 5698 7654 32", std::nullopt},
        {"gb82 west 1234 5698 7654 32", std::nullopt},
        {"BE68 5390 0754 7034", std::nullopt},
        {"FR14 2004 1010 0505 0001 3M02 606", std::nullopt},
        {"DE89-3704-0044-0532-0130-00", std::nullopt},
        {"LC55HEMM000100010012001200023015", std::nullopt},
        {"GB82 WEST 1234 5698 7654 33", key},
        {"BE69 5390 0754 7034", key},
        {"GB00WEST12345698765432", key},
        {"BE685390075470", length},                          // 14
        {"MT84MALT011000012345MTLCAST001S", std::nullopt},
        {"GB82WEST123456987654321234567890123", length}, // 35
        {"12345678901234567", format},
        {"GBAB WEST 1234 5698 7654 32", format},
        {"BÉ68 5390 0754 7034", format}, // the É goes: "B6..."
    };
    QByteArray normalised;
    QList<bool> ours;
    for (const Case& c : cases) {
        const std::optional<QString> message = ibanValidationError(QString::fromUtf8(c.text));
        EXPECT_EQ(message, c.expected) << c.text;
        // Line i of the script's input must belong to entry i of ours, so a text that normalises
        // to nothing is added to neither: 15 of the 17 cases are sent.
        if (!normalizeIban(QString::fromUtf8(c.text)).isEmpty()) {
            normalised += normalizeIban(QString::fromUtf8(c.text)).toUtf8() + '\n';
            ours.append(!message.has_value());
        }
    }
    // Small letters become capitals, while blanks, dashes, dots and accented letters are dropped.
    EXPECT_EQ(normalizeIban(QStringLiteral("be68 5390-0754.7034 é")), "BE68539007547034");
    // 34 characters pass the length rule; the key then decides.
    EXPECT_NE(ibanValidationError(QStringLiteral("GB82WEST12345698765432123456789012")), length);

    // The same verdicts as an independent checker (it also knows each
    // country's length, which we do not check: keep to well-formed lengths).
    const QList<QByteArray> theirs = runSettingsNodeCheck(QStringLiteral("iban_check.mjs"), {}, normalised).trimmed().split('\n');
    // The loop reads both lists with the same index, so the test stops here if the script answered
    // with another number of lines.
    ASSERT_EQ(theirs.size(), ours.size());
    for (qsizetype i = 0; i < ours.size(); ++i)
        EXPECT_EQ(theirs[i] == "true", ours[i]) << normalised.split('\n')[i].toStdString();
}
