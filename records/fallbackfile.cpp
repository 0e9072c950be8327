#include "fallbackfile.h"

#include "recordjson.h"
#include "waitingcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace records {

namespace {

const char* const DestinationKey = "destination";
// Why a rejected line can never be stored.
const char* const RejectedKey = "rejected";

// The lock file beside a fallback file, held with flock(2): the kernel drops it when the holder
// dies, so no lock outlives a killed station. The lock file itself stays: removing it would let
// two processes lock two different files.
class TFileLock {
public:
    TFileLock(const QString& path, bool wait)
    {
        fd_ = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0)
            return;
        int result;
        do
            result = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
        while (result != 0 && errno == EINTR);
        held_ = result == 0;
    }
    ~TFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Makes a file's creation, removal or renaming in `folder` survive a power cut.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

struct TLine {
    QByteArray Text;
    QJsonObject Object;
    bool Readable = false;
};

QList<TLine> ReadLines(const QString& path)
{
    QList<TLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        TLine line;
        line.Text = raw.trimmed();
        if (line.Text.isEmpty())
            continue;
        QJsonDocument document = QJsonDocument::fromJson(line.Text);
        TRunRecord record;
        line.Readable = document.isObject() && RecordFromJson(document.object(), record);
        line.Object = document.object();
        lines.append(line);
    }
    return lines;
}

// Appends `lines` to `path`, each on a line of its own.
bool AppendLines(const QString& path, const QByteArray& lines, QString& error)
{
    const bool created = !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        error = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    QByteArray text = lines;
    // A write torn by a full disk may have left half a line: the next line starts afresh, and the
    // half line is set aside as unreadable when the file is moved in.
    if (size > 0) {
        char last = 0;
        if (!file.seek(size - 1) || !file.getChar(&last)) {
            error = file.errorString();
            return false;
        }
        if (last != '\n')
            text.prepend('\n');
    }
    // Kept means on the disk: a power cut after the line is announced does not take it back.
    if (file.write(text) != text.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        error = file.error() != QFileDevice::NoError ? file.errorString() : QString::fromLocal8Bit(strerror(errno));
        file.resize(size);
        return false;
    }
    if (created)
        SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

}  // namespace

bool TFallbackFile::Exists() const { return QFileInfo::exists(path_); }

bool TFallbackFile::Append(const TRunRecord& record, const QString& destination)
{
    TFileLock lock(path_, true);
    if (!lock.Held()) {
        error_ = QStringLiteral("cannot lock %1.lock").arg(path_);
        return false;
    }
    QJsonObject object = RecordToJson(record, true);
    object.insert(DestinationKey, destination);
    return AppendLines(path_, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n', error_);
}

int TFallbackFile::Waiting(const QString& destination) const
{
    int waiting = 0;
    for (const TLine& line : ReadLines(path_)) {
        QString meantFor = line.Object.value(DestinationKey).toString();
        if (line.Readable && (meantFor.isEmpty() ? ownDestination_ : meantFor) == destination)
            ++waiting;
    }
    return waiting;
}

QList<TRunRecord> TFallbackFile::Read(QStringList& unreadable) const
{
    QList<TRunRecord> records;
    unreadable.clear();
    for (const TLine& line : ReadLines(path_)) {
        TRunRecord record;
        if (line.Readable && RecordFromJson(line.Object, record))
            records.append(record);
        else
            unreadable.append(QString::fromUtf8(line.Text));
    }
    return records;
}

void TFallbackFile::MoveIn(const QString& destination, const TStore& store, QString& notice)
{
    MoveIn([&](const QString& meantFor) { return meantFor == destination; }, store, notice);
}

QMap<QString, int> TFallbackFile::Destinations() const
{
    QMap<QString, int> counts;
    for (const TLine& line : ReadLines(path_))
        if (line.Readable) {
            const QString meantFor = line.Object.value(DestinationKey).toString();
            ++counts[meantFor.isEmpty() ? ownDestination_ : meantFor];
        }
    return counts;
}

void TFallbackFile::MoveIn(const std::function<bool(const QString& destination)>& takes, const TStore& store,
                           QString& notice)
{
    notice.clear();
    if (!Exists())
        return;
    TFileLock lock(path_, false);
    if (!lock.Held())
        return;
    QList<TLine> lines = ReadLines(path_);
    QByteArray unreadable;
    QByteArray unaddressed;
    QByteArray rejected;
    QByteArray kept;
    bool unavailable = false;
    for (const TLine& line : lines) {
        if (!line.Readable) {
            unreadable += line.Text + '\n';
            continue;
        }
        QString meantFor = line.Object.value(DestinationKey).toString();
        if (meantFor.isEmpty())
            meantFor = ownDestination_;
        if (meantFor.isEmpty()) {
            unaddressed += line.Text + '\n';
            continue;
        }
        TRunRecord record;
        RecordFromJson(line.Object, record);
        if (takes(meantFor) && !unavailable) {
            QString why;
            if (CheckWaitingRecord(line.Object, record, why)) {
                QString refusal;
                const TSaveOutcome outcome = store(record, refusal);
                if (outcome == TSaveOutcome::Stored)
                    continue;
                unavailable = outcome == TSaveOutcome::StoreUnavailable;
                why = QStringLiteral("the store refused it: %1").arg(refusal);
            }
            if (!unavailable) {
                QJsonObject reasoned = line.Object;
                reasoned.insert(RejectedKey, why);
                rejected += QJsonDocument(reasoned).toJson(QJsonDocument::Compact) + '\n';
                continue;
            }
        }
        kept += line.Text + '\n';
    }
    // Set aside before the file is rewritten: a kill in between leaves a line in both, never in neither.
    QStringList setAside;
    auto putAside = [&](const QByteArray& text, const QString& path, const char* what) {
        if (text.isEmpty())
            return;
        QString error;
        if (!AppendLines(path, text, error)) {
            kept += text;  // kept where it is rather than lost
            return;
        }
        setAside << QStringLiteral("%1 line(s) %2 set aside in %3").arg(text.count('\n')).arg(QLatin1String(what), path);
    };
    putAside(unreadable, UnreadablePath(), "unreadable");
    putAside(unaddressed, UnaddressedPath(), "without a destination");
    putAside(rejected, RejectedPath(), "that can never be stored");
    if (!setAside.isEmpty())
        notice = QStringLiteral("Waiting results in %1: %2.").arg(path_, setAside.join(QStringLiteral("; ")));
    if (kept.isEmpty()) {
        QFile::remove(path_);
        SyncFolder(QFileInfo(path_).absolutePath());
        return;
    }
    // Written whole or not at all, so that a station killed meanwhile loses no line.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(kept) != kept.size() || !file.commit())
        error_ = file.errorString();
    else
        SyncFolder(QFileInfo(path_).absolutePath());
}

}  // namespace records
