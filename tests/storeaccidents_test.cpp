// The accidents of a real line: a store deleted, replaced or foreign, a raw-data path that names
// it, a read that must not write, a waiting record that can never be stored, an upgrade that
// fails, records waiting for an address nobody uses, a kill right after a run is announced.
#include "databaseaddress.h"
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
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using records::TDatabaseAddress;
using records::TRecorder;
using records::TResultsStore;
using records::TRunRecord;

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
TEST(StoreAccidents, AWaitingRecordThatCanNeverBeStoredIsSetAsideAndTheRestMovedIn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    const TDatabaseAddress address = TDatabaseAddress::Parse(path);
    TRunRecord good = Record("2026-12-18T07:00:00.000Z");
    good.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TRunRecord escaped = Record("2026-12-18T07:10:00.000Z");
    // The serial begins with a terminal sequence that clears the screen. The hex escape ends at
    // the bracket, since that is no hex digit.
    escaped.Serial = "\x1b[2J4711";
    TRunRecord badUuid = Record("2026-12-18T07:20:00.000Z");
    badUuid.Uuid = "k-0";
    TRunRecord later = Record("2026-12-18T07:30:00.000Z");
    later.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QFile file(path + ".unsaved.jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The three bad records stand between two good ones, so the last one only arrives if a
        // rejected record does not stop those behind it.
        file.write(Line(good, address.Destination()) + Line(Record("2026-12-18T07:05:00.000Z"), address.Destination(), "host") +
                   Line(escaped, address.Destination()) + Line(badUuid, address.Destination()) +
                   Line(later, address.Destination()));
    }
    TRecorder recorder(address, dir.filePath("spare"));
    TRunRecord now = Record("2026-12-18T08:00:00.000Z");
    EXPECT_EQ(recorder.Record(now), "");
    EXPECT_FALSE(QFile::exists(recorder.FallbackPath()));
    // The good record, the later one and the new run make 3.
    EXPECT_EQ(RunCount(path), 3);
    // Trimming removes the final newline, which would otherwise leave an empty fourth item after
    // the split. The rejected lines keep the order they had in the waiting file.
    const QList<QByteArray> rejected = Contents(recorder.FallbackPath() + ".rejected").trimmed().split('\n');
    ASSERT_EQ(rejected.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(rejected[0]).object().value("rejected").toString(), "its host is missing");
    EXPECT_EQ(QJsonDocument::fromJson(rejected[1]).object().value("rejected").toString(),
              "its serial is not one a scanner could have read");
    EXPECT_EQ(QJsonDocument::fromJson(rejected[2]).object().value("rejected").toString(), "its uuid is no uuid");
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
TEST(StoreAccidents, ARecordsControlCharactersReachNoTerminal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    {
        TResultsStore store(TDatabaseAddress::Parse(path));
        ASSERT_TRUE(store.Open()) << store.Error().toStdString();
        TRunRecord run = Record("2026-12-18T07:00:00.000Z");
        // The newline and the tab are to stay as they are; the escape sequence and the carriage
        // return are to be written out.
        run.Log = "Overall: PASS\n\tkept\x1b[2J\r";
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "forger");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Changing the row directly goes round the station's own check of a serial, which would
        // refuse an escape character.
        ASSERT_TRUE(query.exec("UPDATE runs SET serial = 'B-1' || char(27) || '[31m', station = 'bench' || char(7)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("forger");
    Brisca brisca(dir);
    // The order matters: the checks after the loop read the output of the second command, which
    // shows the run with its station and log.
    for (const QStringList& arguments : {QStringList{"--history"}, QStringList{"--show", "1"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(brisca(arguments + QStringList{"--db", path}), 0) << brisca.Err.toStdString();
        EXPECT_FALSE(brisca.Out.contains(QChar(0x1b)) || brisca.Out.contains(QChar(7)) || brisca.Out.contains('\r'));
        // The doubled backslash stands for one printed backslash, so the escape character appears
        // as the four characters \x1b.
        EXPECT_TRUE(brisca.Out.contains("B-1\\x1b[31m")) << brisca.Out.toStdString();
    }
    EXPECT_TRUE(brisca.Out.contains("bench\\x07")) << brisca.Out.toStdString();
    // The stored log ends with a carriage return and no newline. It is printed as \x0d, and the
    // final newline is added by the program.
    EXPECT_TRUE(brisca.Out.endsWith("Overall: PASS\n\tkept\\x1b[2J\\x0d\n")) << brisca.Out.toStdString();
}

// A kill right after "Run recorded as N" (the nearest a test comes to a power cut) finds run N.
TEST(StoreAccidents, ARunAnnouncedAsRecordedIsThereAfterAKill)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("results.sqlite");
    Brisca brisca(dir);
    QProcess program;
    program.setProcessEnvironment(brisca.environment_);
    // Fifty runs keep the program busy well past the first announcement, so that the kill meets a
    // working process.
    program.start(QStringLiteral(BRISCA_PROGRAM), {"--run", "--repeat", "50", "--db", path});
    QByteArray out;
    // Output comes in pieces that can end inside a number. Waiting for the closing newline keeps a
    // run 12 from being read as run 1.
    while (!out.contains("Run recorded as ") || !out.endsWith('\n')) {
        ASSERT_TRUE(program.waitForReadyRead(ProgramTimeoutMs)) << out.toStdString();
        out += program.readAllStandardOutput();
    }
    // On Unix this sends SIGKILL, so the program gets no chance to flush or close its store.
    program.kill();
    ASSERT_TRUE(program.waitForFinished(ProgramTimeoutMs));
    // The announcement text is 16 characters long, and the number after it ends at the full stop.
    // Text that is no number gives 0, which the next check catches.
    const qint64 announced = out.mid(out.indexOf("Run recorded as ") + 16).split('.').front().toLongLong();
    ASSERT_GT(announced, 0);
    TResultsStore store(TDatabaseAddress::Parse(path), records::TStoreAccess::ReadOnly);
    TRunRecord run;
    EXPECT_TRUE(store.Run(announced, run)) << store.Error().toStdString();
}

}  // namespace
