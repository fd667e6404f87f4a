#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"

#include <QMimeDatabase>
#include <QUrl>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LongSessionImportTypes, AcceptsTheListedExtensionsAndOtherAudioTypes)
{
    EXPECT_EQ(LongSessionImportTypes::filenameExtensions(),
        QStringList({ "wav", "mp3", "m4a", "aac", "aiff", "aif", "caf", "flac", "ogg", "opus", "mp4", "mpeg",
            "mpg" }));
    struct Case {
        const char* path;
        bool supported;
    };
    const Case cases[] = {
        { "/in/meeting.wav", true },
        { "/in/MEETING.M4A", true },
        // Listed even where the MIME database knows no type for it.
        { "/in/recording.caf", true },
        // Video containers of the list.
        { "/in/lecture.mp4", true },
        { "/in/lecture.mpg", true },
        // Not listed, but audio by the MIME database.
        { "/in/song.wma", true },
        { "/in/song.mka", true },
        { "/in/notes.txt", false },
        { "/in/clip.mkv", false },
        { "/in/no-extension", false },
        { "/in/unknown.xyz123", false },
        { "/in/folder.wav/inside", false },
        // Playlists name other files or addresses: audio types, never imported.
        { "/in/list.m3u", false },
        { "/in/stream.m3u8", false },
        { "/in/radio.pls", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            LongSessionImportTypes::isSupported(QUrl::fromLocalFile(QString::fromUtf8(c.path))), c.supported);
    }
}

TEST(LongSessionImportTypes, DialogTypesStartWithTheCommonAudioTypesThenFollowTheList)
{
    const QStringList types = LongSessionImportTypes::allowedContentTypes();
    ASSERT_GE(types.size(), 4);
    EXPECT_EQ(types.mid(0, 4), QStringList({ "audio/mp4", "audio/x-wav", "audio/mpeg", "audio/x-aiff" }));
    // One per extension the database has a type for; WAV comes twice.
    const QMimeDatabase database;
    QStringList expected = types.mid(0, 4);
    for (const QString& extension : LongSessionImportTypes::filenameExtensions()) {
        const QMimeType type = database.mimeTypeForFile("x." + extension, QMimeDatabase::MatchExtension);
        if (!type.isDefault())
            expected.append(type.name());
    }
    EXPECT_EQ(types, expected);
    EXPECT_EQ(types.count("audio/x-wav"), 2);
    for (const QString& name : types)
        EXPECT_NE(name, "application/octet-stream");
}

TEST(LongSessionImportTypes, DialogFiltersOfferOnlyNamesTheImportTakes)
{
    const QStringList filters = LongSessionImportTypes::openDialogNameFilters(QStringLiteral("Audio"));
    ASSERT_FALSE(filters.isEmpty());
    ASSERT_TRUE(filters.first().startsWith(QStringLiteral("Audio (")));
    const auto patternsOf = [](const QString& filter) {
        const qsizetype open = filter.lastIndexOf(u'(');
        return filter.mid(open + 1, filter.size() - open - 2).split(u' ', Qt::SkipEmptyParts);
    };
    const QStringList all = patternsOf(filters.first());
    // Every listed extension is offered, once.
    for (const QString& extension : LongSessionImportTypes::filenameExtensions())
        EXPECT_EQ(all.count(QStringLiteral("*.") + extension), 1) << extension.toStdString();
    // The AAC type also claims "*.ass" (subtitles) and MPEG video a
    // recorder's "[0-9][0-9][0-9].vdr"; neither may reach any filter, and
    // every pattern shown names a file the import accepts.
    for (const QString& filter : filters) {
        SCOPED_TRACE(filter.toStdString());
        const QStringList patterns = patternsOf(filter);
        EXPECT_FALSE(patterns.isEmpty());
        for (const QString& pattern : patterns) {
            EXPECT_FALSE(pattern.contains(u'[')) << pattern.toStdString();
            EXPECT_NE(pattern, QStringLiteral("*.ass"));
            EXPECT_NE(pattern, QStringLiteral("*.vdr"));
            ASSERT_TRUE(pattern.startsWith(QStringLiteral("*."))) << pattern.toStdString();
            EXPECT_TRUE(LongSessionImportTypes::isSupported(QUrl::fromLocalFile(QStringLiteral("/in/x") + pattern.mid(1))))
                << pattern.toStdString();
            if (filter != filters.first()) {
                EXPECT_TRUE(all.contains(pattern)) << pattern.toStdString();
            }
        }
    }
}

TEST(LongSessionImportTypes, AudioIsATypeUnderAudioOrInheritingFromOne)
{
    const QMimeDatabase database;
    EXPECT_TRUE(LongSessionImportTypes::isAudio(database.mimeTypeForName("audio/flac")));
    EXPECT_FALSE(LongSessionImportTypes::isAudio(database.mimeTypeForName("video/mp4")));
    EXPECT_FALSE(LongSessionImportTypes::isAudio(database.mimeTypeForName("text/plain")));
    EXPECT_FALSE(LongSessionImportTypes::isAudio(QMimeType()));
    // A type whose own name is elsewhere but whose parent is audio.
    for (const QMimeType& type : database.allMimeTypes()) {
        if (type.name().startsWith("audio/"))
            continue;
        for (const QString& parent : type.allAncestors()) {
            if (parent.startsWith("audio/")) {
                EXPECT_TRUE(LongSessionImportTypes::isAudio(type)) << type.name().toStdString();
                return;
            }
        }
    }
}

} // namespace
} // namespace velmora
