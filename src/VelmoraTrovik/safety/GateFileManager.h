#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace velmora {

// The file system as the deletion gate sees it. Callers hand one in so that
// tests can make a step fail or change the tree between two checks; this
// base class is plain POSIX and safe to share between threads. Every operation acts on the path as given
// and never follows a symbolic link in the last component unless it says so.
class GateFileManager {
public:
    // `interfaceLanguage` gives the language of the failure messages the
    // gate's receipts carry; asked each time one is written. A missing
    // provider stops the process.
    explicit GateFileManager(LanguageProvider interfaceLanguage);
    virtual ~GateFileManager() = default;
    GateFileManager(const GateFileManager&) = delete;
    GateFileManager& operator=(const GateFileManager&) = delete;

    AppLanguage interfaceLanguage() const { return m_interfaceLanguage(); }

    // Whether something exists at the path, following a final link: a link
    // whose destination is gone counts as nothing.
    virtual bool fileExists(const QString& path, bool* isDirectory = nullptr);

    // Removes the item; a folder with everything in it. Links inside are
    // removed as links, never followed.
    virtual std::expected<void, FileError> removeItem(const QString& path);

    // Moves the item to the desktop's trash.
    virtual std::expected<void, FileError> trashItem(const QString& path);

    // The item's own status (a link describes itself).
    virtual std::expected<FileStamp, FileError> attributesOfItem(const QString& path);

    // Names in the folder, hidden ones included.
    virtual std::expected<QStringList, FileError> contentsOfDirectory(const QString& path);

    // A regular file's bytes, without following a final link.
    virtual std::expected<QByteArray, FileError> contents(const QString& path);

    // Every item below the folder, links listed but not entered. Any error
    // of a subfolder fails the whole listing.
    virtual std::expected<std::vector<WalkEntry>, FileError> enumerate(const QString& path);

    // The system calls the verified removals end with; each returns 0 or the
    // errno of the failure.
    virtual int unlinkAt(int dirFd, const QByteArray& name);
    virtual int removeDirectory(const QByteArray& path);
    virtual int unlink(const QByteArray& path);

private:
    LanguageProvider m_interfaceLanguage;
};

} // namespace velmora
