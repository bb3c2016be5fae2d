#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// A small scripted browser for the sign-in tests: follows the address the
// program opens, keeps the provider's cookies, fills in the login form (or
// cancels), confirms consent and sign-out pages, and finally calls the
// program's loopback return. Trusts what the process trusts (the test CA).
class ScriptedBrowser : public QObject {
public:
    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QByteArray cacheControl;
    };

    ScriptedBrowser();

    QString username = QStringLiteral("marie.dupont");
    QString password = QStringLiteral("marie-pass");
    bool cancel = false;
    // Applied to the first address before it is followed.
    std::function<QUrl(const QUrl&)> rewriteFirst;
    // Calls the loopback with a wrong path and a wrong state before the real return.
    bool probeListenerFirst = false;

    // For FakePlugins::onOpen.
    // Waits for the pages still being followed: a test that ends while one
    // is on its way would leave its coroutine (and its memory) behind.
    ~ScriptedBrowser() override;
    void open(const QUrl& url);

    bool isFinished() const { return _finished; }
    const std::optional<QString>& failure() const { return _failure; }
    const QList<Answer>& loopbackAnswers() const { return _loopbackAnswers; }
    const QStringList& pageTitles() const { return _pageTitles; }
    int opened() const { return _opened; }

private:
    QCoro::Task<void> _run(QUrl url);
    QCoro::Task<Answer> _send(QByteArray method, QUrl url, QByteArray body, QUrl* location);

    QNetworkAccessManager _network;
    bool _finished = false;
    int _opened = 0;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
    std::optional<QString> _failure;
    QList<Answer> _loopbackAnswers;
    QStringList _pageTitles;
};
