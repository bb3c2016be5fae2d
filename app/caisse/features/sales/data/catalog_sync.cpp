#include "caisse/features/sales/data/catalog_sync.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"
#include "core/utils/parallel_slices.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The products of the list, read in slices over the pool's threads; a
// failure is the one of the first product in list order that fails.
QList<Product> readCatalogProducts(const Json& list)
{
    constexpr size_t kSlice = 1024;
    const size_t count = list.size();
    QList<Product> products(qsizetype(count), Product{});
    std::vector<size_t> slices;
    for (size_t start = 0; start < count; start += kSlice)
        slices.push_back(start);
    std::vector<std::exception_ptr> failures(slices.size());
    parallel::forEach(qsizetype(slices.size()), [&](qsizetype at) {
        const size_t start = slices[size_t(at)];
        try {
            const size_t end = std::min(count, start + kSlice);
            for (size_t i = start; i < end; ++i)
                products[qsizetype(i)] = Product::fromJson(caisse_json::requireObject(list[i], "data"));
        } catch (...) {
            failures[start / kSlice] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return products;
}

// Off the user-interface thread: a catalog of tens of thousands of
// products would hold the screen still while it is read.
QCoro::Task<QList<Product>> catalogProductsIn(Json list)
{
    struct Read {
        QList<Product> products;
        std::exception_ptr failure;
    };
    QFuture<Read> reading = QtConcurrent::run([list = std::move(list)]() {
        Read read;
        try {
            read.products = readCatalogProducts(list);
        } catch (...) {
            read.failure = std::current_exception();
        }
        return read;
    });
    Read read = co_await std::move(reading);
    if (read.failure)
        std::rethrow_exception(read.failure);
    co_return std::move(read.products);
}

// A snapshot's answer read: its products and version, or word that it
// cannot be read (the pages are asked then) or that it is current.
struct SnapshotRead {
    bool unreadable = false;
    bool notModified = false;
    QList<Product> products;
    Json version;
};

// Where the elements of the answer's last "data" list lie, found by a scan
// that only follows strings and brackets; the parser checks every byte
// afterwards. None when the text does not have that shape.
struct SnapshotLayout {
    size_t listOpen = 0;  // the '[' of the list
    size_t listClose = 0; // its ']'
    std::vector<std::pair<size_t, size_t>> elements;
};

class SnapshotScan {
public:
    explicit SnapshotScan(const QByteArray& body) : _text(body.constData()), _size(size_t(body.size())) {}

    std::optional<SnapshotLayout> layout()
    {
        std::optional<SnapshotLayout> last;
        size_t at = blanks(0);
        if (at >= _size || _text[at] != '{')
            return std::nullopt;
        at = blanks(at + 1);
        if (at < _size && _text[at] == '}')
            return last;
        for (;;) {
            if (at >= _size || _text[at] != '"')
                return std::nullopt;
            const size_t keyStart = at;
            at = afterString(at);
            if (at == kNone)
                return std::nullopt;
            const bool isData = keyIsData(keyStart, at);
            at = blanks(at);
            if (at >= _size || _text[at] != ':')
                return std::nullopt;
            at = blanks(at + 1);
            if (isData && at < _size && _text[at] == '[') {
                SnapshotLayout list;
                list.listOpen = at;
                at = blanks(at + 1);
                if (at < _size && _text[at] != ']') {
                    for (;;) {
                        const size_t start = at;
                        at = afterValue(at);
                        if (at == kNone)
                            return std::nullopt;
                        list.elements.emplace_back(start, at);
                        at = blanks(at);
                        if (at < _size && _text[at] == ',') {
                            at = blanks(at + 1);
                            continue;
                        }
                        break;
                    }
                }
                if (at >= _size || _text[at] != ']')
                    return std::nullopt;
                list.listClose = at;
                last = std::move(list);
                ++at;
            } else {
                if (isData)
                    last.reset();
                at = afterValue(at);
                if (at == kNone)
                    return std::nullopt;
            }
            at = blanks(at);
            if (at < _size && _text[at] == ',') {
                at = blanks(at + 1);
                continue;
            }
            if (at < _size && _text[at] == '}')
                return last;
            return std::nullopt;
        }
    }

private:
    static constexpr size_t kNone = size_t(-1);

    size_t blanks(size_t at) const
    {
        while (at < _size && (_text[at] == ' ' || _text[at] == '\t' || _text[at] == '\n' || _text[at] == '\r'))
            ++at;
        return at;
    }
    size_t afterString(size_t at) const
    {
        for (++at; at < _size; ++at) {
            if (_text[at] == '\\')
                ++at;
            else if (_text[at] == '"')
                return at + 1;
        }
        return kNone;
    }
    size_t afterValue(size_t at) const
    {
        if (at >= _size)
            return kNone;
        if (_text[at] == '"')
            return afterString(at);
        if (_text[at] == '{' || _text[at] == '[') {
            int depth = 0;
            while (at < _size) {
                const char c = _text[at];
                if (c == '"') {
                    at = afterString(at);
                    if (at == kNone)
                        return kNone;
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return at + 1;
                ++at;
            }
            return kNone;
        }
        const size_t start = at;
        while (at < _size && !std::strchr(",]} \t\n\r", _text[at]))
            ++at;
        return at > start ? at : kNone;
    }
    bool keyIsData(size_t start, size_t end) const
    {
        const std::string_view raw(_text + start, end - start);
        if (raw.find('\\') == std::string_view::npos)
            return raw == "\"data\"";
        // An escaped key, read as the parser reads it.
        const Json key = Json::parse(raw.begin(), raw.end(), nullptr, false);
        return key.is_string() && key.get_ref<const std::string&>() == "data";
    }

    const char* _text;
    size_t _size;
};

// Read off the user-interface thread. The elements of "data" are parsed and
// read in slices over the pool's threads, the rest of the answer whole; a
// failure is the one of the first product in list order that fails, after
// the text as a whole reads as JSON, as a parse of the whole would give.
SnapshotRead readSnapshot(const QByteArray& body)
{
    SnapshotRead read;
    std::optional<SnapshotLayout> layout = SnapshotScan(body).layout();
    Json answer;
    QList<Product> products;
    bool elementsRead = true;
    std::exception_ptr productFailure;
    if (!layout) {
        // Not the shape the scan follows: the whole text to the parser.
        const std::optional<Json> parsed = json::tryParse(body);
        if (!parsed || !parsed->is_object()) {
            read.unreadable = true;
            return read;
        }
        answer = *parsed;
    } else {
        std::string outline(body.constData(), layout->listOpen + 1);
        outline.append(body.constData() + layout->listClose, size_t(body.size()) - layout->listClose);
        answer = Json::parse(outline, nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) {
            read.unreadable = true;
            return read;
        }
        const std::vector<std::pair<size_t, size_t>>& elements = layout->elements;
        constexpr size_t kSlice = 512;
        products = QList<Product>(qsizetype(elements.size()), Product{});
        std::vector<size_t> starts;
        for (size_t start = 0; start < elements.size(); start += kSlice)
            starts.push_back(start);
        std::vector<std::exception_ptr> failures(starts.size());
        std::vector<char> unreadable(starts.size(), 0);
        parallel::forEach(qsizetype(starts.size()), [&](qsizetype at) {
            const size_t start = starts[size_t(at)];
            const size_t end = std::min(elements.size(), start + kSlice);
            for (size_t i = start; i < end; ++i) {
                const char* from = body.constData() + elements[i].first;
                const Json element = Json::parse(from, body.constData() + elements[i].second, nullptr, false);
                if (element.is_discarded()) {
                    unreadable[start / kSlice] = 1;
                    return;
                }
                if (failures[start / kSlice])
                    continue;
                try {
                    products[qsizetype(i)] = Product::fromJson(caisse_json::requireObject(element, "data"));
                } catch (...) {
                    failures[start / kSlice] = std::current_exception();
                }
            }
        });
        elementsRead = std::find(unreadable.begin(), unreadable.end(), 1) == unreadable.end();
        for (const std::exception_ptr& failure : failures)
            if (failure && !productFailure)
                productFailure = failure;
    }
    if (!elementsRead) {
        read.unreadable = true;
        return read;
    }
    if (json::at(answer, "not_modified") == Json(true)) {
        read.notModified = true;
        return read;
    }
    const Json* data = caisse_json::member(answer, "data");
    if (!data || !data->is_array())
        caisse_json::wrongKind("data");
    if (layout) {
        if (productFailure)
            std::rethrow_exception(productFailure);
        read.products = std::move(products);
    } else {
        read.products = readCatalogProducts(*data);
    }
    read.version = json::at(answer, "version");
    return read;
}

QCoro::Task<SnapshotRead> snapshotIn(QByteArray body)
{
    struct Outcome {
        SnapshotRead read;
        std::exception_ptr failure;
    };
    QFuture<Outcome> reading = QtConcurrent::run([body = std::move(body)]() {
        Outcome outcome;
        try {
            outcome.read = readSnapshot(body);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await std::move(reading);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(outcome.read);
}

bool snapshotFailureEndsRefresh(const ApiFailure& failure)
{
    const std::optional<int> status = failure.status();
    return status && (*status == 401 || *status == 403 || *status == 409 || *status == 422);
}

QCoro::Task<QList<Product>> catalogPages(CaisseApi& api)
{
    QList<Product> products;
    for (int page = 1; page <= CatalogSync::kMaxPages; ++page) {
        QCoro::Task<TerminalCatalogPage> fetching = TerminalCatalogService(api).catalogPage(page);
        TerminalCatalogPage fetched = co_await std::move(fetching);
        QCoro::Task<QList<Product>> reading = catalogProductsIn(std::move(fetched.products));
        products.append(co_await std::move(reading));
        if (page >= fetched.lastPage)
            break;
    }
    co_return products;
}

QCoro::Task<void> storeCatalogVersion(QString key, Json given)
{
    try {
        const std::optional<QString> version = caisse_json::optionalText(Json{{"version", given}}, "version");
        // In statements of their own: g++ 12 destroys the temporaries of a
        // co_await expression inside a try block twice.
        QCoro::Task<void> storing = version ? SecureStorage::write(key, *version) : SecureStorage::remove(key);
        co_await std::move(storing);
    } catch (...) {
        // The next refresh sends the old version, or none.
    }
}

} // namespace

CatalogSync::CatalogSync(CaisseApi& api, AppDatabase& database) : _api(api), _database(database) {}

QString CatalogSync::versionKey(const QString& scope)
{
    return QStringLiteral("caisse_catalog_version_")
        + QString::fromLatin1(scope.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<bool> CatalogSync::hasLocal(QString scope) { co_return co_await _database.catalogCount(scope) > 0; }

QCoro::Task<bool> CatalogSync::refresh(QString scope)
{
    CaisseApi& api = _api;
    AppDatabase& database = _database;
    const QString key = versionKey(scope);
    std::optional<QString> version;
    const auto localCount = co_await database.catalogCount(scope);
    if (localCount > 0) {
        try {
            QCoro::Task<std::optional<QString>> reading = SecureStorage::read(key);
            version = co_await std::move(reading);
        } catch (...) {
            version.reset();
        }
    }
    TerminalCatalogSnapshot snapshot;
    bool paged = false;
    try {
        QCoro::Task<TerminalCatalogSnapshot> fetching = TerminalCatalogService(api).catalogSnapshot(version, kSnapshotTimeout.value());
        snapshot = co_await std::move(fetching);
    } catch (const ApiFailure& failure) {
        if (snapshotFailureEndsRefresh(failure))
            throw;
        paged = true;
    }
    SnapshotRead read;
    if (!paged && !snapshot.notModified) {
        QCoro::Task<SnapshotRead> reading = snapshotIn(std::move(snapshot.body));
        read = co_await std::move(reading);
        // As a snapshot that did not come.
        paged = read.unreadable;
    }
    if (paged) {
        // The stored version stays as it was: it names no snapshot we hold.
        const QList<Product> products = co_await catalogPages(api);
        co_await database.replaceCatalog(scope, products);
        co_return true;
    }
    if (snapshot.notModified || read.notModified)
        co_return false;
    co_await database.replaceCatalog(scope, std::move(read.products));
    co_await storeCatalogVersion(key, read.version);
    co_return true;
}
