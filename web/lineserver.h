#pragma once

#include "apianswers.h"
#include "apireaders.h"
#include "boundedtcpserver.h"
#include "listenaddress.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>

namespace web {

// The line in a browser: the page (compiled in) and the read-only JSON API, on Qt's HTTP server
// over a bounded listening socket. Only GET and HEAD are served. With an access token every
// request must carry it (Authorization: Bearer, the cookie the page gets, or ?token= once);
// without it nothing is told but 401. The store is read on the readers' threads, never on the
// server's, so the page and the answers at hand never wait behind a read. Answers are kept a
// second, and a question already being read is not read again, so that any number of wall
// screens polling the same questions cost the store one read a second; while the store does not
// answer, the last good answer is served with its age.
class TLineServer : public QAbstractHttpServer {
public:
    // Answers younger than this are served again without asking the store.
    static constexpr int FreshMs = 1000;
    static constexpr int MaxKeptAnswers = 256;

    TLineServer(records::TDatabaseAddress address, QString token, TServerBounds bounds = {}, QObject* parent = nullptr);

    // False with one sentence in `why`.
    bool Listen(const TListenAddress& address, QString& why);
    quint16 Port() const;
    int OpenConnections() const { return tcp_->OpenConnections(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // An answer with what it is and how old.
    struct TKept {
        TAnswer Answer;
        QByteArray ContentType;
        QElapsedTimer Age;
        bool Stale = false;  // kept, served because the store did not answer
    };

    using THeaders = QList<QPair<QByteArray, QByteArray>>;

    // Where an answer goes and how, kept while the store is read.
    struct TAsker {
        QPointer<QTcpSocket> Socket;  // null once the client has gone
        bool Head = false;  // the answer without its body
        bool Close = false;  // the client asked to close after it
        THeaders Extra;
    };

    static TAsker AskerOf(const QHttpServerRequest& request, QTcpSocket* socket);
    static void Respond(const TAsker& asker, int status, const QByteArray& type, const QByteArray& body,
                        const THeaders& extra = {});
    static void Respond(const TAsker& asker, const TKept& kept);
    bool Authorised(const QHttpServerRequest& request, bool& fromQuery) const;
    TKept Page(const QString& path) const;
    void Api(const QString& path, const QUrlQuery& query, TAsker asker);
    void Answered(const QString& key, const TAnswer& answer);

    TBoundedTcpServer* tcp_ = nullptr;
    QString token_;
    QHash<QString, TKept> kept_;  // the last good answer to each API question
    QHash<QString, QList<TAsker>> reading_;  // questions being read, and who waits for each
    TApiReaders* readers_ = nullptr;
};

}  // namespace web
