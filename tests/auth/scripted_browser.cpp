/*
 * Plays the user's browser during a sign-in, with no window: it fetches pages, follows redirects,
 * fills in forms and ends by calling the program's own loopback listener. open() only launches the
 * _run() coroutine, which uses _send() for each request, so the event loop must run for anything
 * to happen. Settings such as username, password and cancel are read along the way and should be
 * set before open(). What happened is left in members: answers of the listener, page titles, a
 * failure text and a finished flag.
 */
#include "scripted_browser.h"
#include "support/widget_kit.h"

#include "core/utils/async.h"
#include "core/utils/url_utils.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

namespace {

struct Form {
    QString action;
    QList<QPair<QString, QString>> fields; // name, value (hidden and named inputs)
    bool hasPassword = false;
};

// Turns "a?x=1&amp;y=2" into "a?x=1&y=2". As the text passes through an HTML parser, tags are
// dropped and runs of spaces shrink to one.
QString decodeEntities(const QString& text) { return QTextDocumentFragment::fromHtml(text).toPlainText(); }

// Finds only attributes written as name="value" in double quotes; bare ones such as required are
// passed over. Names are lowercased, and the last of two equal names wins.
QMap<QString, QString> attributes(const QString& tag)
{
    // The pattern itself contains )" so the raw string needs its own delimiter.
    static const QRegularExpression attribute(QStringLiteral(R"re(([\w.:-]+)\s*=\s*"([^"]*)")re"));
    QMap<QString, QString> found;
    for (auto it = attribute.globalMatch(tag); it.hasNext();) {
        const auto match = it.next();
        found.insert(match.captured(1).toLower(), decodeEntities(match.captured(2)));
    }
    return found;
}

QList<Form> formsOf(const QString& html)
{
    // The lazy match ends at the nearest closing tag, so two forms on a page stay two.
    static const QRegularExpression formPattern(QStringLiteral(R"re(<form\b([^>]*)>(.*?)</form>)re"),
                                                QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression inputPattern(QStringLiteral(R"re(<input\b[^>]*>)re"), QRegularExpression::CaseInsensitiveOption);
    QList<Form> forms;
    for (auto it = formPattern.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        Form form;
        form.action = attributes(match.captured(1)).value(QStringLiteral("action"));
        for (auto inputs = inputPattern.globalMatch(match.captured(2)); inputs.hasNext();) {
            const QMap<QString, QString> input = attributes(inputs.next().captured(0));
            if (input.value(QStringLiteral("type")) == u"password")
                form.hasPassword = true;
            // As in a browser, an input without a name is not sent.
            if (input.contains(QStringLiteral("name")))
                form.fields.append({input.value(QStringLiteral("name")), input.value(QStringLiteral("value"))});
        }
        forms.append(form);
    }
    return forms;
}

QString titleOf(const QString& html)
{
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"), QRegularExpression::DotMatchesEverythingOption);
    return decodeEntities(title.match(html).captured(1));
}

bool isLoopback(const QUrl& url) { return url.scheme() == u"http" && url.host() == u"127.0.0.1"; }

} // namespace

ScriptedBrowser::ScriptedBrowser() = default;

// A suspended _run() still uses this object's members, so wait for the count to reach zero, ten
// seconds at most.
ScriptedBrowser::~ScriptedBrowser()
{
    const std::shared_ptr<int> running = _running;
    kit::waitUntil([running] { return *running == 0; }, std::chrono::seconds(10));
}

namespace {
// Takes one off the count however the coroutine ends, by return or by exception. It shares
// ownership of the counter, which therefore outlives the browser if need be.
struct RunningGuard {
    std::shared_ptr<int> count;
    ~RunningGuard() { --*count; }
};
} // namespace

void ScriptedBrowser::open(const QUrl& url)
{
    ++_opened;
    // Counted before the launch, because the coroutine may run at once and its guard takes this
    // one off again.
    ++*_running;
    launch(this, _run(url));
}

// The arguments are taken by value since they must live across the co_await. location may be null;
// otherwise it must outlive the call and receives the redirect target, or an empty URL.
QCoro::Task<ScriptedBrowser::Answer> ScriptedBrowser::_send(QByteArray method, QUrl url, QByteArray body, QUrl* location)
{
    QNetworkRequest request(url);
    // Redirects come back to _run(), which has to see each target to stop at the loopback address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "text/html");
    QNetworkReply* reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        reply = _network.post(request, body);
    } else {
        reply = _network.get(request);
    }
    co_await qCoro(reply).waitForFinished();
    Answer answer;
    // Without an HTTP answer the attribute is missing and the status becomes 0; the body then
    // holds the network error instead.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.cacheControl = reply->rawHeader("Cache-Control");
    const QByteArray target = reply->rawHeader("Location");
    if (location)
        *location = target.isEmpty() ? QUrl() : url.resolved(QUrl::fromEncoded(target));
    if (answer.status == 0)
        answer.body = reply->errorString().toUtf8();
    reply->deleteLater();
    co_return answer;
}

QCoro::Task<void> ScriptedBrowser::_run(QUrl url)
{
    const RunningGuard running{_running};
    QUrl current = rewriteFirst ? rewriteFirst(url) : url;
    QByteArray method = "GET";
    QByteArray body;
    // The limit ends a redirect loop or a login form that keeps coming back.
    for (int step = 0; step < 40; ++step) {
        if (isLoopback(current)) {
            // The probes go before the genuine call, which must still succeed after them.
            // _loopbackAnswers then holds three entries: wrong path, wrong state, genuine.
            if (probeListenerFirst) {
                QUrl wrongPath = current;
                wrongPath.setPath(QStringLiteral("/autre"));
                _loopbackAnswers.append(co_await _send("GET", wrongPath, {}, nullptr));
                QUrl wrongState = current;
                QUrlQuery query(current);
                // Removed first, or the query would carry two states.
                query.removeAllQueryItems(QStringLiteral("state"));
                query.addQueryItem(QStringLiteral("state"), QStringLiteral("pas-le-bon"));
                wrongState.setQuery(query);
                _loopbackAnswers.append(co_await _send("GET", wrongState, {}, nullptr));
            }
            _loopbackAnswers.append(co_await _send("GET", current, {}, nullptr));
            _finished = true;
            co_return;
        }
        QUrl location;
        const Answer answer = co_await _send(method, current, body, &location);
        // The next request is a bare GET, so a submitted password is not sent on to the redirect
        // target.
        if (answer.status >= 300 && answer.status < 400 && location.isValid()) {
            current = location;
            method = "GET";
            body.clear();
            continue;
        }
        const QString html = QString::fromUtf8(answer.body);
        _pageTitles.append(titleOf(html));
        const QList<Form> forms = formsOf(html);
        if (answer.status != 200 || forms.isEmpty()) {
            _failure = QStringLiteral("page %1 (%2): %3").arg(current.toString()).arg(answer.status).arg(html.left(300));
            _finished = true;
            co_return;
        }
        // The first form is the fallback. A cancelling user takes the one whose action ends in
        // "/abort", any other the one with a password field; the last match wins.
        Form chosen = forms.first();
        for (const Form& form : forms) {
            if (cancel && form.action.endsWith(QStringLiteral("/abort")))
                chosen = form;
            else if (!cancel && form.hasPassword)
                chosen = form;
        }
        // Hidden fields go back with the values the page gave them; only the username and password
        // are filled in.
        url::Query fields;
        for (const auto& [name, value] : chosen.fields) {
            if (name == u"username")
                fields.append({name, username});
            else if (name == u"password")
                fields.append({name, password});
            else
                fields.append({name, value});
        }
        // The action may be relative, so it is resolved against the page it came from.
        current = current.resolved(QUrl(chosen.action));
        method = "POST";
        body = url::encodeQuery(fields).toUtf8();
    }
    _failure = QStringLiteral("too many steps");
    _finished = true;
}
