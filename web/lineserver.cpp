/*
 * Answers each browser request in one pass: token first, then method, then either a compiled-in
 * page file or an API question. Page files are answered at once. API questions go through two
 * hashes, one of finished answers and one of questions still being read, and only a question found
 * in neither is posted to the readers, whose result comes back through Answered. Both hashes are
 * used on the server's thread alone, so they need no lock. Every answer leaves through Respond,
 * which writes the raw HTTP text to the socket.
 */
#include "lineserver.h"

#include <QFile>
#include <QHttpServerRequest>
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

const char* StatusReason(int status)
{
    switch (status) {
    case TAnswer::Ok: return "OK";
    case SeeOther: return "See Other";
    case TAnswer::BadRequest: return "Bad Request";
    case Unauthorised: return "Unauthorized";
    case TAnswer::NotFound: return "Not Found";
    case MethodNotAllowed: return "Method Not Allowed";
    case TAnswer::StoreDown: return "Service Unavailable";
    default: return "Unknown";
    }
}

// The modulo repeats `wanted` under a longer `given`, so the loop's length follows `given` alone.
// Sizes are compared first because of that wrap: "abab" against "ab" differs in no byte and is
// refused only by the initial 1. An empty `wanted` matches nothing.
bool SameText(const QByteArray& given, const QByteArray& wanted)
{
    // Time that does not depend on where the first difference is.
    unsigned char difference = given.size() == wanted.size() ? 0 : 1;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ wanted[i % std::max<qsizetype>(1, wanted.size())]);
    return difference == 0 && !wanted.isEmpty();
}

// The first header of that name wins. A missing header and an empty one both come back empty, and
// callers treat them alike.
QByteArray HeaderValue(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

}  // namespace

TLineServer::TLineServer(records::TDatabaseAddress address, QString token, TServerBounds bounds, QObject* parent)
    : QAbstractHttpServer(parent), token_(std::move(token))
{
    tcp_ = new TBoundedTcpServer(bounds, this);
    readers_ = new TApiReaders(address, this);
}

bool TLineServer::Listen(const TListenAddress& address, QString& why)
{
    if (!tcp_->listen(address.Host, address.Port)) {
        why = QStringLiteral("cannot listen on %1: %2").arg(address.Text(), tcp_->errorString());
        return false;
    }
    // Attached only once the socket listens, so a failed listen returns with the HTTP server still
    // unbound.
    bind(tcp_);
    return true;
}

// Copies out of the request all that a later answer needs, since the request does not live until
// the store has been read.
TLineServer::TAsker TLineServer::AskerOf(const QHttpServerRequest& request, QTcpSocket* socket)
{
    TAsker asker;
    asker.Socket = socket;
    asker.Head = request.method() == QHttpServerRequest::Method::Head;
    asker.Close = HeaderValue(request, QByteArrayLiteral("Connection")).trimmed().toLower() == "close";
    return asker;
}

void TLineServer::Respond(const TAsker& asker, int status, const QByteArray& type, const QByteArray& body,
                          const THeaders& extra)
{
    // The client may have left while the store was read; its answer is then dropped.
    if (!asker.Socket)
        return;
    THeaders headers{{QByteArrayLiteral("Content-Type"), type},
                     {QByteArrayLiteral("Content-Length"), QByteArray::number(body.size())},
                     {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")},
                     {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                     {QByteArrayLiteral("Content-Security-Policy"), PagePolicy},
                     {QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer")}};
    // What handleRequest decided for this client, such as the cookie, travels in the asker and so
    // also reaches an answer that waited for the store.
    headers += asker.Extra;
    headers += extra;
    if (asker.Close)
        headers.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
    // Written whole here rather than through Qt's responder, which cannot outlive the request: an
    // answer read from the store comes after the request is gone.
    QByteArray head = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + StatusReason(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + QByteArrayLiteral(": ") + value + "\r\n";
    head += "\r\n";
    // A HEAD's answer says how long the body would be, and sends none.
    asker.Socket->write(asker.Head ? head : head + body);
    if (asker.Close)
        asker.Socket->disconnectFromHost();
}

void TLineServer::Respond(const TAsker& asker, const TKept& kept)
{
    THeaders extra;
    if (kept.Stale) {
        // Whole seconds, rounded down: an answer read 2500 ms ago says 2.
        extra.append({QByteArrayLiteral("Age"), QByteArray::number(kept.Age.elapsed() / 1000)});
        extra.append({QByteArrayLiteral("X-Store"), QByteArrayLiteral("not answering")});
    }
    Respond(asker, kept.Answer.Status, kept.ContentType, kept.Answer.Body, extra);
}

quint16 TLineServer::Port() const { return tcp_->serverPort(); }

// Tries the header, then the cookie, then the query, and stops at the first match. `fromQuery` is
// therefore true only when the query's token was the one that let the request in; a browser
// already sending the cookie is not redirected again. An empty token_ lets every request in.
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

// Returns true on every path, because each request is answered here or handed to Api, which
// answers it later. The token is checked before the method, so a POST without one gets 401, not
// 405.
bool TLineServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    TAsker asker = AskerOf(request, socket);
    bool fromQuery = false;
    if (!Authorised(request, fromQuery)) {
        Respond(asker, Unauthorised, JsonType, TAnswer::Error(Unauthorised, QStringLiteral("an access token is needed")).Body,
                {{QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer realm=\"brisca\"")}});
        return true;
    }
    const QHttpServerRequest::Method method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        Respond(asker, MethodNotAllowed, JsonType,
                TAnswer::Error(MethodNotAllowed, QStringLiteral("only GET and HEAD are served")).Body,
                {{QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")}});
        return true;
    }
    QUrlQuery query(request.url());
    // Kept percent-encoded so that Api can split on '/' before an encoded slash is decoded.
    const QString path = request.url().path(QUrl::FullyEncoded);
    if (fromQuery) {
        // The browser keeps the token from here on, and the address loses it.
        asker.Extra.append({QByteArrayLiteral("Set-Cookie"),
                            TokenCookie + '=' + token_.toUtf8() + QByteArrayLiteral("; Path=/; HttpOnly; SameSite=Strict")});
        // Done before the query is used further, so the token enters neither the redirect's
        // address nor the key under which Api keeps the answer.
        query.removeAllQueryItems(TokenParameter);
        // A page request is sent on to its bare address: "/?token=T&a=1" becomes "/?a=1". An API
        // request is answered directly, with the cookie on that answer.
        if (!path.startsWith(QStringLiteral("/api/"))) {
            QUrl bare(path);
            bare.setQuery(query);
            Respond(asker, SeeOther, JsonType, "{}\n",
                    {{QByteArrayLiteral("Location"), bare.toString(QUrl::FullyEncoded).toUtf8()}});
            return true;
        }
    }
    if (path.startsWith(QStringLiteral("/api/")))
        Api(path, query, std::move(asker));
    else
        Respond(asker, Page(path));
    return true;
}

void TLineServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Respond(AskerOf(request, socket), TAnswer::NotFound, JsonType,
            TAnswer::Error(TAnswer::NotFound, QStringLiteral("no such path")).Body);
}

// Paths must match exactly. Age stays unstarted in what is returned, which is harmless because
// Respond reads it only for a stale answer.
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

void TLineServer::Api(const QString& path, const QUrlQuery& query, TAsker asker)
{
    // The key holds the query in the order given, so "a=1&b=2" and "b=2&a=1" are separate
    // questions. The method is left out: HEAD and GET share an answer, and Respond drops the body.
    const QString key = path + '?' + query.toString(QUrl::FullyEncoded);
    auto it = kept_.find(key);
    if (it != kept_.end() && it->Age.elapsed() < FreshMs) {
        Respond(asker, *it);
        return;
    }
    auto reading = reading_.find(key);
    if (reading != reading_.end()) {
        // Joins the read under way: three screens asking during one read cost one Ask and get
        // three answers.
        reading->append(std::move(asker));
        return;
    }
    // Entered before Ask, so that Answered finds who is waiting and later askers find the read.
    reading_.insert(key, {std::move(asker)});
    QStringList segments;
    // Split first, decoded second: "/api/x/A%2FB" gives "x" and "A/B", not three segments.
    for (const QString& segment : path.mid(int(qstrlen("/api/"))).split('/'))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    readers_->Ask(segments, query, [this, key](const TAnswer& answer) { Answered(key, answer); });
}

void TLineServer::Answered(const QString& key, const TAnswer& answer)
{
    // Taking the entry out ends the read; the next question with this key is again served from
    // kept_ or read anew.
    const QList<TAsker> askers = reading_.take(key);
    auto it = kept_.find(key);
    TKept kept{answer, JsonType, {}};
    // Only the copy is marked stale. The kept entry and its running Age stay as they were, so a
    // good answer from 5 seconds ago goes out with Age 5, and the next question asks the store
    // again. With nothing kept, the failure itself is sent. Other errors are passed on and never
    // kept.
    if (answer.Status == TAnswer::StoreDown && it != kept_.end()) {
        kept = *it;
        kept.Stale = true;
    } else if (answer.Status == TAnswer::Ok) {
        kept.Age.start();
        // Emptied whole rather than by age, which bounds the hash at MaxKeptAnswers. Questions
        // dropped here have no answer to fall back on until they are read again.
        if (kept_.size() >= MaxKeptAnswers)
            kept_.clear();
        kept_.insert(key, kept);
    }
    for (const TAsker& asker : askers)
        Respond(asker, kept);
}

}  // namespace web
