// The import's open dialog: what it shows first and where it opens.

#include "VelmoraTrovik/app/LongSessionBindings.h"

#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {
namespace {

// The outer optional tells whether the callback has run, the inner one whether a file was chosen;
// a cancelled dialog therefore leaves a set outer value that holds nullopt. The dialog is looked
// up among the children of parent, so it has to exist by the time chooseAudioFile returns.
QFileDialog* openChooser(QWidget& parent, std::optional<std::optional<QString>>& answer)
{
    LongSessionBindings::chooseAudioFile(&parent, QStringLiteral("Choose an audio file"),
        QStringLiteral("WAV, MP3 audio"), [&answer](std::optional<QString> path) { answer = path; });
    return parent.findChild<QFileDialog*>();
}

TEST(AudioFileChooser, OpensOnEveryImportableTypeInTheMusicFolderElseTheHome)
{
    const struct {
        const char* name;
        bool musicFolder;
    } cases[] = { { "without a music folder", false }, { "with a music folder", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each row keeps the Music folder of one case from showing up in the
        // other.
        ScopedTestHome home;
        const QString music = home.home() + QStringLiteral("/Music");
        if (c.musicFolder) {
            ASSERT_TRUE(QDir().mkpath(music));
        }
        QWidget parent;
        std::optional<std::optional<QString>> answer;
        QFileDialog* dialog = openChooser(parent, answer);
        ASSERT_NE(dialog, nullptr);

        // value(0) yields an empty string if there are no filters, so the next check fails cleanly
        // instead of reading past the list.
        const QString first = dialog->nameFilters().value(0);
        EXPECT_TRUE(first.startsWith(QStringLiteral("WAV, MP3 audio ("))) << first.toStdString();
        for (const char* pattern : { "*.wav", "*.mp3", "*.m4a", "*.flac", "*.ogg", "*.opus", "*.mp4" })
            EXPECT_TRUE(first.contains(QString::fromLatin1(pattern))) << pattern;
        EXPECT_EQ(dialog->selectedNameFilter(), first);
        EXPECT_GT(dialog->nameFilters().size(), 1);
        // The MIME types behind the filters also claim a subtitle's and a
        // recorder's names; no filter offers them.
        for (const QString& filter : dialog->nameFilters()) {
            EXPECT_FALSE(filter.contains(QStringLiteral("*.ass"))) << filter.toStdString();
            EXPECT_FALSE(filter.contains(QStringLiteral(".vdr"))) << filter.toStdString();
        }
        // Canonical paths resolve symbolic links, so a temporary home reached through a link still
        // compares equal.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
            QDir(c.musicFolder ? music : home.home()).canonicalPath());

        // Rejecting must still call back, with no path; the answer may come on a later turn of the
        // event loop, hence the wait.
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
    }
}

} // namespace
} // namespace velmora::test
