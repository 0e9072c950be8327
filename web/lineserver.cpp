/*
 * Answers HTTP requests for a small page and a JSON API, with an optional access token. A request
 * passes the token check, then the method check, and goes by its path either to the compiled-in
 * files or to the store's answers. Both come back as a TKept, which one routine writes out with
 * the common headers. API answers are shared between clients through kept_, keyed by path and
 * query. Listen has to succeed before anything is served.
 */
#include "lineserver.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

namespace web {

namespace {

const QByteArray JsonType = QByteArrayLiteral("application/json");
const QByteArray TokenCookie = QByteArrayLiteral("brisca_token");
const QString TokenParameter = QStringLiteral("token");
constexpr int SeeOther = 303;
constexpr int Unauthorised = 401;
constexpr int MethodNotAllowed = 405;

// The page and what it loads, as compiled into the program.
const struct {
    const char* Path;
    const char* Resource;
    const char* Type;
} PageFiles[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/line.css", ":/web/line.css", "text/css; charset=utf-8"},
    {"/line.js", ":/web/line.js", "text/javascript; charset=utf-8"},
};

// Nothing on the page may come from elsewhere, run inline, or be framed by another site.
const QByteArray PagePolicy = QByteArrayLiteral(
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; base-uri 'none';"
    " form-action 'none'; frame-ancestors 'none'");

// A length mismatch alone makes the result false, yet the loop still runs over all of `given`, its
// index into `wanted` wrapping. For "abcd" against "ab", difference starts at 1 and the positions
// compared are 0, 1, 0, 1.
bool SameText(const QByteArray& given, const QByteArray& wanted)
{
    // Time that does not depend on where the first difference is.
    unsigned char difference = given.size() == wanted.size() ? 0 : 1;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ wanted[i % std::max<qsizetype>(1, wanted.size())]);
    return difference == 0 && !wanted.isEmpty();
}

// Names compare without case. The first match wins, and an absent header reads the same as an
// empty one.
QByteArray HeaderValue(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

}  // namespace

TLineServer::TLineServer(records::TDatabaseAddress address, QString token, TServerBounds bounds, QObject* parent)
    : QAbstractHttpServer(parent), api_(std::move(address)), token_(std::move(token))
{
    tcp_ = new TBoundedTcpServer(bounds, this);
}

bool TLineServer::Listen(const TListenAddress& address, QString& why)
{
    if (!tcp_->listen(address.Host, address.Port)) {
        why = QStringLiteral("cannot listen on %1: %2").arg(address.Text(), tcp_->errorString());
        return false;
    }
    // bind takes a server that already listens, so a failed listen must return before it.
    bind(tcp_);
    return true;
}

void TLineServer::Respond(const QHttpServerRequest& request, QTcpSocket* socket, int status, const QByteArray& type,
                          const QByteArray& body, const THeaders& extra)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), type);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    responder.writeHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    responder.writeHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    responder.writeHeader(QByteArrayLiteral("Content-Security-Policy"), PagePolicy);
    for (const auto& [name, value] : extra)
        responder.writeHeader(name, value);
    // A HEAD's answer says how long the body would be, and sends none.
    responder.writeBody(request.method() == QHttpServerRequest::Method::Head ? QByteArray() : body);
}

// If port 0 was asked for, this is the port the system chose; before Listen succeeds it is 0.
quint16 TLineServer::Port() const { return tcp_->serverPort(); }

// Tries the bearer header, then the cookie, then the query, so fromQuery is true only when neither
// header carried the token. An empty token_ lets every request in.
bool TLineServer::Authorised(const QHttpServerRequest& request, bool& fromQuery) const
{
    fromQuery = false;
    if (token_.isEmpty())
        return true;
    const QByteArray wanted = token_.toUtf8();
    const QByteArray authorization = HeaderValue(request, QByteArrayLiteral("Authorization"));
    if (authorization.startsWith("Bearer ") && SameText(authorization.mid(7).trimmed(), wanted))
        return true;
    for (const QByteArray& cookie : HeaderValue(request, QByteArrayLiteral("Cookie")).split(';')) {
        const QByteArray pair = cookie.trimmed();
        // The '=' is part of the match, so a cookie whose name merely begins with the same text
        // does not count.
        if (pair.startsWith(TokenCookie + '=') && SameText(pair.mid(TokenCookie.size() + 1), wanted))
            return true;
    }
    const QUrlQuery query(request.url());
    if (query.hasQueryItem(TokenParameter) &&
        SameText(query.queryItemValue(TokenParameter, QUrl::FullyDecoded).toUtf8(), wanted)) {
        fromQuery = true;
        return true;
    }
    return false;
}

bool TLineServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    bool fromQuery = false;
    // Checked before the method, so a POST without the token gets 401 and not 405.
    if (!Authorised(request, fromQuery)) {
        Respond(request, socket, Unauthorised, JsonType,
                TAnswer::Error(Unauthorised, QStringLiteral("an access token is needed")).Body,
                {{QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer realm=\"brisca\"")}});
        return true;
    }
    const QHttpServerRequest::Method method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        Respond(request, socket, MethodNotAllowed, JsonType,
                TAnswer::Error(MethodNotAllowed, QStringLiteral("only GET and HEAD are served")).Body,
                {{QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")}});
        return true;
    }
    QUrlQuery query(request.url());
    const QString path = request.url().path(QUrl::FullyEncoded);
    THeaders extra;
    if (fromQuery) {
        // The browser keeps the token from here on, and the address loses it.
        extra.append({QByteArrayLiteral("Set-Cookie"),
                      TokenCookie + '=' + token_.toUtf8() + QByteArrayLiteral("; Path=/; HttpOnly; SameSite=Strict")});
        // Removed before the query becomes part of a redirect or a cache key: "/?token=x&a=1" is
        // redirected to "/?a=1", while an API call is answered at once with the cookie set.
        query.removeAllQueryItems(TokenParameter);
        if (!path.startsWith(QStringLiteral("/api/"))) {
            QUrl bare(path);
            bare.setQuery(query);
            extra.append({QByteArrayLiteral("Location"), bare.toString(QUrl::FullyEncoded).toUtf8()});
            Respond(request, socket, SeeOther, JsonType, "{}\n", extra);
            return true;
        }
    }
    const TKept kept = path.startsWith(QStringLiteral("/api/")) ? Api(path, query) : Page(path);
    if (kept.Stale) {
        // Whole seconds, rounded down: 2500 ms is sent as 2.
        extra.append({QByteArrayLiteral("Age"), QByteArray::number(kept.Age.elapsed() / 1000)});
        extra.append({QByteArrayLiteral("X-Store"), QByteArrayLiteral("not answering")});
    }
    Respond(request, socket, kept.Answer.Status, kept.ContentType, kept.Answer.Body, extra);
    return true;
}

void TLineServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Respond(request, socket, TAnswer::NotFound, JsonType, TAnswer::Error(TAnswer::NotFound, QStringLiteral("no such path")).Body);
}

// Paths match exactly and the query plays no part. A resource that cannot be opened ends as 404,
// like an unknown path. Age stays unset, since handleRequest reads it only for a stale answer.
TLineServer::TKept TLineServer::Page(const QString& path) const
{
    for (const auto& file : PageFiles) {
        if (path != QLatin1String(file.Path))
            continue;
        QFile resource(QString::fromLatin1(file.Resource));
        if (resource.open(QIODevice::ReadOnly))
            return {{TAnswer::Ok, resource.readAll()}, QByteArray(file.Type), {}};
    }
    return {TAnswer::Error(TAnswer::NotFound, QStringLiteral("no such path")), JsonType, {}};
}

TLineServer::TKept TLineServer::Api(const QString& path, const QUrlQuery& query)
{
    // The query's text is part of the key, so the same items in another order are kept as a
    // separate question.
    const QString key = path + '?' + query.toString(QUrl::FullyEncoded);
    auto it = kept_.find(key);
    if (it != kept_.end() && it->Age.elapsed() < FreshMs)
        return *it;
    QStringList segments;
    // Split first and decoded after, so an encoded slash stays inside its segment:
    // "/api/boards/A%2F1" gives "boards" and "A/1".
    for (const QString& segment : path.mid(int(qstrlen("/api/"))).split('/'))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    TAnswer answer = api_.Answer(segments, query);
    if (answer.Status == TAnswer::StoreDown && it != kept_.end()) {
        // Stale is set on a copy and the kept entry's Age runs on, so the next request asks the
        // store again and the reported age keeps growing. Without an earlier answer the 503 itself
        // goes out.
        TKept stale = *it;
        stale.Stale = true;
        return stale;
    }
    TKept fresh{answer, JsonType, {}};
    if (answer.Status != TAnswer::Ok) {
        // Errors are passed on without being kept, and an earlier good answer to the same question
        // stays.
        fresh.Age.invalidate();
        return fresh;
    }
    fresh.Age.start();
    // Emptied as a whole at the limit, so an insert leaves at most 256 entries. `it` must not be
    // used from here on.
    if (kept_.size() >= MaxKeptAnswers)
        kept_.clear();
    kept_.insert(key, fresh);
    return fresh;
}

}  // namespace web
