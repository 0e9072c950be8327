/*
 * Tells whether two paths lead to one file, by device and inode where both can be read and
 * otherwise by comparing the paths with their links resolved, which also covers files not yet
 * made. Nothing is cached: each call asks the file system again, so an answer holds only for the
 * moment it was taken.
 */
#include "fileidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace records {

namespace {

// The path with its folder's links resolved, the file's own too when it exists.
QString Resolved(const QString& path)
{
    const QFileInfo file(path);
    if (file.exists())
        return file.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so only its folder is resolved
    // and the name put back: with /a a link to /b, /a/new becomes /b/new. When the folder is
    // missing too, the absolute path is used with its links unresolved.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? file.absoluteFilePath() : QDir(folder).filePath(file.fileName());
}

}  // namespace

TFileIdentity TFileIdentity::Of(const QString& path)
{
    struct stat status {};
    // stat follows links, so a link gets the identity of its target. Whatever makes stat fail, a
    // missing file or a folder that may not be searched, gives the same result with Exists false.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, status.st_dev, status.st_ino};
}

bool LeadsToSameFile(const QString& path, const QString& other)
{
    const TFileIdentity one = TFileIdentity::Of(path);
    // Two missing files have equal default identities, so without the Exists test any two of them
    // would count as one file.
    if (one.Exists && one == TFileIdentity::Of(other))
        return true;
    return Resolved(path) == Resolved(other);
}

}  // namespace records
