/*
 * Checks and loads the device library and keeps its function pointers in one table.
 * LoadDeviceLibrary inspects the file itself, then asks the loader, then looks up each function
 * into a local table, which it publishes only when every lookup succeeded. A failure at any of
 * these steps leaves the table in force and the loaded path untouched. DefaultDeviceLibrary only
 * proposes a path, and Device() hands out null pointers until a load has succeeded.
 */
#include "devicelibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>

namespace board {

namespace {

const char* const SimulatorFileName = "libtolvexsim.so";
// Where the simulator lies from the program's folder: a build or copied tree, an installed one.
const char* const PrivateFolders[] = {"lib/brisca", "../lib/brisca"};
const char* const ProgramFile = "/proc/self/exe";

TDeviceTable table;
QString loadedPath;

// Sets one entry of `filled` from the library, or adds its name to `missing`.
template <typename TFunction>
void Resolve(void* handle, const char* name, TFunction& entry, QStringList& missing)
{
    // A missing function leaves a null entry and lets the lookups go on, so that one error message
    // can list all the missing names.
    void* symbol = dlsym(handle, name);
    if (!symbol)
        missing << QLatin1String(name);
    entry = reinterpret_cast<TFunction>(symbol);
}

bool ReadElfHeader(const QString& path, Elf64_Ehdr& header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Zeroed first because a short file fills only part of the header.
    std::memset(&header, 0, sizeof header);
    // Twenty bytes are enough: the 16 of e_ident, then e_type and e_machine at two bytes each.
    // Fields beyond these may still be zero, so callers must not rely on them.
    return file.read(reinterpret_cast<char*>(&header), sizeof header) >= qint64(EI_NIDENT + 4) &&
           std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0;
}

// Why the file cannot be this program's library before the loader is asked; "" when it may.
QString FileProblem(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("does not exist");
    if (info.isDir())
        return QStringLiteral("is a folder, not a shared library");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read: ") + file.errorString();
    file.close();
    Elf64_Ehdr header;
    if (!ReadElfHeader(path, header) || header.e_type != ET_DYN)
        return QStringLiteral("is not a shared library");
    // When the program's own header cannot be read there is nothing to compare with, and the
    // decision is left to dlopen.
    Elf64_Ehdr own;
    if (!ReadElfHeader(QString::fromLatin1(ProgramFile), own))
        return {};
    // The machine field lies at the same place in 32- and 64-bit headers.
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || header.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
        header.e_machine != own.e_machine)
        return QStringLiteral("is a library for another machine (ELF machine %1, class %2; this program: machine %3, class %4)")
            .arg(header.e_machine)
            .arg(header.e_ident[EI_CLASS])
            .arg(own.e_machine)
            .arg(own.e_ident[EI_CLASS]);
    return {};
}

}  // namespace

const TDeviceTable& Device()
{
    return table;
}

QString LoadedDeviceLibrary()
{
    return loadedPath;
}

bool LoadDeviceLibrary(const QString& path, QString& error)
{
    // An absolute path contains a slash, so dlopen opens exactly this file instead of searching
    // the library folders for a bare name.
    const QString file = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    const QString named = QStringLiteral("the device library ") + (file.isEmpty() ? QStringLiteral("''") : file) + ' ';
    if (file.isEmpty()) {
        error = named + QStringLiteral("is not named");
        return false;
    }
    if (QString problem = FileProblem(file); !problem.isEmpty()) {
        error = named + problem;
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here, where they can be reported, rather than at the
    // first board call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
    // later.
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = named + QStringLiteral("cannot be loaded: ") + QString::fromLocal8Bit(why ? why : "unknown error");
        return false;
    }
    TDeviceTable loaded;
    QStringList missing;
    Resolve(handle, "TOLVEX_CloseDevice", loaded.TOLVEX_CloseDevice, missing);
    Resolve(handle, "GetDevices", loaded.GetDevices, missing);
    Resolve(handle, "GetDeviceByEEPROMData", loaded.GetDeviceByEEPROMData, missing);
    Resolve(handle, "QueryDeviceInfo", loaded.QueryDeviceInfo, missing);
    Resolve(handle, "DIO_ConfigureEx", loaded.DIO_ConfigureEx, missing);
    Resolve(handle, "DIO_WriteAll", loaded.DIO_WriteAll, missing);
    Resolve(handle, "DIO_ReadAll", loaded.DIO_ReadAll, missing);
    Resolve(handle, "DIO_StreamOpen", loaded.DIO_StreamOpen, missing);
    Resolve(handle, "DIO_StreamClose", loaded.DIO_StreamClose, missing);
    Resolve(handle, "DIO_StreamSetClocks", loaded.DIO_StreamSetClocks, missing);
    Resolve(handle, "DIO_StreamFrame", loaded.DIO_StreamFrame, missing);
    if (!missing.isEmpty()) {
        // Closing is harmless here, since only the local table points into the library so far.
        dlclose(handle);
        error = named + QStringLiteral("lacks the function%1 %2")
                            .arg(missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", ")));
        return false;
    }
    table = loaded;
    loadedPath = file;
    return true;
}

QString DefaultDeviceLibrary()
{
    // The link is resolved to the real program file, so starting through a symlink still searches
    // beside the program itself.
    const QDir programFolder = QFileInfo(QFileInfo(QString::fromLatin1(ProgramFile)).canonicalFilePath()).dir();
    QString first;
    for (const char* folder : PrivateFolders) {
        // For a program in /opt/x/bin this tries /opt/x/bin/lib/brisca first, then
        // /opt/x/lib/brisca, cleanPath having folded the "..".
        const QString candidate =
            QDir::cleanPath(programFolder.filePath(QLatin1String(folder) + '/' + QLatin1String(SimulatorFileName)));
        if (QFileInfo::exists(candidate))
            return candidate;
        if (first.isEmpty())
            first = candidate;
    }
    // With no candidate present the first one is returned all the same, so that loading it fails
    // with a message naming a real path.
    return first;
}

}  // namespace board
