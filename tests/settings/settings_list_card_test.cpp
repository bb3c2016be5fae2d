/*
 * Drives a SettingsListCard in a shown window against scripted answers, checking its empty, failed
 * and filled views, when adding reloads it, and which of two overlapping loads wins. ListHarness
 * hands the card callbacks that start the listOwnerLoad and listOwnerAdd coroutines, which take
 * their answers from a ListOwner and count their calls there. The harness, callbacks and running
 * coroutines share that owner, so a test can change it midway. Tests start a load, wait for it,
 * then look at the items or at widgets found by key.
 */
#include "core/settings_kit/settings_list_card.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The owner of a list card: the answers its loads give, in turn (the last
// one repeats), each after its own wait; a held one waits until released.
struct ListOwner {
    struct Answer {
        std::optional<QList<Json>> items; // none: the load fails
        std::chrono::milliseconds wait{1};
        bool held = false;
    };
    QList<Answer> answers;
    bool released = false;
    int loads = 0;
    int ended = 0; // loads that have come to their end
    // One result per add, in order; an add past the end of the list gives false.
    QList<bool> addResults;
    int adds = 0;
};

// The pointer is taken by value so that the suspended coroutine keeps the owner alive.
QCoro::Task<QList<Json>> listOwnerLoad(std::shared_ptr<ListOwner> owner)
{
    // With three answers, the fourth load takes min(3, 2) = 2, the last one again. The answer is
    // copied and the count raised before the first wait, so overlapping loads each keep their own
    // answer. With no answers the index is -1, and value() gives a default Answer, which fails.
    const ListOwner::Answer answer = owner->answers.value(std::min<qsizetype>(owner->loads, owner->answers.size() - 1));
    ++owner->loads;
    co_await delay(answer.wait);
    while (answer.held && !owner->released)
        co_await delay(std::chrono::milliseconds(1));
    // Counted before the throw, so a failed load counts as ended too.
    ++owner->ended;
    if (!answer.items)
        throw Exception(QStringLiteral("Liste indisponible"));
    QList<Json> items = *answer.items;
    co_return items;
}

QCoro::Task<bool> listOwnerAdd(std::shared_ptr<ListOwner> owner)
{
    co_await delay(std::chrono::milliseconds(1));
    const bool added = owner->addResults.value(owner->adds, false);
    ++owner->adds;
    co_return added;
}

QList<Json> listRows(std::initializer_list<const char*> names)
{
    QList<Json> rows;
    for (const char* name : names) {
        Json row = Json::object();
        row["nom"] = name;
        rows.append(row);
    }
    return rows;
}

struct ListHarness {
    explicit ListHarness(QList<ListOwner::Answer> answers, bool withAdd = true) : owner(std::make_shared<ListOwner>())
    {
        owner->answers = std::move(answers);
        auto shared = owner;
        // Left empty when withAdd is false; the card is then expected to have no add button.
        SettingsListCard::OnAdd add;
        if (withAdd)
            add = [shared](QWidget*) { return listOwnerAdd(shared); };
        card = new SettingsListCard(
            QStringLiteral("Journaux"), QStringLiteral("Numérotation des documents"), [shared] { return listOwnerLoad(shared); },
            [this](QWidget*, const Json& item, std::function<void()> reload) -> QWidget* {
                auto* row = new QPushButton(json::text(item, "nom"));
                row->setObjectName(QStringLiteral("row-") + json::text(item, "nom"));
                // Each row keeps its own copy of reload, since the click comes long after this
                // builder has returned. With the row as context, the connection ends with it.
                QObject::connect(row, &QPushButton::clicked, row, [reload] { reload(); });
                ++built;
                return row;
            },
            add, QStringLiteral("Ajouter un journal"), QStringLiteral("Aucun journal."));
        auto* column = new QVBoxLayout(&window);
        // The layout makes the card a child of window, which deletes it; the card pointer owns
        // nothing.
        column->addWidget(card);
        window.resize(700, 500);
        window.show();
    }

    // Loaded, and the new rows shown (a widget added to a shown one shows on the next turn).
    bool settled()
    {
        const bool done = kit::waitUntil([this] { return !card->isLoading(); });
        kit::settle();
        return done;
    }
    // Reads the card's data, not its widgets. No items and an empty list both give an empty
    // result.
    QStringList rowNames() const
    {
        QStringList names;
        if (card->items())
            for (const Json& item : *card->items())
                names << json::text(item, "nom");
        return names;
    }
    QWidget* shown(const char* key) { return kit::byKey(&window, QString::fromUtf8(key), true); }

    std::shared_ptr<ListOwner> owner;
    QWidget window;
    SettingsListCard* card;
    int built = 0;
};

} // namespace

TEST(SettingsListCard, EmptyFailureRetryAndRows)
{
    ListHarness harness({{QList<Json>{}}, {std::nullopt}, {listRows({"Factures", "Avoirs"})}});
    EXPECT_TRUE(harness.card->isLoading());
    EXPECT_NE(harness.shown("settings-list-loading"), nullptr);
    ASSERT_TRUE(harness.settled());
    EXPECT_EQ(harness.owner->loads, 1);
    // The view is redrawn after the load ends: wait for it, not for the load.
    ASSERT_TRUE(kit::waitUntil([&] { return harness.shown("settings-list-empty") != nullptr; }));
    EXPECT_EQ(qobject_cast<QLabel*>(harness.shown("settings-list-empty"))->text(), "Aucun journal.");

    harness.card->reload();
    ASSERT_TRUE(harness.settled());
    ASSERT_TRUE(kit::waitUntil([&] { return harness.shown("settings-list-error") != nullptr; }));
    EXPECT_EQ(qobject_cast<QLabel*>(harness.shown("settings-list-error"))->text(), "Liste indisponible");
    // The add button stays usable.
    EXPECT_TRUE(harness.shown("settings-list-add")->isEnabled());

    kit::click(harness.shown("settings-list-retry"));
    ASSERT_TRUE(harness.settled());
    kit::settle();
    EXPECT_EQ(harness.rowNames(), QStringList({"Factures", "Avoirs"}));
    EXPECT_NE(harness.shown("row-Avoirs"), nullptr);

    // A row's own action reloads the card.
    kit::click(harness.shown("row-Avoirs"));
    // Fourth load: the first one, reload(), the retry and this click. The count is checked as well
    // because isLoading() is also false before a new load begins.
    ASSERT_TRUE(kit::waitUntil([&] { return harness.owner->loads == 4 && !harness.card->isLoading(); }));
}

TEST(SettingsListCard, AddReloadsOnlyOnTrue)
{
    ListHarness harness({{listRows({"A"})}});
    ASSERT_TRUE(harness.settled());
    harness.owner->addResults = {false, true};
    auto* add = qobject_cast<QPushButton*>(harness.shown("settings-list-add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Ajouter un journal");
    kit::await(harness.card->_add());
    // The count rises when a load starts, so there is no need to wait for its end: false leaves it
    // at 1, true brings it to 2.
    EXPECT_EQ(harness.owner->loads, 1);
    kit::await(harness.card->_add());
    EXPECT_EQ(harness.owner->loads, 2);

    ListHarness plain({{listRows({"A"})}}, false);
    ASSERT_TRUE(plain.settled());
    EXPECT_EQ(kit::byKey(&plain.window, QStringLiteral("settings-list-add")), nullptr);
}

TEST(SettingsListCard, OnlyTheLatestLoadIsShown)
{
    // The first load answers last: it is held until the second has been shown.
    ListHarness harness({{listRows({"Ancienne"}), std::chrono::milliseconds(1), true}, {listRows({"Récente"}), std::chrono::milliseconds(1)}});
    kit::settle();
    harness.card->reload();
    // This must succeed while the first load is still held, so isLoading() has to follow the
    // latest load only.
    ASSERT_TRUE(harness.settled());
    EXPECT_EQ(harness.rowNames(), QStringList({"Récente"}));
    harness.owner->released = true;
    // The count rises just before the old answer is handed back, so the card needs another turn to
    // receive it. Only then does the second look at the names prove that "Ancienne" was dropped.
    ASSERT_TRUE(kit::waitUntil([&] { return harness.owner->ended == 2; }));
    kit::settle();
    EXPECT_EQ(harness.rowNames(), QStringList({"Récente"}));
    EXPECT_EQ(harness.owner->loads, 2);
}
