// How the station reaches its PostgreSQL server: every libpq parameter of the address is passed
// on or refused, and the password stays in libpq's own files.
#include "connectoptions.h"
#include "databaseaddress.h"
#include "passingrun.h"
#include "pgbackend.h"
#include "resultsstore.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using records::TDatabaseAddress;
using records::TResultsStore;
using records::TRunRecord;
using tests::PostgresCluster;
using tests::TBackend;
using tests::TPostgres;

const char* const NoSsl = "server does not support SSL, but SSL was required";

TRunRecord ARun() { return tests::PassingRun("2026-12-18T08:00:00.000Z", "station-7"); }

TEST(DatabaseAddress, PassesLibpqParametersOnAndRefusesWhatItCannot)
{
    struct TRow {
        const char* text;
        bool valid;
        const char* display;  // or the start of the error
        const char* destination;
    } rows[] = {
        {"postgresql://line@db.example/brisca?sslmode=verify-full&sslrootcert=/etc/brisca/root.crt&application_name=line%207",
         true, "postgresql://line@db.example/brisca?sslmode=verify-full&sslrootcert=/etc/brisca/root.crt&application_name=line%207",
         "postgresql://line@db.example/brisca"},
        // A service file names the server, the user and the database.
        {"postgresql://?service=line", true, "postgresql://?service=line", "postgresql://?service=line"},
        {"postgresql:///brisca?service=line&connect_timeout=20", true, "postgresql:///brisca?service=line&connect_timeout=20",
         "postgresql:///brisca?service=line"},
        {"postgresql://line@db.example/brisca?ssl=true", true, "postgresql://line@db.example/brisca?sslmode=require",
         "postgresql://line@db.example/brisca"},
        {"postgresql://line@db.example/brisca?sslkey=/k.pem&sslpassword=k3y", true,
         "postgresql://line@db.example/brisca?sslkey=/k.pem&sslpassword=***", "postgresql://line@db.example/brisca"},
        {"postgresql:///brisca?user=line&password=pw&host=db.example&port=5433", true,
         "postgresql://line:***@db.example:5433/brisca", "postgresql://line@db.example:5433/brisca"},
        {"postgresql://line@db.example/brisca?sslmod=require", false,
         "the PostgreSQL address's parameter 'sslmod' is not one libpq knows", ""},
        {"postgresql://line@db.example/brisca?sslmode", false,
         "the PostgreSQL address's parameter 'sslmode' has no value (sslmode=VALUE)", ""},
        {"postgresql://line@db.example/brisca?sslmode=require&sslmode=disable", false,
         "the PostgreSQL address gives 'sslmode' twice", ""},
        {"postgresql://line@db.example/brisca?ssl=false", false, "the PostgreSQL address's ssl can only be true", ""},
        {"postgresql://line@db.example/brisca?application_name=a%3Bb", false,
         "the PostgreSQL address's application_name holds ';', which Qt's PostgreSQL driver cannot pass on", ""},
        {"postgresql://line@db.example/brisca?client_encoding=LATIN1", false,
         "the PostgreSQL address's client_encoding can only be UTF8", ""},
        {"postgresql://line@db.example/brisca?connect_timeout=0", false,
         "the PostgreSQL address's connect_timeout takes a whole number of seconds from 1", ""},
        {"postgresql://line@db.example/brisca?connect_timeout=-1", false,
         "the PostgreSQL address's connect_timeout takes a whole number of seconds from 1", ""},
        {"postgresql://db.example/brisca?sslmode=require", false, "the PostgreSQL address names no user", ""},
        {"postgresql://line@db.example/?sslmode=require", false, "the PostgreSQL address names no database", ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.text);
        TDatabaseAddress address = TDatabaseAddress::Parse(QString::fromLatin1(row.text));
        ASSERT_EQ(address.Valid, row.valid) << address.Error.toStdString();
        if (!row.valid) {
            EXPECT_TRUE(address.Error.startsWith(row.display)) << address.Error.toStdString();
            continue;
        }
        EXPECT_EQ(address.Display(), row.display);
        EXPECT_EQ(address.Destination(), row.destination);
    }
    TDatabaseAddress withKey = TDatabaseAddress::Parse("postgresql://line@h/b?sslpassword=k3y");
    EXPECT_TRUE(withKey.Reveals("could not decrypt with k3y"));
    EXPECT_FALSE(withKey.Reveals("could not decrypt the key"));
}

TEST(ConnectOptions, TheAddressReplacesTheStationsBoundsAndAddsToItsServerOptions)
{
    const QString options = records::ConnectOptions(
        TDatabaseAddress::Parse("postgresql://line@h/b?connect_timeout=30&options=-c%20geqo%3Doff&sslrootcert=/it's"), 5);
    const QStringList parts = options.split(';');
    EXPECT_TRUE(parts.contains("connect_timeout='30'")) << options.toStdString();
    EXPECT_TRUE(parts.contains("options='-c statement_timeout=5000 -c geqo=off'")) << options.toStdString();
    EXPECT_TRUE(parts.contains("sslrootcert='/it\\'s'")) << options.toStdString();
    EXPECT_TRUE(parts.contains("keepalives_idle='5'")) << options.toStdString();
    EXPECT_EQ(options.count("connect_timeout="), 1);
}

class ReachingTheServer : public testing::Test {
protected:
    void SetUp() override
    {
        cluster_ = PostgresCluster();
        if (!cluster_.SkipReason.isEmpty())
            GTEST_SKIP() << "PostgreSQL: " << cluster_.SkipReason.toStdString();
        backend_ = std::make_unique<TBackend>(true);
    }

    // The test's database on the loopback interface, where the server speaks TCP without SSL.
    QString OverTcp(const QString& user, const QString& query) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?%4").arg(user).arg(cluster_.Port).arg(backend_->Name(), query);
    }

    // Whom the server sees connected to the test's database, other than the test itself.
    QString ApplicationName()
    {
        return backend_->Scalar("SELECT string_agg(application_name, ',') FROM pg_stat_activity"
                                " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }

    TPostgres cluster_;
    std::unique_ptr<TBackend> backend_;
};

TEST_F(ReachingTheServer, TheAddressParametersReachLibpq)
{
    const QString user = "station:" + cluster_.Password;
    struct TRow {
        const char* name;
        QString address;
        bool saves;
        const char* seen;  // the application's name the server sees, or the start of the error
    } rows[] = {
        {"sslmode=require", OverTcp(user, "sslmode=require"), false, NoSsl},
        {"ssl=true", OverTcp(user, "ssl=true"), false, NoSsl},
        {"sslmode=disable", OverTcp(user, "sslmode=disable"), true, "brisca"},
        {"application_name", OverTcp(user, "application_name=line-7&sslmode=prefer"), true, "line-7"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TDatabaseAddress address = TDatabaseAddress::Parse(row.address);
        ASSERT_TRUE(address.Valid) << address.Error.toStdString();
        {
            TResultsStore store(address);
            TRunRecord run = ARun();
            ASSERT_EQ(store.Save(run), row.saves) << store.Error().toStdString();
            if (row.saves)
                EXPECT_EQ(ApplicationName(), row.seen);
            else
                EXPECT_TRUE(store.Error().contains(row.seen)) << store.Error().toStdString();
            EXPECT_FALSE(store.Error().contains(cluster_.Password));
        }
    }

    // psql refuses the same address for the same reason.
    QProcess psql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PGPASSWORD", cluster_.Password);
    psql.setProcessEnvironment(environment);
    psql.start(cluster_.Bin + "/psql", {OverTcp("station", "sslmode=require"), "-Atc", "SELECT 1"});
    ASSERT_TRUE(psql.waitForFinished());
    EXPECT_NE(psql.exitCode(), 0);
    EXPECT_TRUE(psql.readAllStandardError().contains(NoSsl));
}

// The password in libpq's password file (PGPASSFILE, or passfile= in the address), the server in
// its service file (PGSERVICEFILE): no secret in the address, on the command line or in the
// process list.
TEST_F(ReachingTheServer, PasswordAndServiceFilesKeepThePasswordOutOfTheAddress)
{
    QTemporaryDir dir;
    const QString passwords = dir.filePath("pgpass");
    const QString services = dir.filePath("pg_service.conf");
    {
        QFile file(passwords);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("*:*:*:station:" + cluster_.Password + "\n").toUtf8());
        QFile serviceFile(services);
        ASSERT_TRUE(serviceFile.open(QIODevice::WriteOnly));
        serviceFile.write(QStringLiteral("[brisca-line]\nhost=%1\nport=%2\ndbname=%3\nuser=station\n")
                              .arg(cluster_.Dir)
                              .arg(cluster_.Port)
                              .arg(backend_->Name())
                              .toUtf8());
    }
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions othersRead = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
    struct TRow {
        const char* name;
        QString address;
        const char* passwordFile;  // PGPASSFILE, or nullptr
        QFile::Permissions permissions;
        const char* error;  // "" when the run is saved
    } rows[] = {
        {"PGPASSFILE", OverTcp("station", "sslmode=disable"), "pgpass", ownerOnly, ""},
        {"passfile in the address", OverTcp("station", "passfile=" + passwords), nullptr, ownerOnly, ""},
        {"service file", "postgresql://?service=brisca-line", "pgpass", ownerOnly, ""},
        // libpq ignores a password file that others can read.
        {"a password file others can read", OverTcp("station", "sslmode=disable"), "pgpass", othersRead,
         "no password supplied"},
        {"no password file", OverTcp("station", "sslmode=disable"), nullptr, ownerOnly, "no password supplied"},
    };
    qputenv("PGSERVICEFILE", services.toLocal8Bit());
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QFile::setPermissions(passwords, row.permissions));
        if (row.passwordFile)
            qputenv("PGPASSFILE", dir.filePath(row.passwordFile).toLocal8Bit());
        else
            qputenv("PGPASSFILE", dir.filePath("none").toLocal8Bit());
        TDatabaseAddress address = TDatabaseAddress::Parse(row.address);
        ASSERT_TRUE(address.Valid) << address.Error.toStdString();
        TResultsStore store(address);
        TRunRecord run = ARun();
        const bool saved = store.Save(run);
        if (*row.error) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(store.Error().contains(row.error)) << store.Error().toStdString();
        } else {
            EXPECT_TRUE(saved) << store.Error().toStdString();
        }
    }
    qunsetenv("PGPASSFILE");
    qunsetenv("PGSERVICEFILE");
    EXPECT_EQ(backend_->Scalar("SELECT COUNT(*) FROM runs"), "3");
}

}  // namespace
