// The accidents of a real line: a store deleted, replaced or foreign, a raw-data path that names
// it, a read that must not write, a waiting record that can never be stored, an upgrade that
// fails, records waiting for an address nobody uses, a kill right after a run is announced.
#include "databaseaddress.h"
#include "pgbackend.h"
#include "recorder.h"
#include "recordjson.h"
#include "resultsstore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using records::TDatabaseAddress;
using records::TRecorder;
using records::TResultsStore;
using records::TRunRecord;
using tests::TBackend;

// Each wait gets this limit for itself. When it runs out the wait returns false and the test fails
// instead of hanging the suite.
constexpr int ProgramTimeoutMs = 60000;

// Builds a passing run in which only the start time differs between calls. Uuid stays unset: tests
// that write a waiting file by hand set one themselves where the record has to be storable or
// recognised later.
TRunRecord Record(const char* started)
{
    TRunRecord run;
    // The text needs its milliseconds and the closing Z. The Z makes it a UTC time, so the result
    // does not depend on the time zone of the machine.
    run.Started = QDateTime::fromString(QString::fromLatin1(started), Qt::ISODateWithMs);
    run.Ended = run.Started.addSecs(16);
    run.Host = "station-7";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 1;
    run.RefPid = 0x800F;
    run.TestSlot = 1;
    run.TestPid = 0x800C;
    run.Passed = true;
    // The flag beside a section's name says that it failed, so false fits the passing verdict
    // above.
    run.Sections = {{"Basic Config", false}};
    run.Fifo = "match";
    run.Log = "Overall: PASS\n";
    return run;
}

// Counts over a read-only connection of its own, so the answer comes from what is stored at the
// path and not from anything a recorder under test still holds.
int RunCount(const QString& path)
{
    TResultsStore store(TDatabaseAddress::Parse(path), records::TStoreAccess::ReadOnly);
    // If counting fails this value is returned as it is, and it can equal none of the expected
    // counts.
    qint64 count = -1;
    EXPECT_TRUE(store.CountRuns({}, count)) << store.Error().toStdString();
    return int(count);
}

// Runs for another program's files: a plain SQLite database of its own.
void MakeForeignDatabase(const QString& path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("CREATE TABLE parts (number TEXT)"));
        db.close();
    }
    // The handle and the query died with the block above. Qt wants no QSqlDatabase or QSqlQuery
    // left on a connection when it is removed, and a removed name can be used again.
    QSqlDatabase::removeDatabase("foreign");
}

// Returns the whole file for byte-for-byte comparison. A file that is missing or cannot be opened
// gives the same empty array as an empty one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the built program as a child process in a prepared environment and keeps what it printed.
// The environment points into the temporary directory, so that directory has to be declared before
// this object and outlive it.
class Brisca {
public:
    // Writes the simulated station's scenario and prepares the environment once for all calls. The
    // file object closes at the end of the constructor, which flushes the scenario to disk before
    // a child can read it.
    explicit Brisca(const QTemporaryDir& dir)
    {
        QFile scenario(dir.filePath("scenario.txt"));
        scenario.open(QIODevice::WriteOnly);
        scenario.write("timing instant\nboard 0 reference\nboard 1 test\n");
        environment_ = QProcessEnvironment::systemEnvironment();
        // These would otherwise be inherited from the session that runs the tests, and the outcome
        // could then depend on the machine.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BRISCA_DB"})
            environment_.remove(name);
        environment_.insert("TOLVEX_SIM", scenario.fileName());
        // The user's data directory moves under the temporary one. It is a subdirectory, so what
        // lands there does not show in a listing of the files beside the store.
        environment_.insert("XDG_DATA_HOME", dir.filePath("data"));
    }
    // Blocks until the program ends and returns its exit status. Out and Err are overwritten by
    // each call, so they have to be checked before the next one.
    int operator()(const QStringList& arguments)
    {
        QProcess program;
        program.setProcessEnvironment(environment_);
        program.start(QStringLiteral(BRISCA_PROGRAM), arguments);
        EXPECT_TRUE(program.waitForFinished(ProgramTimeoutMs));
        Out = QString::fromUtf8(program.readAllStandardOutput());
        Err = QString::fromUtf8(program.readAllStandardError());
        return program.exitCode();
    }
    // Also read directly by the test that kills the program: it needs the same environment but a
    // process it can stop halfway.
    QProcessEnvironment environment_;
    QString Out;
    QString Err;
};

// Nothing the station writes may land on the files its results are kept in.
TEST(StoreAccidents, ARawDataPathThatNamesAKeptFileIsRefusedBeforeAnythingRuns)
{
    QTemporaryDir dir;
    const QString store = dir.filePath("f.sqlite");
    Brisca brisca(dir);
    // This run creates the store and puts one record in it. The count of 1 at the end then shows
    // that none of the refused runs was stored.
    ASSERT_EQ(brisca({"--run", "--db", store}), 0) << brisca.Err.toStdString();
    ASSERT_TRUE(QFile::link(store, dir.filePath("link.sqlite")));
    const QByteArray before = Contents(store);
    // Five ways to hit a kept file: the store itself, its write-ahead log, its file of waiting
    // records, a symbolic link to it, and a roundabout spelling of its path.
    for (const QString& raw : {store, store + "-wal", store + ".unsaved.jsonl", dir.filePath("link.sqlite"),
                               dir.filePath("./sub/../f.sqlite")}) {
        SCOPED_TRACE(raw.toStdString());
        // The roundabout path goes through sub, and the system can only follow "sub/.." if that
        // directory exists. Making it again on later passes does no harm.
        QDir().mkpath(dir.filePath("sub"));
        EXPECT_EQ(brisca({"--run", "--db", store, "--raw", raw}), 2);
        EXPECT_TRUE(brisca.Err.startsWith("brisca: --raw ")) << brisca.Err.toStdString();
        EXPECT_TRUE(brisca.Err.contains("where results are kept")) << brisca.Err.toStdString();
        // A single newline means the refusal is exactly one line.
        EXPECT_EQ(brisca.Err.count('\n'), 1);
        EXPECT_EQ(brisca.Out, "");
    }
    // The bytes cover the main file only. A run added in write-ahead mode could still sit in the
    // -wal file, which is why the runs are counted as well.
    EXPECT_EQ(Contents(store), before);
    EXPECT_EQ(RunCount(store), 1);
}

TEST(StoreAccidents, RawDataThatCannotBeWrittenWholeIsAnErrorWithItsOwnStatus)
{
    // On Linux this device accepts being opened but fails each write as if the disk were full,
    // which gives a write error without filling anything.
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    Brisca brisca(dir);
    // Status 3 sets this apart from the 2 of a refused path: here the program accepted the
    // arguments and failed while writing.
    EXPECT_EQ(brisca({"--run", "--db", dir.filePath("f.sqlite"), "--raw", "/dev/full"}), 3);
    EXPECT_TRUE(brisca.Err.contains("brisca: the raw data could not be written fully to /dev/full: "))
        << brisca.Err.toStdString();
}

// Queries open the store read-only: a file that is no station store is refused and left as it was.
TEST(StoreAccidents, ReadsRefuseWhatIsNoStationStoreAndChangeNothing)
{
    QTemporaryDir dir;
    Brisca brisca(dir);
    const QString foreign = dir.filePath("other.db");
    MakeForeignDatabase(foreign);
    const QString text = dir.filePath("notes.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 200 lines of 22 bytes make 4400 bytes, well over SQLite's 100-byte file header, so the
        // file is judged by its content and not by being too short.
        file.write(QByteArray("not a database at all\n").repeated(200));
    }
    const QString store = dir.filePath("f.sqlite");
    ASSERT_EQ(brisca({"--run", "--db", store}), 0) << brisca.Err.toStdString();
    // Taken after the run has ended and closed its store, so the -wal and -shm files are not in
    // this list. That is why they can be added to the expected names further down.
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
    const QByteArray storeBefore = Contents(store);
    const QByteArray foreignBefore = Contents(foreign);

    // The rows run in order on the same files. Says is compared only for rows with status 2; the
    // others leave it empty.
    struct TRow {
        QStringList Arguments;
        int Status;
        const char* Says;
    } rows[] = {
        {{"--history", "--db", foreign}, 2, "holds another program's tables"},
        {{"--yield", "--db", foreign}, 2, "holds another program's tables"},
        {{"--history", "--db", text}, 2, "is not a results database"},
        {{"--run", "--db", foreign}, 0, ""},  // the run goes on; its record waits
        {{"--history", "--db", store}, 0, ""},
        {{"--bits", "--db", store}, 0, ""},
        {{"--show", "1", "--db", store}, 0, ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Arguments.join(' ').toStdString());
        EXPECT_EQ(brisca(row.Arguments), row.Status) << brisca.Err.toStdString();
        if (row.Status == 2) {
            EXPECT_TRUE(brisca.Err.contains(row.Says)) << brisca.Err.toStdString();
            EXPECT_EQ(brisca.Err.count('\n'), 1);
        }
    }
    // Out still holds the output of the last row, which shows run 1. A row added at the end of the
    // table would change what is checked here.
    EXPECT_TRUE(brisca.Out.contains("Overall: PASS")) << brisca.Out.toStdString();
    EXPECT_EQ(Contents(foreign), foreignBefore);
    EXPECT_EQ(Contents(store), storeBefore);
    // The foreign database's refused run waits beside it. A read of a store in write-ahead mode
    // makes its -wal and -shm files (SQLite's own reader does too): with the store's own mode,
    // so that the station still writes them.
    QStringList expected = filesBefore;
    // The .lock file comes with the waiting record and stays after the run, so it belongs to the
    // expected names too.
    expected << "other.db.unsaved.jsonl" << "other.db.unsaved.jsonl.lock" << "f.sqlite-shm" << "f.sqlite-wal";
    // entryList sorts by name ignoring case. The names here are all lower case, so a plain sort
    // gives the same order.
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_EQ(QFileInfo(store + "-wal").permissions(), QFileInfo(store).permissions());
}

TEST(StoreAccidents, AStoreIsMadeWithTheModeTheUmaskGives)
{
    QTemporaryDir dir;
    // The mask applies to the whole process, so the old one is kept and put back below. 002 takes
    // away only the write bit for others: 0666 becomes 0664.
    const mode_t previous = ::umask(002);
    {
        TResultsStore store(TDatabaseAddress::Parse(dir.filePath("shared.sqlite")));
        TRunRecord run = Record("2026-12-18T08:00:00.000Z");
        EXPECT_TRUE(store.Save(run)) << store.Error().toStdString();
        // The modes are read while the store is still open, because SQLite normally deletes the
        // -wal file when the last connection closes.
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("shared.sqlite")).constData(), &status), 0);
        // The mask 0777 drops the file type bits that st_mode also carries.
        EXPECT_EQ(status.st_mode & 0777, 0664u);
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("shared.sqlite-wal")).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0664u);
    }
    ::umask(previous);
}

// Users of the line, as numbers without accounts: setpriv runs the station as each.
constexpr uid_t StationUser = 61001;
constexpr uid_t EngineerUser = 61002;
constexpr uid_t OutsiderUser = 61003;
constexpr gid_t LineGroup = 61000;
constexpr gid_t OutsiderGroup = 61003;
constexpr mode_t SharedFolderMode = 02775;
constexpr mode_t HomeMode = 0700;
constexpr mode_t TraversableMode = 0755;

// One SQLite store shared as the line guide says: a group, a folder of that group with the
// set-group-id bit, a umask that lets the group write. An engineer's query by another user of the
// group never stops the station from writing; a user outside the group is told why in one line.
TEST(StoreAccidents, AStoreSharedAsTheLineGuideSaysTakesAQueryByAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the station as other users";
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), TraversableMode), 0);
    Brisca brisca(dir);
    const QString line = dir.filePath("line");
    ASSERT_TRUE(QDir().mkpath(line));
    ASSERT_EQ(::chown(QFile::encodeName(line).constData(), 0, LineGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(line).constData(), SharedFolderMode), 0);
    const QString path = line + "/results.sqlite";

    auto as = [&](uid_t user, gid_t group, const QStringList& arguments) {
        const QString home = dir.filePath(QStringLiteral("home-%1").arg(user));
        QDir().mkpath(home);
        EXPECT_EQ(::chown(QFile::encodeName(home).constData(), user, group), 0);
        ::chmod(QFile::encodeName(home).constData(), HomeMode);
        QProcessEnvironment environment = brisca.environment_;
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_RUNTIME_DIR", home);
        environment.insert("BRISCA_STATION_LOCK", home + "/station.lock");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(setpriv, QStringList{QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(group),
                                           QStringLiteral("--groups=%1").arg(group), "--", "sh", "-c",
                                           "umask 002 && exec \"$0\" \"$@\"", QStringLiteral(BRISCA_PROGRAM)} +
                                   arguments);
        EXPECT_TRUE(program.waitForFinished(ProgramTimeoutMs));
        brisca.Out = QString::fromUtf8(program.readAllStandardOutput());
        brisca.Err = QString::fromUtf8(program.readAllStandardError());
        return program.exitCode();
    };
    EXPECT_EQ(as(StationUser, LineGroup, {"--run", "--db", path}), 0) << brisca.Err.toStdString();
    EXPECT_TRUE(brisca.Out.contains("Run recorded as 1.")) << brisca.Out.toStdString() << brisca.Err.toStdString();
    EXPECT_EQ(as(EngineerUser, LineGroup, {"--history", "--db", path}), 0) << brisca.Err.toStdString();
    EXPECT_TRUE(brisca.Out.contains("PASS")) << brisca.Out.toStdString();
    EXPECT_EQ(as(StationUser, LineGroup, {"--run", "--db", path}), 0) << brisca.Err.toStdString();
    EXPECT_TRUE(brisca.Out.contains("Run recorded as 2.")) << brisca.Out.toStdString() << brisca.Err.toStdString();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat status {};
        if (::stat(QFile::encodeName(path + suffix).constData(), &status) != 0)
            continue;
        SCOPED_TRACE(suffix);
        EXPECT_EQ(status.st_gid, LineGroup);
        EXPECT_EQ(status.st_mode & 0070, 0060u);
    }

    as(OutsiderUser, OutsiderGroup, {"--run", "--db", path});
    // The line of the run's record says why; the run's summary line after it counts what waits.
    const QStringList said = brisca.Err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said[0].startsWith("brisca: Result not saved: cannot read " + path + ": ")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("this user cannot write " + path)) << said[0].toStdString();
    EXPECT_EQ(said.filter("cannot write").size(), 1) << brisca.Err.toStdString();
    EXPECT_EQ(RunCount(path), 2);
}

// The path is checked before each write: a replaced store is opened afresh, a deleted one is not
// written behind the line's back.
TEST(StoreAccidents, AStoreReplacedOrDeletedUnderARunningStationIsNeverWrittenBlind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    TRecorder recorder(TDatabaseAddress::Parse(path), dir.filePath("spare"));
    TRunRecord first = Record("2026-12-18T08:00:00.000Z");
    // An empty note means the record is in the store. From here on the recorder keeps that store
    // open.
    ASSERT_EQ(recorder.Record(first), "");

    // Replaced: another store moved over the path.
    const QString other = dir.filePath("other.sqlite");
    {
        TResultsStore replacement(TDatabaseAddress::Parse(other));
        // Opening alone is enough to create a valid station store with no runs in it.
        ASSERT_TRUE(replacement.Open()) << replacement.Error().toStdString();
    }
    // After the rename the recorder's open handle still belongs to the old file, which no longer
    // has a name. Writing through it would succeed and the run would be lost.
    ASSERT_TRUE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    // The log and its index belong to the old file. Left here, they would be taken for those of
    // the new store.
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    TRunRecord second = Record("2026-12-18T09:00:00.000Z");
    EXPECT_EQ(recorder.Record(second), "");
    // Only the second run counts: the first went away with the replaced file. A blind write would
    // have given 0.
    EXPECT_EQ(RunCount(path), 1);

    // Deleted: the record waits, and the line says why.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    TRunRecord third = Record("2026-12-18T10:00:00.000Z");
    const QString note = recorder.Record(third);
    EXPECT_TRUE(note.startsWith("Result not saved: " + path + " was deleted or moved while the station had it open"))
        << note.toStdString();
    EXPECT_TRUE(QFile::exists(recorder.FallbackPath()));
    // SQLite creates a missing file when it opens one for writing, so the absence of the path
    // shows that the recorder did not quietly start an empty store.
    EXPECT_FALSE(QFile::exists(path));
}

// The notices of a move-in that the station gives while a test runs.
class TWarnings {
public:
    TWarnings() { previous_ = qInstallMessageHandler(&TWarnings::Keep); }
    ~TWarnings() { qInstallMessageHandler(previous_); }
    QStringList Take() { return std::exchange(kept_, {}); }

private:
    static void Keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg && text.startsWith("Waiting results in "))
            kept_ << text;
    }
    static inline QStringList kept_;
    QtMessageHandler previous_ = nullptr;
};

class StoreAccidentsOnBoth : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        backend_ = std::make_unique<TBackend>(GetParam());
        if (!backend_->SkipReason().isEmpty())
            GTEST_SKIP() << "PostgreSQL: " << backend_->SkipReason().toStdString();
    }
    bool Postgres() const { return GetParam(); }
    TBackend& Backend() { return *backend_; }

private:
    std::unique_ptr<TBackend> backend_;
};

std::string BackendName(const testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; }

// Makes one line of a waiting file: the record as JSON plus the address it waits for. Naming a
// field in drop removes it, which gives a record that cannot be stored.
QByteArray Line(const TRunRecord& record, const QString& destination, const char* drop = nullptr)
{
    QJsonObject object = records::RecordToJson(record, true);
    object.insert("destination", destination);
    if (drop)
        object.remove(QLatin1String(drop));
    // The compact form contains no line breaks, so each record stays on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A waiting record that can never be stored is set aside with its reason; the ones after it go in.
TEST_P(StoreAccidentsOnBoth, AWaitingRecordThatCanNeverBeStoredIsSetAsideAndTheRestMovedIn)
{
    const TDatabaseAddress address = Backend().Parsed();
    TRunRecord good = Record("2026-12-18T07:00:00.000Z");
    good.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TRunRecord escaped = Record("2026-12-18T07:10:00.000Z");
    escaped.Serial = "\x1b[2J4711";
    TRunRecord badUuid = Record("2026-12-18T07:20:00.000Z");
    badUuid.Uuid = "k-0";
    TRunRecord later = Record("2026-12-18T07:30:00.000Z");
    later.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TRecorder recorder(address, Backend().Dir().filePath("spare"));
    QDir().mkpath(Backend().Dir().filePath("spare"));
    {
        QFile file(recorder.FallbackPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Line(good, address.Destination()) + Line(Record("2026-12-18T07:05:00.000Z"), address.Destination(), "host") +
                   Line(escaped, address.Destination()) + Line(badUuid, address.Destination()) +
                   Line(later, address.Destination()));
    }
    TRunRecord now = Record("2026-12-18T08:00:00.000Z");
    EXPECT_EQ(recorder.Record(now), "");
    EXPECT_FALSE(QFile::exists(recorder.FallbackPath()));
    EXPECT_EQ(RunCount(Backend().Address()), 3);
    const QList<QByteArray> rejected = Contents(recorder.FallbackPath() + ".rejected").trimmed().split('\n');
    ASSERT_EQ(rejected.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(rejected[0]).object().value("rejected").toString(), "its host is missing");
    EXPECT_EQ(QJsonDocument::fromJson(rejected[1]).object().value("rejected").toString(),
              "its serial is not one a scanner could have read");
    EXPECT_EQ(QJsonDocument::fromJson(rejected[2]).object().value("rejected").toString(), "its uuid is no uuid");
}

// A waiting record that a working store refuses for good (a board recalled by a rule of the
// line's own) is set aside with the store's reason, and the ones after it go in, once each. A
// store that cannot take anything, down or refusing every run, keeps them all waiting.
TEST_P(StoreAccidentsOnBoth, ARecordTheStoreRefusesForGoodNoLongerHoldsBackTheOnesAfterIt)
{
    const TDatabaseAddress address = Backend().Parsed();
    {
        TResultsStore store(address);
        ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    }
    Backend().Exec(Postgres() ? "ALTER TABLE runs ADD CONSTRAINT not_recalled CHECK (serial IS DISTINCT FROM 'B-RECALLED')"
                              : "CREATE TRIGGER not_recalled BEFORE INSERT ON runs WHEN NEW.serial = 'B-RECALLED' "
                                "BEGIN SELECT RAISE(ABORT, 'board B-RECALLED is recalled'); END");
    TRecorder recorder(address, Backend().Dir().filePath("spare"));
    QDir().mkpath(Backend().Dir().filePath("spare"));
    {
        QFile file(recorder.FallbackPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const char* serial : {"B-1", "B-RECALLED", "B-2"}) {
            TRunRecord run = Record("2026-12-18T07:00:00.000Z");
            run.Serial = serial;
            run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            file.write(Line(run, address.Destination()));
        }
    }
    const QString rejectedPath = recorder.FallbackPath() + ".rejected";
    TWarnings warnings;

    // Down, then refusing every run: nothing is set aside, everything waits.
    struct TFault {
        const char* Name;
        QString Begin;
        QString End;
    };
    const QString name = Backend().Name();
    const QList<TFault> faults =
        Postgres() ? QList<TFault>{{"down", "ALTER DATABASE " + name + " ALLOW_CONNECTIONS false",
                                    "ALTER DATABASE " + name + " ALLOW_CONNECTIONS true"},
                                   {"refusing every run", "ALTER TABLE runs ADD CONSTRAINT closed CHECK (false) NOT VALID",
                                    "ALTER TABLE runs DROP CONSTRAINT closed"}}
                   : QList<TFault>{{"locked by another station", "", ""},
                                   {"refusing every run",
                                    "CREATE TRIGGER closed BEFORE INSERT ON runs BEGIN SELECT RAISE(ABORT, 'closed'); END",
                                    "DROP TRIGGER closed"}};
    int waiting = 3;
    for (const TFault& fault : faults) {
        SCOPED_TRACE(fault.Name);
        const bool down = QByteArray(fault.Name) == "down";
        if (down) {
            tests::ClusterAdmin(fault.Begin);
            tests::ClusterAdmin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
        } else if (!fault.Begin.isEmpty()) {
            Backend().Exec(fault.Begin);
        }
        {
            // Another station holds the write lock for longer than this one waits.
            QSqlDatabase lock = QSqlDatabase::addDatabase("QSQLITE", "locker");
            if (fault.Begin.isEmpty()) {
                lock.setDatabaseName(address.FilePath);
                ASSERT_TRUE(lock.open());
                ASSERT_TRUE(QSqlQuery(lock).exec("BEGIN IMMEDIATE"));
                recorder.Store().SetBusyTimeoutMs(1);
            }
            TRunRecord now = Record("2026-12-18T08:00:00.000Z");
            now.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            EXPECT_TRUE(recorder.Record(now).startsWith("Result not saved: "));
            EXPECT_EQ(recorder.Backlog().Waiting, ++waiting);
            EXPECT_FALSE(QFile::exists(rejectedPath));
            lock.close();
        }
        QSqlDatabase::removeDatabase("locker");
        recorder.Store().SetBusyTimeoutMs(TResultsStore::DefaultBusyTimeoutMs);
        if (down)
            tests::ClusterAdmin(fault.End);
        else if (!fault.End.isEmpty())
            Backend().Exec(fault.End);
    }
    EXPECT_EQ(warnings.Take().join('\n').toStdString(), "");

    // Working again: the refused one is set aside, said once, and the rest go in.
    for (const char* started : {"2026-12-18T09:00:00.000Z", "2026-12-18T10:00:00.000Z"}) {
        TRunRecord next = Record(started);
        EXPECT_EQ(recorder.Record(next), "");
    }
    EXPECT_FALSE(QFile::exists(recorder.FallbackPath()));
    EXPECT_EQ(recorder.Backlog().Waiting, 0);
    EXPECT_EQ(RunCount(Backend().Address()), 6);
    EXPECT_EQ(Backend().Scalar("SELECT COUNT(DISTINCT run_uuid) FROM runs"), "6");
    EXPECT_EQ(Backend().Scalar("SELECT COUNT(*) FROM runs WHERE serial = 'B-RECALLED'"), "0");
    const QList<QByteArray> rejected = Contents(rejectedPath).trimmed().split('\n');
    ASSERT_EQ(rejected.size(), 1);
    const QJsonObject setAside = QJsonDocument::fromJson(rejected[0]).object();
    EXPECT_EQ(setAside.value("serial").toString(), "B-RECALLED");
    const QString why = setAside.value("rejected").toString();
    EXPECT_TRUE(why.startsWith("the store refused it: cannot write to " + address.Display() + ": ")) << why.toStdString();
    EXPECT_TRUE(why.contains(Postgres() ? "not_recalled" : "board B-RECALLED is recalled")) << why.toStdString();
    const QStringList said = warnings.Take();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains("1 line(s) that can never be stored set aside in " + rejectedPath)) << said[0].toStdString();

    // A person's move-in sets it aside the same way, and the rest goes in.
    const QString carried = Backend().Dir().filePath("carried.jsonl");
    {
        QFile file(carried);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const char* serial : {"B-RECALLED", "B-3"}) {
            TRunRecord run = Record("2026-12-18T11:00:00.000Z");
            run.Serial = serial;
            run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            file.write(Line(run, "elsewhere.sqlite"));
        }
    }
    Brisca brisca(Backend().Dir());
    EXPECT_EQ(brisca({"--move-in", carried, "--db", Backend().Address()}), 0) << brisca.Err.toStdString();
    EXPECT_TRUE(brisca.Out.startsWith("Moved 1 waiting record(s) from " + carried + " into ")) << brisca.Out.toStdString();
    EXPECT_TRUE(brisca.Out.contains("1 line(s) that can never be stored set aside in " + carried + ".rejected"))
        << brisca.Out.toStdString();
    // Counted on a plain connection: a store's server watch is a thread, and ThreadSanitizer
    // refuses a thread started after this process spawned one.
    EXPECT_EQ(Backend().Scalar("SELECT COUNT(*) FROM runs"), "7");
}

// An upgrade that failed is not tried again at every run: the run goes straight aside.
TEST(StoreAccidents, AFailedUpgradeWaitsBeforeItIsTriedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    {
        TResultsStore old(TDatabaseAddress::Parse(path));
        // Opening with a version one below the compact schema leaves a store as an older program
        // would have made it. It closes at the end of the block, before other connections touch
        // the file.
        ASSERT_TRUE(old.Open(records::CompactSchemaVersion - 1)) << old.Error().toStdString();
    }
    // Runs one statement over a connection that exists only for this call, so no handle or lock of
    // it is left when the recorder opens the store.
    auto exec = [&](const char* sql) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "side");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase("side");
    };
    // A view of someone's own on a column the upgrade moves makes it fail.
    exec("CREATE VIEW run_texts AS SELECT id, log FROM runs");
    TRecorder recorder(TDatabaseAddress::Parse(path), dir.filePath("spare"));
    TRunRecord first = Record("2026-12-18T08:00:00.000Z");
    EXPECT_TRUE(recorder.Record(first).startsWith("Result not saved: cannot upgrade the results database"));
    // With the view gone the upgrade would succeed. The next run can therefore be held back only
    // by the waiting time.
    exec("DROP VIEW run_texts");
    TRunRecord second = Record("2026-12-18T09:00:00.000Z");
    const QString note = recorder.Record(second);
    EXPECT_TRUE(note.contains("the upgrade is tried again a minute after it failed")) << note.toStdString();

    // With no waiting time the third run may try at once. It upgrades the store, is saved, and
    // brings the two waiting runs in, which gives 3.
    recorder.Store().SetUpgradeRetry(std::chrono::milliseconds::zero());
    TRunRecord third = Record("2026-12-18T10:00:00.000Z");
    EXPECT_EQ(recorder.Record(third), "");
    EXPECT_EQ(RunCount(path), 3);
}

// Records waiting for an address spelt another way are found, and a person moves them in once.
TEST(StoreAccidents, StrandedRecordsAreListedAndMovedInByAPersonOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    const QString spareFile = dir.filePath("spare/unsaved-results.jsonl");
    // Opening a file for writing does not create its directory.
    QDir().mkpath(dir.filePath("spare"));
    const QString elsewhere = "postgresql://brisca@127.0.0.1:5432/results";
    {
        QFile file(spareFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const char* started : {"2026-12-18T07:00:00.000Z", "2026-12-18T07:10:00.000Z"}) {
            TRunRecord run = Record(started);
            // The uuid is what makes a record recognisable: moving the same one in again must not
            // add a second run.
            run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            file.write(Line(run, elsewhere));
        }
    }
    TRecorder recorder(TDatabaseAddress::Parse(path), dir.filePath("spare"));
    TRunRecord now = Record("2026-12-18T08:00:00.000Z");
    EXPECT_EQ(recorder.Record(now), "");
    // Saving a run did not touch these two records, because their destination is another address.
    // They are only reported, with file, destination and number.
    EXPECT_EQ(recorder.StrandedRecords(), (QList<TRecorder::TStranded>{{spareFile, elsewhere, 2}}));

    // Moving the records in removes the file, so a copy is kept to offer the same records a second
    // time.
    ASSERT_TRUE(QFile::copy(spareFile, dir.filePath("copy.jsonl")));
    Brisca brisca(dir);
    EXPECT_EQ(brisca({"--move-in", spareFile, "--db", path}), 0) << brisca.Err.toStdString();
    EXPECT_EQ(brisca.Out, "Moved 2 waiting record(s) from " + spareFile + " into " + path + ".\n");
    EXPECT_FALSE(QFile::exists(spareFile));
    EXPECT_EQ(brisca({"--move-in", dir.filePath("copy.jsonl"), "--db", path}), 0) << brisca.Err.toStdString();
    // Two moved records and the run saved before them. The copy held the same uuids and added
    // nothing, though the program still ended with status 0.
    EXPECT_EQ(RunCount(path), 3);
    EXPECT_TRUE(recorder.StrandedRecords().isEmpty());
    EXPECT_EQ(brisca({"--move-in", spareFile}), 2);
    EXPECT_EQ(brisca.Err, "brisca: --move-in needs --db ADDRESS, the store to move the records into\n");
}

// Text that reached the store by another way (another program writing the line's server, a store
// of an older program) reaches a terminal with its control characters written out.
TEST_P(StoreAccidentsOnBoth, ARecordsControlCharactersReachNoTerminal)
{
    {
        TResultsStore store(Backend().Parsed());
        ASSERT_TRUE(store.Open()) << store.Error().toStdString();
        TRunRecord run = Record("2026-12-18T07:00:00.000Z");
        run.Log = "Overall: PASS\n\tkept\x1b[2J\r";
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    const char* character = Postgres() ? "chr" : "char";
    Backend().Exec(QStringLiteral("UPDATE runs SET serial = 'B-1' || %1(27) || '[31m', station = 'bench' || %1(7)")
                       .arg(character));
    Brisca brisca(Backend().Dir());
    for (const QStringList& arguments : {QStringList{"--history"}, QStringList{"--show", "1"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(brisca(arguments + QStringList{"--db", Backend().Address()}), 0) << brisca.Err.toStdString();
        EXPECT_FALSE(brisca.Out.contains(QChar(0x1b)) || brisca.Out.contains(QChar(7)) || brisca.Out.contains('\r'));
        EXPECT_TRUE(brisca.Out.contains("B-1\\x1b[31m")) << brisca.Out.toStdString();
    }
    EXPECT_TRUE(brisca.Out.contains("bench\\x07")) << brisca.Out.toStdString();
    EXPECT_TRUE(brisca.Out.endsWith("Overall: PASS\n\tkept\\x1b[2J\\x0d\n")) << brisca.Out.toStdString();
}

// A read of a server's database that holds no station store, empty or another program's, is
// refused in one line and creates nothing there.
TEST(StoreAccidents, ReadsOfAServersDatabaseThatIsNoStationStoreCreateNothing)
{
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another program's" : "empty");
        TBackend backend(true);
        if (!backend.SkipReason().isEmpty())
            GTEST_SKIP() << "PostgreSQL: " << backend.SkipReason().toStdString();
        if (foreign)
            backend.Exec("CREATE TABLE parts (number TEXT)");
        Brisca brisca(backend.Dir());
        for (const char* mode : {"--history", "--yield", "--bits", "--warnings"}) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(brisca({mode, "--db", backend.Address()}), 2) << brisca.Err.toStdString();
            EXPECT_EQ(brisca.Err.count('\n'), 1) << brisca.Err.toStdString();
            EXPECT_TRUE(brisca.Err.contains(foreign ? "holds another program's tables" : "holds no results yet"))
                << brisca.Err.toStdString();
        }
        EXPECT_EQ(backend.Scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'public'"),
                  foreign ? "1" : "0");
    }
}

// The moment "Run recorded as N" is printed, the station is frozen and the store's files are
// copied as they stand, without the -shm index that a power cut also takes: the copy holds run N,
// and so does the store after the station is killed there.
TEST(StoreAccidents, ARunAnnouncedAsRecordedIsInTheFilesAsTheyStandAtThatMoment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    const QString copy = dir.filePath("cut/results.sqlite");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("cut")));
    Brisca brisca(dir);
    QProcess program;
    program.setProcessEnvironment(brisca.environment_);
    program.start(QStringLiteral(BRISCA_PROGRAM), {"--run", "--repeat", "50", "--db", path});
    QByteArray out;
    while (!out.contains("Run recorded as ") || !out.endsWith('\n')) {
        ASSERT_TRUE(program.waitForReadyRead(ProgramTimeoutMs)) << out.toStdString();
        out += program.readAllStandardOutput();
    }
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGSTOP), 0);
    for (const char* suffix : {"", "-wal"})
        EXPECT_TRUE(QFile::copy(path + suffix, copy + suffix)) << suffix;
    program.kill();
    ASSERT_TRUE(program.waitForFinished(ProgramTimeoutMs));
    const qint64 announced = out.mid(out.indexOf("Run recorded as ") + 16).split('.').front().toLongLong();
    ASSERT_GT(announced, 0);
    for (const QString& each : {copy, path}) {
        SCOPED_TRACE(each.toStdString());
        // As the next station to start opens it.
        TResultsStore store(TDatabaseAddress::Parse(each));
        TRunRecord run;
        EXPECT_TRUE(store.Run(announced, run)) << store.Error().toStdString();
    }
}

// What the copy cannot show: that the kernel wrote the record to the disk before it was announced.
// Traced system calls show it: the last write of a record's file before the announcement is
// followed by its fsync, for a run recorded and for a run kept in the fallback file.
TEST(StoreAccidents, ARecordIsSyncedToTheDiskBeforeItIsAnnounced)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    // A container may forbid tracing.
    QProcess probe;
    probe.start(strace, {"-o", "/dev/null", "true"});
    if (!probe.waitForFinished(ProgramTimeoutMs) || probe.exitCode() != 0)
        GTEST_SKIP() << "strace cannot trace here: " << probe.readAllStandardError().trimmed().toStdString();
    QTemporaryDir dir;
    Brisca brisca(dir);
    const QString foreign = dir.filePath("other.db");
    MakeForeignDatabase(foreign);
    struct TRow {
        const char* Name;
        QString Store;
        QString Synced;  // the file the record is in
        const char* Announcement;
    } rows[] = {
        {"recorded", dir.filePath("results.sqlite"), dir.filePath("results.sqlite-wal"), "Run recorded as 1."},
        {"kept aside", foreign, foreign + ".unsaved.jsonl", "Kept in " },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const QString trace = dir.filePath(QString::fromLatin1(row.Name) + ".trace");
        QProcess program;
        QProcessEnvironment environment = brisca.environment_;
        // LeakSanitizer cannot work under a tracer; every other test looks for leaks.
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", (sanitizer.isEmpty() ? "" : sanitizer + ":") + "detect_leaks=0");
        program.setProcessEnvironment(environment);
        program.start(strace, {"-f", "-y", "-s", "400", "-e", "trace=write,pwrite64,fsync,fdatasync", "-o", trace,
                               QStringLiteral(BRISCA_PROGRAM), "--run", "--db", row.Store});
        ASSERT_TRUE(program.waitForFinished(ProgramTimeoutMs));
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        // As the kernel names it: the file itself may be gone by now.
        const QString file = "<" + QFileInfo(row.Synced).absoluteDir().canonicalPath() + "/" + QFileInfo(row.Synced).fileName() + ">";
        int lastWrite = -1;
        int syncedAfter = -1;
        int announced = -1;
        const QList<QByteArray> lines = Contents(trace).split('\n');
        for (int i = 0; i < lines.size() && announced < 0; ++i) {
            const QString line = QString::fromUtf8(lines[i]);
            if (line.contains(row.Announcement) && !line.contains(file))
                announced = i;
            else if (line.contains(file) && (line.contains(" write(") || line.contains(" pwrite64(")))
                lastWrite = i;
            else if (line.contains(file) && (line.contains(" fsync(") || line.contains(" fdatasync(")))
                syncedAfter = i;
        }
        ASSERT_GE(announced, 0) << Contents(trace).toStdString();
        ASSERT_GE(lastWrite, 0) << Contents(trace).toStdString();
        EXPECT_GT(syncedAfter, lastWrite) << Contents(trace).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreAccidentsOnBoth, testing::Values(false, true), BackendName);

}  // namespace
