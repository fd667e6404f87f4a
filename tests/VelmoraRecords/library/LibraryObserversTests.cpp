/*
 * Checks which folders the library's file presenter skips and how a scanned cloud item becomes
 * record metadata. Both are static calls on hand-made values, so nothing is watched and no drive
 * is needed.
 */
#include "VelmoraRecords/library/LibraryObservers.h"

#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LibraryObservers, ThePresenterLeavesHiddenFoldersAloneButTheRecentlyDeletedOne)
{
    const DirectoryMonitor::Options options = LibraryFilePresenter::options();
    EXPECT_EQ(options.debounce, std::chrono::milliseconds(600));
    EXPECT_GE(options.maxWait, options.debounce);
    // The exception is matched by exact case, so the lower-case spelling is skipped like other
    // names that begin with a dot.
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        { ".RecentlyDeleted", false },
        { "Work", false },
        { ".git", true },
        { ".recentlydeleted", true },
        { ".", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkEntry folder;
        folder.name = QString::fromUtf8(c.name);
        // The folder lies below another one, which shows that the rule goes by its name and not by
        // its place under the root.
        folder.relativePath = QStringLiteral("Work/") + folder.name;
        folder.stamp.kind = FileStamp::Kind::directory;
        EXPECT_EQ(options.skipFolder(folder), c.skipped);
    }
}

TEST(LibraryObservers, AScanResultBecomesTheMetadataOfARecordBelowTheRoot)
{
    const QString root = QStringLiteral("/drive/Velmora/Documents");
    CloudDriveItem item;
    // The subfolder and the upper-case extension must not keep the file from counting as a record.
    item.path = root + QStringLiteral("/Work/NOTE.MD");
    item.isDownloaded = true;
    item.hasUnresolvedConflicts = true;
    item.isUploading = true;
    item.downloadProgress = 0.42;

    const auto metadata = CloudMetadataMonitor::metadata(item, root);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->path, item.path);
    EXPECT_EQ(metadata->modifiedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()))
        << "an unknown date is the distant past";
    EXPECT_TRUE(metadata->isDownloaded);
    EXPECT_TRUE(metadata->hasConflict);
    EXPECT_FALSE(metadata->isUploaded);
    EXPECT_TRUE(metadata->isUploading);
    EXPECT_EQ(metadata->downloadProgress, 0.42);

    // Documents2 begins with the root's own characters, so a bare prefix test would wrongly let it
    // in. The root itself and an empty path give nothing either.
    for (const QString& outside : { QStringLiteral("/drive/Velmora/Other/a.md"),
             QStringLiteral("/drive/Velmora/Documents2/a.md"), root, QString() }) {
        SCOPED_TRACE(outside.toStdString());
        item.path = outside;
        EXPECT_EQ(CloudMetadataMonitor::metadata(item, root), std::nullopt);
    }
}

} // namespace
} // namespace velmora
