#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;
class QMimeType;
class QUrl;

namespace velmora {

// Which audio files a long session imports: the one table the import road,
// the open dialog and the drop zone share. Types are MIME types from the
// system's MIME database; "audio" is a type under "audio/" or one that
// inherits from such a type. Safe from any thread.
struct LongSessionImportTypes {
    // The 13 lower-case extensions taken whatever the MIME database says:
    // "wav", "mp3", "m4a", "aac", "aiff", "aif", "caf", "flac", "ogg",
    // "opus", "mp4", "mpeg", "mpg".
    static const QStringList& filenameExtensions();

    // The MIME type names the open dialog offers: MPEG-4 audio, WAV, MP3 and
    // AIFF, then the type of each extension in list order. An extension the
    // database knows no type for is left out; a type met twice stays twice.
    static QStringList allowedContentTypes();

    // The open dialog's name filters: first `allSupportedName` over every
    // importable pattern, then one filter per type of allowedContentTypes()
    // (each once). A type's patterns are kept only where they are plain
    // "*.ext" names that isSupported() accepts, so a subtitle, recorder or
    // video name a type also claims is never offered; a type left with no
    // pattern is left out.
    static QStringList openDialogNameFilters(const QString& allSupportedName);

    // An extension of the list (in any case), or one whose type is audio
    // and not a playlist. A file without an extension is not supported.
    static bool isSupported(const QUrl& url);

    static bool isAudio(const QMimeType& type);
    // A playlist: M3U and HLS lists, PLS, ASF references. Never imported,
    // whatever its name says.
    static bool isPlaylist(const QMimeType& type);

    // The file an import of `url` stages: a local file URL without a host
    // naming a regular file (not a folder or device) of a supported type by
    // name and no playlist by its content. A symbolic link is resolved once
    // and its target must itself be such a file: the target is what is
    // checked and what is staged. None for anything else. Reads the file's
    // head.
    static std::optional<QString> stageableLocalFile(const QUrl& url);

    // The extension the private copies of an imported file keep: the
    // file's own when it is 1 to 16 ASCII letters or digits, else "audio",
    // so that an outside name never shapes more than a plain suffix.
    static QString copyExtension(const QString& path);
};

// The supported audio files a drag carries, in the drag's order, possibly
// none. Its local file URLs are used when it has any; only otherwise its
// plain text, trimmed, as an absolute path or a "file:" URL. Nothing else
// (a web address, other text) is taken and nothing is fetched; whether the
// files exist is not tested. Duplicates stay. Pure.
QList<QUrl> extractFileURLs(const QMimeData& data);

} // namespace velmora
