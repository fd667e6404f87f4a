/*
 * Decides which files can be imported as audio, first by name and, just before staging, by file
 * kind and content. isSupported is the name test that the dialog filters, the drop handling and
 * the staging check all go through, so a change to it reaches all three. It looks up extensions
 * outside the fixed list in the MIME database, which makes those answers depend on the system.
 * Only stageableLocalFile touches the file itself; the other functions work on names and types.
 */
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMimeType>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace velmora {

namespace {

// The type a file of that extension has by its name alone; nothing when the
// database only has the catch-all type for it.
std::optional<QMimeType> typeForExtension(const QString& extension)
{
    // The base name "file" is a dummy: MatchExtension looks at the name alone, so no such file has
    // to exist.
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

bool isAudioName(const QString& name)
{
    return name.startsWith(u"audio/");
}

} // namespace

const QStringList& LongSessionImportTypes::filenameExtensions()
{
    static const QStringList extensions { QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("m4a"),
        QStringLiteral("aac"), QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("caf"),
        QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("opus"), QStringLiteral("mp4"),
        QStringLiteral("mpeg"), QStringLiteral("mpg") };
    return extensions;
}

QStringList LongSessionImportTypes::allowedContentTypes()
{
    const QMimeDatabase database;
    QStringList types;
    // mimeTypeForName also resolves aliases, so the name appended can differ from the one asked
    // for here.
    for (const char* name : { "audio/mp4", "audio/x-wav", "audio/mpeg", "audio/x-aiff" }) {
        const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
        if (type.isValid())
            types.append(type.name());
    }
    for (const QString& extension : filenameExtensions()) {
        if (const std::optional<QMimeType> type = typeForExtension(extension))
            types.append(type->name());
    }
    return types;
}

QStringList LongSessionImportTypes::openDialogNameFilters(const QString& allSupportedName)
{
    // Only "*." and letters or digits: a pattern such as
    // "[0-9][0-9][0-9].vdr" names no extension the import takes.
    const auto importablePattern = [](const QString& pattern) {
        // The size test refuses a bare "*.", which would leave an empty extension.
        if (!pattern.startsWith(QStringLiteral("*.")) || pattern.size() < 3)
            return false;
        // "*.mp3" gives "mp3" and goes on; "*.tar.gz" gives "tar.gz", whose inner dot fails the
        // plain test.
        const QString extension = pattern.mid(2);
        const bool plain = std::all_of(extension.begin(), extension.end(),
            [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
        return plain && isSupported(QUrl::fromLocalFile(QStringLiteral("/file.") + extension));
    };
    QStringList types = allowedContentTypes();
    // A fixed type and an extension can lead to the same MIME type; without this step it would get
    // two identical filters.
    types.removeDuplicates();
    const QMimeDatabase database;
    QStringList patterns;
    QStringList filters;
    for (const QString& name : types) {
        const QMimeType type = database.mimeTypeForName(name);
        if (!type.isValid())
            continue;
        QStringList kept;
        for (const QString& pattern : type.globPatterns()) {
            if (!importablePattern(pattern) || kept.contains(pattern))
                continue;
            kept.append(pattern);
            // A pattern claimed by two types stays in both of their filters but enters the
            // combined filter once.
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
        if (!kept.isEmpty())
            filters.append(type.comment() + QStringLiteral(" (") + kept.join(u' ') + u')');
    }
    // Extensions for which no type supplied a pattern still belong in the combined filter, since
    // isSupported takes them whatever the database says.
    for (const QString& extension : filenameExtensions()) {
        const QString pattern = QStringLiteral("*.") + extension;
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
    // Added last because the pattern list is complete only now, yet placed first in the list.
    filters.prepend(allSupportedName + QStringLiteral(" (") + patterns.join(u' ') + u')');
    return filters;
}

bool LongSessionImportTypes::isSupported(const QUrl& url)
{
    // Only the text after the last dot counts, so "/a/talk.v2.MP3" gives "mp3". The scheme is not
    // looked at: a web address ending in ".mp3" passes too, and callers that need a local file
    // test for that themselves.
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension.isEmpty())
        return false;
    if (filenameExtensions().contains(extension))
        return true;
    const std::optional<QMimeType> type = typeForExtension(extension);
    // The playlist test is needed beside the audio test because playlist types such as
    // "audio/x-mpegurl" carry the "audio/" prefix themselves.
    return type && isAudio(*type) && !isPlaylist(*type);
}

bool LongSessionImportTypes::isPlaylist(const QMimeType& type)
{
    // An invalid type would compare equal to the invalid result of looking up a name the database
    // lacks, and so pass for a playlist.
    if (!type.isValid())
        return false;
    static const char* const playlists[] = { "audio/x-mpegurl", "application/vnd.apple.mpegurl", "audio/x-scpls",
        "video/x-ms-asf" };
    const QMimeDatabase database;
    for (const char* name : playlists) {
        const QString playlist = QString::fromLatin1(name);
        // The type itself or one of its names; Windows Media audio only
        // inherits from the ASF reference type and is no playlist.
        if (type == database.mimeTypeForName(playlist) || type.name() == playlist || type.aliases().contains(playlist))
            return true;
    }
    return false;
}

std::optional<QString> LongSessionImportTypes::stageableLocalFile(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    QString path = url.toLocalFile();
    struct stat status { };
    // lstat reports on a link itself instead of its target; with stat the link branch below could
    // not be reached.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    if (S_ISLNK(status.st_mode)) {
        // One step along the link; a link to a link is refused below.
        path = QFileInfo(path).symLinkTarget();
        if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return std::nullopt;
    }
    // The name test runs on the resolved path: a link "talk.mp3" to "notes.txt" is judged as
    // "notes.txt", and a link "talk" to "talk.wav" passes. A target that is itself a link fails
    // the regular-file test, as its status also comes from lstat.
    if (!S_ISREG(status.st_mode) || !isSupported(QUrl::fromLocalFile(path)))
        return std::nullopt;
    // A playlist named as audio is still a list of other files or addresses.
    if (isPlaylist(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent)))
        return std::nullopt;
    return path;
}

bool LongSessionImportTypes::isAudio(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    if (isAudioName(type.name()))
        return true;
    // Inheritance can run over several steps, so the whole chain of parent types is searched, not
    // just the direct parents.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), isAudioName);
}

QString LongSessionImportTypes::copyExtension(const QString& path)
{
    constexpr qsizetype kLongestExtension = 16;
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 marks a hidden file, not an extension, so ".wav" falls back to "audio", as
    // does "talk." with nothing after its dot. "a.tar.gz" keeps "gz", and letter case stays as
    // found.
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    const bool plain = !extension.isEmpty() && extension.size() <= kLongestExtension
        && std::all_of(extension.begin(), extension.end(), [](QChar c) {
               return c.unicode() < 0x80 && (c.isLetterOrNumber());
           });
    return plain ? extension : QStringLiteral("audio");
}

QList<QUrl> extractFileURLs(const QMimeData& data)
{
    QList<QUrl> candidates;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            candidates.append(url);
    }
    // Support is tested only at the end, so a drag whose local files are all unsupported still
    // does not fall back to its text.
    if (candidates.isEmpty() && data.hasText()) {
        const QString text = data.text().trimmed();
        if (text.startsWith(u'/')) {
            candidates.append(QUrl::fromLocalFile(text));
        } else if (text.startsWith(QLatin1String("file:"))) {
            // Strict parsing makes a malformed address invalid instead of having it repaired into
            // some other path.
            const QUrl url(text, QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile())
                candidates.append(url);
        }
    }
    QList<QUrl> accepted;
    for (const QUrl& url : candidates) {
        if (LongSessionImportTypes::isSupported(url))
            accepted.append(url);
    }
    return accepted;
}

} // namespace velmora
