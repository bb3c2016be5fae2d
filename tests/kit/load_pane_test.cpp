/*
 * Drives a LoadPane through a small page whose loads each wait on an answer the test releases by
 * hand, so a test picks the order in which overlapping loads finish. Starting a load returns its
 * held answer; giving or refusing it resumes the waiting coroutine, and the text or the exception
 * passes through the pane back to the page, which draws a label when it receives a text. A load
 * must be started before its answer is given, because the signal is not remembered. Tests wait for
 * a visible state or a shared counter before they check the outcome.
 */
#include "core/utils/async.h"
#include "core/widgets/error_view.h"
#include "core/widgets/load_pane.h"

#include "support/widget_kit.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// One load's answer, given when the test says so.
class HeldAnswer : public QObject {
    Q_OBJECT
public:
    void give(const QString& text)
    {
        // Set before the signal, since the waiting coroutine reads it as soon as it resumes.
        value = text;
        emit given();
    }
    void refuse(const QString& message)
    {
        failure = message;
        emit given();
    }

    std::optional<QString> value;
    std::optional<QString> failure;

signals:
    void given();
};

// Waits for the signal without looking first at what is already stored, so an answer given earlier
// would leave it waiting. The held answer must still be alive on resumption, when a failure takes
// precedence over a value.
QCoro::Task<QString> answerOf(QPointer<HeldAnswer> held)
{
    co_await qCoro(held.data(), &HeldAnswer::given);
    if (held->failure)
        throw ApiFailure(*held->failure);
    co_return *held->value;
}

// A page that loads a text through the pane and shows it in a label; each
// load waits on its own held answer.
class TextPage : public QWidget {
public:
    TextPage()
    {
        auto* progress = new QLabel(QStringLiteral("Chargement…"));
        progress->setObjectName(QStringLiteral("text-progress"));
        // Retry drops the pointer reload() returns; a test then reaches the new answer through
        // answers.back().
        pane = new LoadPane(progress, [this] { reload(); });
        pane->setErrorKey(QStringLiteral("text-error"));
        auto* column = new QVBoxLayout(this);
        column->addWidget(pane);
        resize(400, 300);
        show();
    }

    // The answer is stored before the launch because the load keeps a raw pointer to it. Each one
    // sits behind a unique_ptr, so pointers handed out earlier stay valid when the vector grows.
    HeldAnswer* reload()
    {
        answers.push_back(std::make_unique<HeldAnswer>());
        launch(this, _load(answers.back().get()));
        return answers.back().get();
    }

    // The progress widget is itself a QLabel, so it is excluded by identity; a current widget that
    // is no label also gives an empty string.
    QString shownText() const
    {
        auto* label = qobject_cast<QLabel*>(pane->currentWidget());
        return label && label != pane->progress() ? label->text() : QString();
    }

    LoadPane* pane;
    std::vector<std::unique_ptr<HeldAnswer>> answers;
    int drawn = 0;
    // Shared, unlike drawn, so that a test can still read the count once the page is destroyed.
    std::shared_ptr<int> draws = std::make_shared<int>(0);
    std::shared_ptr<int> ended = std::make_shared<int>(0); // loads that have run to their end

private:
    // Counts in its destructor, so a load is counted whether it drew, returned early or threw. It
    // holds its own reference to the counter, which may outlive the page.
    struct Ends {
        std::shared_ptr<int> count;
        ~Ends() { ++*count; }
    };

    QCoro::Task<void> _load(HeldAnswer* held)
    {
        const Ends ends{ended};
        const std::optional<QString> text = co_await pane->load(answerOf(held));
        // Leaves before touching a member: without a text the load may have been superseded or
        // have failed, or the page may be gone.
        if (!text)
            co_return;
        ++drawn;
        ++*draws;
        auto* label = new QLabel(*text);
        label->setObjectName(QStringLiteral("text-content"));
        pane->showContent(label);
    }
};

} // namespace

TEST(LoadPane, AnOlderLoadAnsweringAfterANewerOneIsDropped)
{
    struct Case {
        const char* name;
        bool olderFails;
        bool keepsContent;
    };
    const Case cases[] = {
        {"older answer", false, false},
        {"older failure", true, false},
        {"older answer, content kept", false, true},
        {"older failure, content kept", true, true},
    };
    for (const Case& c : cases) {
        TextPage page;
        page.pane->setKeepsContent(c.keepsContent);
        HeldAnswer* older = page.reload();
        HeldAnswer* newer = page.reload();
        // Nothing has been drawn yet, so progress shows even when content is to be kept.
        EXPECT_EQ(page.pane->currentWidget(), page.pane->progress()) << c.name;
        newer->give(QStringLiteral("Devis 8"));
        ASSERT_TRUE(kit::waitUntil([&] { return page.shownText() == QStringLiteral("Devis 8"); })) << c.name;
        EXPECT_FALSE(page.pane->isLoading()) << c.name;
        if (c.olderFails)
            older->refuse(QStringLiteral("Gestion API 500."));
        else
            older->give(QStringLiteral("Devis 7"));
        // A dropped answer changes nothing on screen, so the text alone could not tell that it was
        // handled. The newer load brings the count to 1, the older one to 2.
        ASSERT_TRUE(kit::waitUntil([&] { return *page.ended == 2; })) << c.name;
        EXPECT_EQ(page.shownText(), QStringLiteral("Devis 8")) << c.name;
        EXPECT_EQ(page.drawn, 1) << c.name;
        EXPECT_EQ(page.pane->errorView(), nullptr) << c.name;
        EXPECT_FALSE(page.pane->isLoading()) << c.name;
    }
}

TEST(LoadPane, AFailureShowsTheErrorViewAndRetryLoadsAgain)
{
    struct Case {
        const char* failure;
        const char* error; // what the pane tells of it
        const char* shown;
    };
    // In the last case error() keeps the raw HTML while the view shows a readable sentence
    // instead; in the first two both texts are the same.
    const Case cases[] = {
        {"Accès refusé.", "Accès refusé.", "Accès refusé."},
        {"Réponse invalide.", "Réponse invalide.", "Réponse invalide."},
        {"<html><body><h1>502</h1></body></html>", "<html><body><h1>502</h1></body></html>", "Réponse invalide du serveur."},
    };
    for (const Case& c : cases) {
        TextPage page;
        page.reload()->refuse(QString::fromUtf8(c.failure));
        ASSERT_TRUE(kit::waitUntil([&] { return page.pane->errorView() && page.pane->currentWidget() == page.pane->errorView(); }))
            << c.failure;
        ErrorView* error = page.pane->errorView();
        EXPECT_EQ(error->objectName(), QStringLiteral("text-error"));
        EXPECT_EQ(error->messageLabel()->text(), QString::fromUtf8(c.shown));
        // Plain text keeps markup inside a failure message from being rendered.
        EXPECT_EQ(error->messageLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(page.pane->error(), std::optional<QString>(QString::fromUtf8(c.error)));
        EXPECT_FALSE(page.pane->isLoading());

        kit::click(kit::byText(&page, QStringLiteral("Réessayer")));
        // Stops here if retry started no load, since answers.back() would then be the answer
        // already refused.
        ASSERT_EQ(page.answers.size(), 2u);
        EXPECT_TRUE(page.pane->isLoading());
        EXPECT_EQ(page.pane->error(), std::nullopt);
        EXPECT_EQ(page.pane->currentWidget(), page.pane->progress());
        page.answers.back()->give(QStringLiteral("Devis 7"));
        ASSERT_TRUE(kit::waitUntil([&] { return page.shownText() == QStringLiteral("Devis 7"); })) << c.failure;
        EXPECT_EQ(page.pane->errorView(), nullptr);
        EXPECT_EQ(page.pane->error(), std::nullopt);
        EXPECT_EQ(kit::byText(&page, QStringLiteral("Réessayer")), nullptr);
    }
}

TEST(LoadPane, APageTellsItsFailuresInItsOwnWordsUnderItsOwnKeys)
{
    TextPage page;
    page.pane->setErrorKey(QStringLiteral("text-error"), QStringLiteral("text-retry"), QStringLiteral("text-failure"));
    // The function receives the exception itself; errorText turns it into "Accès refusé.", and the
    // prefix makes the full sentence expected both from error() and in the label.
    page.pane->setFailureText([](std::exception_ptr failure) { return QStringLiteral("Devis indisponible : ") + errorText(failure); });
    page.reload()->refuse(QStringLiteral("Accès refusé."));
    ASSERT_TRUE(kit::waitUntil([&] { return page.pane->errorView() != nullptr; }));
    const QString told = QStringLiteral("Devis indisponible : Accès refusé.");
    EXPECT_EQ(page.pane->error(), std::optional<QString>(told));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("text-failure"))->text(), told);
    kit::click(kit::byKey<QPushButton>(&page, QStringLiteral("text-retry")));
    ASSERT_EQ(page.answers.size(), 2u);
    EXPECT_TRUE(page.pane->isLoading());
    page.answers.back()->give(QStringLiteral("Devis 7"));
    ASSERT_TRUE(kit::waitUntil([&] { return page.shownText() == QStringLiteral("Devis 7"); }));
}

TEST(LoadPane, ContentKeptThroughAReloadAndItsFailureWhenAsked)
{
    // Without keeping, the text is gone during the reload and the failure brings up an error view;
    // with keeping, "Devis 7" stays through both and no error view appears.
    for (const bool keeps : {false, true}) {
        TextPage page;
        page.pane->setKeepsContent(keeps);
        page.reload()->give(QStringLiteral("Devis 7"));
        ASSERT_TRUE(kit::waitUntil([&] { return page.shownText() == QStringLiteral("Devis 7"); }));
        HeldAnswer* again = page.reload();
        EXPECT_EQ(page.shownText(), keeps ? QStringLiteral("Devis 7") : QString()) << keeps;
        again->refuse(QStringLiteral("Serveur indisponible."));
        // Waits on isLoading() because a failure behind kept content leaves no other change to
        // wait for.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.pane->isLoading(); })) << keeps;
        EXPECT_EQ(page.shownText(), keeps ? QStringLiteral("Devis 7") : QString()) << keeps;
        EXPECT_EQ(page.pane->errorView() != nullptr, !keeps) << keeps;
    }
}

TEST(LoadPane, AnAnswerAfterThePageIsGoneTouchesNothing)
{
    auto page = std::make_unique<TextPage>();
    HeldAnswer* held = page->reload();
    // The answers outlive the page, as a request outlives the screen that sent it.
    std::vector<std::unique_ptr<HeldAnswer>> answers = std::move(page->answers);
    // Both counters are copied out before the page is destroyed, as its members go with it.
    const std::shared_ptr<int> draws = page->draws;
    const std::shared_ptr<int> ended = page->ended;
    page.reset();
    held->give(QStringLiteral("Devis 7"));
    // Once the count reaches 1 the load has ended, so the zero draws below cannot merely mean that
    // it is still waiting.
    ASSERT_TRUE(kit::waitUntil([&] { return *ended == 1; }));
    EXPECT_EQ(*draws, 0);
}

#include "load_pane_test.moc"
