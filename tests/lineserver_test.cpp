// The line's web server and live state: the API against the command line's output, the refusals
// (token, method, bad requests, bounds), the server process's start and stop, and stations'
// rows from the real program, killed mid-run.
#include "httpclient.h"
#include "lineserver.h"
#include "livestatewriter.h"
#include "resultsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using tests::Fetch;
using tests::Get;
using tests::ReadReply;
using tests::TReply;
using tests::TServerThread;

constexpr int WaitMs = 20000;
const QByteArray Token = "line-token-0123456789";

records::TRunRecord StoredRun(const char* started, const char* serial, bool passed)
{
    records::TRunRecord run;
    run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    run.Started = QDateTime::fromString(QString::fromLatin1(started), Qt::ISODate);
    run.Ended = run.Started.addSecs(16);
    run.Host = "station-7";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 1;
    run.RefSlot = 0;
    run.RefPid = 0x800F;
    run.TestSlot = 1;
    run.TestPid = 0x800C;
    run.Passed = passed;
    run.Sections = {{"Basic Config", false}, {"Write ABC, Read D", !passed}};
    run.Fifo = passed ? "match" : "not run";
    run.Serial = serial;
    run.Log = "Overall: FAIL\n";
    return run;
}

class LineServer : public testing::Test {
protected:
    LineServer()
    {
        address_ = records::TDatabaseAddress::Parse(dir_.filePath("results.sqlite"));
        records::TResultsStore store(address_);
        EXPECT_TRUE(store.Open());
        QList<records::TRunRecord> runs{StoredRun("2026-12-16T09:00:00Z", "SN-1", false), StoredRun("2026-12-16T09:10:00Z", "SN-1", true),
                                        StoredRun("2026-12-17T10:00:00Z", "SN-2", true), StoredRun("2026-12-17T11:00:00Z", "", false)};
        for (records::TRunRecord& run : runs)
            EXPECT_TRUE(store.Save(run)) << store.Error().toStdString();
        for (const char* name : {"line-a", "line-b"}) {
            records::TStationState state;
            state.Name = name;
            state.Host = "pc-" + QString::fromLatin1(name);
            state.Version = "1.0";
            state.State = records::StateTesting;
            state.Serial = "SN-9";
            state.Step = "Basic Config";
            state.Since = QDateTime::currentDateTimeUtc();
            state.HeartbeatSeconds = 60;
            EXPECT_TRUE(store.WriteStation(state)) << store.Error().toStdString();
        }
    }

    QString Command(const QStringList& arguments)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("BRISCA_DB");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(BRISCA_PROGRAM), arguments + QStringList{"--db", address_.FilePath});
        EXPECT_TRUE(program.waitForFinished(WaitMs));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return QString::fromUtf8(program.readAllStandardOutput());
    }

    QTemporaryDir dir_;
    records::TDatabaseAddress address_;
};

// Heartbeat ages move between two reads; everything else must agree.
QJsonDocument WithoutAges(const QByteArray& json)
{
    QJsonArray array = QJsonDocument::fromJson(json).array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonObject object = array[i].toObject();
        object.remove("heartbeat_age_seconds");
        array[i] = object;
    }
    return QJsonDocument(array);
}

TEST_F(LineServer, AnswersAsTheCommandLineWritesTheSameFilter)
{
    TServerThread server(address_, {});
    const struct {
        const char* path;
        QStringList arguments;
    } rows[] = {
        {"/api/history", {"--history", "--format", "json"}},
        {"/api/history?last=2&failures", {"--history", "--last", "2", "--failures", "--format", "json"}},
        {"/api/history?since=2026-12-17&until=2026-12-17T10:30:00", {"--history", "--since", "2026-12-17", "--until", "2026-12-17T10:30:00", "--format", "json"}},
        {"/api/yield?since=2026-12-16", {"--yield", "--since", "2026-12-16", "--format", "json"}},
        {"/api/boards/SN-1", {"--board", "SN-1", "--format", "json"}},
        {"/api/stations", {"--stations", "--format", "json"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const TReply reply = Get(server.Port(), row.path);
        ASSERT_EQ(reply.Status, 200) << reply.Body.toStdString();
        EXPECT_EQ(reply.Header("Content-Type"), "application/json");
        const QString command = Command(row.arguments);
        if (QByteArray(row.path) == "/api/stations")
            EXPECT_EQ(WithoutAges(reply.Body), WithoutAges(command.toUtf8()));
        else
            EXPECT_EQ(QString::fromUtf8(reply.Body), command);
    }
    const QJsonObject run = QJsonDocument::fromJson(Get(server.Port(), "/api/runs/1").Body).object();
    EXPECT_EQ(run["id"].toInt(), 1);
    EXPECT_EQ(run["log"].toString(), "Overall: FAIL\n");
}

TEST_F(LineServer, RefusesWhatItDoesNotServeWithAJsonError)
{
    TServerThread server(address_, {});
    const QByteArray manyHeaders = [] {
        QByteArray headers;
        for (int i = 0; i < 100; ++i)
            headers += "X-" + QByteArray::number(i) + ": 1\r\n";
        return headers;
    }();
    const struct {
        const char* name;
        QByteArray request;
        int status;
    } rows[] = {
        {"POST", "POST /api/history HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 405},
        {"PUT", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE", "DELETE /api/runs/1 HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"a word for last", "GET /api/history?last=ten HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"an unknown parameter", "GET /api/history?format=csv HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a parameter twice", "GET /api/yield?since=2026-12-16&since=2026-12-17 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a bad time", "GET /api/yield?since=yesterday HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a range backwards", "GET /api/history?since=2026-12-17&until=2026-12-16 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a run id that is not a number", "GET /api/runs/1%3B%20DROP%20TABLE%20runs HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a serial with a control character", "GET /api/boards/SN%01 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a run that is not there", "GET /api/runs/999 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"a board never tested", "GET /api/boards/NOPE HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"an unknown path", "GET /api/everything HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"a file of the system", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"too many header fields", "GET / HTTP/1.1\r\nHost: x\r\n" + manyHeaders + "\r\n", 431},
        {"a request too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n", 413},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TReply reply = Fetch(server.Port(), row.request);
        EXPECT_EQ(reply.Status, row.status) << reply.Body.toStdString();
        const QJsonObject error = QJsonDocument::fromJson(reply.Body).object();
        EXPECT_FALSE(error["error"].toString().isEmpty()) << reply.Body.toStdString();
        EXPECT_FALSE(reply.Body.contains("SELECT")) << reply.Body.toStdString();
    }
    const TReply head = Fetch(server.Port(), "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", true);
    EXPECT_EQ(head.Status, 200);
    EXPECT_GT(head.Header("Content-Length").toInt(), 0);
    EXPECT_EQ(Get(server.Port(), "/").Body.size(), head.Header("Content-Length").toInt());
}

TEST_F(LineServer, WithATokenTellsNothingWithoutIt)
{
    TServerThread server(address_, QString::fromLatin1(Token));
    const struct {
        const char* name;
        QByteArray request;
        int status;
    } rows[] = {
        {"no token", "GET /api/stations HTTP/1.1\r\nHost: x\r\n\r\n", 401},
        {"no token, a path that is not there", "GET /api/nothing HTTP/1.1\r\nHost: x\r\n\r\n", 401},
        {"no token, a POST", "POST /api/history HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 401},
        {"a wrong token", "GET /api/stations HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer line-token-0123456788\r\n\r\n", 401},
        {"a token's start", "GET /api/stations HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer line-token\r\n\r\n", 401},
        {"the bearer token", "GET /api/stations HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + Token + "\r\n\r\n", 200},
        {"the page's cookie", "GET /api/stations HTTP/1.1\r\nHost: x\r\nCookie: a=b; brisca_token=" + Token + "\r\n\r\n", 200},
        {"the token in the address", "GET /?token=" + Token + " HTTP/1.1\r\nHost: x\r\n\r\n", 303},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TReply reply = Fetch(server.Port(), row.request);
        EXPECT_EQ(reply.Status, row.status) << reply.Body.toStdString();
        if (row.status == 401) {
            EXPECT_EQ(reply.Body, "{\"error\":\"an access token is needed\"}\n");
            EXPECT_EQ(reply.Header("WWW-Authenticate"), "Bearer realm=\"brisca\"");
        }
        if (row.status == 303) {
            EXPECT_EQ(reply.Header("Location"), "/");
            EXPECT_TRUE(reply.Header("Set-Cookie").startsWith("brisca_token=" + Token + ";"));
        }
    }
}

TEST_F(LineServer, BoundsItsConnections)
{
    web::TServerBounds bounds;
    bounds.Connections = 2;
    TServerThread server(address_, {}, bounds);
    // Two kept-alive connections that were answered hold their places.
    QTcpSocket held[2];
    for (QTcpSocket& socket : held) {
        socket.connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(socket.waitForConnected(WaitMs));
        socket.write("GET /api/yield HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(ReadReply(socket).Status, 200);
    }
    const TReply third = Get(server.Port(), "/api/yield");
    EXPECT_EQ(third.Status, 503);
    held[0].disconnectFromHost();
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (status != 200 && waited.elapsed() < WaitMs)
        status = Get(server.Port(), "/api/yield").Status;
    EXPECT_EQ(status, 200);
}

class ServeProcess : public LineServer {
protected:
    static quint16 FreePort()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        return probe.serverPort();
    }

    void Start(QProcess& program, const QStringList& arguments, const QString& token = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("BRISCA_DB");
        environment.remove("BRISCA_WEB_TOKEN");
        if (!token.isEmpty())
            environment.insert("BRISCA_WEB_TOKEN", token);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(BRISCA_PROGRAM), QStringList{"--serve", "--db", address_.FilePath} + arguments);
        ASSERT_TRUE(program.waitForStarted(WaitMs));
    }
};

TEST_F(ServeProcess, RefusesToListenBeyondTheLoopbackWithoutAToken)
{
    const struct {
        const char* name;
        QStringList arguments;
        QString token;
        const char* error;
    } rows[] = {
        {"all addresses", {"--listen", "0.0.0.0:8080"}, {},
         "brisca: --listen 0.0.0.0:8080 is not the loopback address: set an access token first, the setting web-token "
         "(BRISCA_WEB_TOKEN or a settings file)\n"},
        // Never quoted back.
        {"a short token", {"--listen", "0.0.0.0:8080"}, "short",
         "brisca: BRISCA_WEB_TOKEN takes an access token of at least 16 printable characters without blanks; this one "
         "has 5\n"},
        {"a token on the command line", {"--web-token", "0123456789abcdef"}, {},
         "brisca: unknown option '--web-token' (try --help)\n"},
        {"a host name", {"--listen", "example.org:80"}, {},
         "brisca: --listen takes an IP address or localhost as its host, not 'example.org'\n"},
        {"no port", {"--listen", "127.0.0.1"}, {},
         "brisca: --listen takes HOST:PORT (127.0.0.1:8080, [::1]:8080, 0.0.0.0:8080)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess program;
        Start(program, row.arguments, row.token);
        ASSERT_TRUE(program.waitForFinished(WaitMs));
        EXPECT_EQ(program.exitCode(), 2);
        EXPECT_EQ(program.readAllStandardError(), row.error);
    }
}

TEST_F(ServeProcess, StopsCleanlyOnSigtermAndSigint)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const quint16 port = FreePort();
        QProcess program;
        Start(program, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port)});
        ASSERT_TRUE(program.waitForReadyRead(WaitMs));
        EXPECT_EQ(Get(port, "/api/stations").Status, 200);
        ::kill(pid_t(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(WaitMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.readAllStandardOutput().endsWith("brisca: stopped serving\n"));
    }
}

// A station's row as the real program writes it.
class LiveStation : public LineServer {
protected:
    QJsonObject StationRow(const QString& name)
    {
        const QJsonArray rows = QJsonDocument::fromJson(Command({"--stations", "--format", "json"}).toUtf8()).array();
        for (const QJsonValue& row : rows)
            if (row["name"].toString() == name)
                return row.toObject();
        return {};
    }

    // Waits until the row's state is `state`; false when it never came.
    bool WaitForState(const QString& name, const QString& state)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < WaitMs) {
            if (StationRow(name)["state"].toString() == state)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void StartStation(QProcess& program, const QString& scenario)
    {
        QFile file(dir_.filePath("bench.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(scenario.toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("BRISCA_DB");
        environment.insert("TOLVEX_SIM", dir_.filePath("bench.txt"));
        environment.insert("XDG_DATA_HOME", dir_.filePath("data"));
        environment.insert("BRISCA_STATION", "bench-1");
        environment.insert("BRISCA_HEARTBEAT_SECONDS", "1");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(BRISCA_PROGRAM), {"--run", "--serial", "SN-5", "--db", address_.FilePath});
        ASSERT_TRUE(program.waitForStarted(WaitMs));
    }
};

TEST_F(LiveStation, KilledMidRunTurnsOffline)
{
    QProcess program;
    // The reader hangs: the run waits for the lock-up limit, long enough to be killed in it.
    StartStation(program, "timing instant\nboard 0 reference\nboard 1 test\nlockup 0 DIO_StreamFrame\n");
    ASSERT_TRUE(WaitForState("bench-1", "lock-up wait"));
    const QJsonObject testing = StationRow("bench-1");
    EXPECT_EQ(testing["serial"].toString(), "SN-5");
    EXPECT_TRUE(testing["step"].toString().contains(" - no answer, giving up in ")) << testing["step"].toString().toStdString();
    program.kill();
    program.waitForFinished(WaitMs);
    EXPECT_TRUE(WaitForState("bench-1", "offline"));
}

TEST_F(LiveStation, EndsAsStoppedWithItsLastRun)
{
    QProcess program;
    StartStation(program, "timing instant\nboard 0 reference\nboard 1 test\n");
    ASSERT_TRUE(program.waitForFinished(WaitMs));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QJsonObject row = StationRow("bench-1");
    EXPECT_EQ(row["state"].toString(), "stopped");
    EXPECT_EQ(row["last_verdict"].toString(), "PASS");
    EXPECT_EQ(row["last_outcome"].toString(), "pass");
    EXPECT_EQ(row["last_run_id"].toInt(), 5);
    EXPECT_EQ(row["runs_today"].toInt(), 1);
    EXPECT_EQ(row["waiting_records"].toInt(), 0);
}

// Stopped in a lock-up wait: its last run said nothing of the board, and the row says so.
TEST_F(LiveStation, AStationStoppedMidRunShowsItsRunAborted)
{
    QProcess program;
    StartStation(program, "timing instant\nboard 0 reference\nboard 1 test\nlockup 0 DIO_StreamFrame\n");
    ASSERT_TRUE(WaitForState("bench-1", "lock-up wait"));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(WaitMs));
    const QJsonObject row = StationRow("bench-1");
    EXPECT_EQ(row["state"].toString(), "stopped");
    EXPECT_EQ(row["last_verdict"].toString(), "FAIL");
    EXPECT_EQ(row["last_outcome"].toString(), "aborted");
    const QString table = Command({"--stations"});
    EXPECT_TRUE(table.contains(QStringLiteral("%1 FAIL, aborted").arg(row["last_run_id"].toInt()))) << table.toStdString();
}

TEST_F(LiveStation, ANameLiveOnAnotherHostIsRefused)
{
    // line-a's row is fresh, written from pc-line-a.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("BRISCA_DB");
    environment.insert("BRISCA_STATION", "line-a");
    environment.insert("TOLVEX_SIM", "no-boards");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRISCA_PROGRAM), {"--run", "--wait", "0", "--db", address_.FilePath});
    ASSERT_TRUE(program.waitForFinished(WaitMs));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.readAllStandardError(),
              "brisca: station name 'line-a' is in use by a live station on host pc-line-a: give this one another name\n");
}

TEST(LiveStateWriter, DropsWritesToAStoreThatFailsAndNeverBlocks)
{
    QTemporaryDir dir;
    // A folder where the store's file should be: every write fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath("store.sqlite"));
    auto writer = std::make_unique<records::TLiveStateWriter>(records::TDatabaseAddress::Parse(dir.filePath("store.sqlite")));
    records::TStationState state;
    state.Name = "bench";
    writer->Publish(state);
    QElapsedTimer waited;
    waited.start();
    while (writer->Dropped() == 0 && waited.elapsed() < WaitMs)
        QThread::msleep(10);
    EXPECT_GE(writer->Dropped(), 1);
    EXPECT_EQ(writer->Written(), 0);
}

}  // namespace
