/*
 * Answers from a map keyed by resolved path; on a miss it creates a randomly named file and
 * compares what that name and its case-swapped form lead to. The mutex guards only the map, not
 * the disk work. An error goes to the caller and leaves the map unchanged.
 */
#include "VelmoraBase/files/CaseSensitivityProbe.h"

#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

namespace velmora {

namespace {

// Digits and punctuation stay as they are: "-Probe-00ab" becomes "-pROBE-00AB".
QString swappedCase(const QString& name)
{
    QString swapped = name;
    for (QChar& c : swapped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return swapped;
}

} // namespace

std::expected<bool, FileError> CaseSensitivityProbe::probe(const QString& folder)
{
    auto dir = PosixFile::openDirectory(folder);
    if (!dir)
        return std::unexpected(dir.error());
    // Letters on both sides of the swap; hex digits alone would not do.
    const QString name = QStringLiteral(".Velmora-Case-Probe-%1")
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString path = PosixFile::join(folder, name);
    auto created = PosixFile::createExclusive(dir->get(), name, 0600, path);
    if (!created)
        return std::unexpected(created.error());
    created->reset();

    // Both lookups finish before the unlink and are judged after it, so a failed one still gets
    // the probe removed.
    auto original = FileStamp::readAt(dir->get(), name, false, path);
    auto swapped = FileStamp::readAt(dir->get(), swappedCase(name), false, path);
    ::unlinkat(dir->get(), PosixFile::encode(name).constData(), 0);

    if (!original)
        return std::unexpected(original.error());
    if (!swapped) {
        if (swapped.error().isNoSuchFile())
            return true;
        return std::unexpected(swapped.error());
    }
    // Found under the other spelling: the same file means case is ignored.
    return swapped->identity() != original->identity();
}

std::expected<bool, FileError> CaseSensitivityProbe::isCaseSensitive(const QString& folder)
{
    QString key = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist.
    if (key.isEmpty())
        key = folder;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_cache.find(key); it != m_cache.end())
            return it->second;
    }
    // Runs unlocked, so two threads may probe one folder at once; emplace keeps the first answer
    // stored.
    auto answer = probe(folder);
    if (answer) {
        std::lock_guard lock(m_mutex);
        m_cache.emplace(key, *answer);
    }
    return answer;
}

} // namespace velmora
