/*
 * Clicks the launch-at-login switch with the real XDG autostart service behind it and compares the
 * switch with the entry file on disk. The file changes during the click, while the page catches up
 * after settle().
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

namespace velmora {
namespace {

class SettingsStartupCard : public test::SettingsViewFixture {
public:
    // Looked up anew on each call, since a rebuild of the page may replace the widget.
    QAbstractButton* launchSwitch() const
    {
        return find<QAbstractButton>(QStringLiteral("settings.launchAtLogin"));
    }
    QString entryPath() const { return XdgAutostartLaunchAtLoginService::defaultEntryPath(); }
};

TEST_F(SettingsStartupCard, TheSwitchWritesAndRemovesTheAutostartEntry)
{
    // Stops the test before any click if the entry would lie outside the test's own home, where it
    // would change the user's real autostart folder.
    ASSERT_TRUE(entryPath().startsWith(home.root()));
    makeView();
    show();
    ASSERT_NE(launchSwitch(), nullptr);
    EXPECT_FALSE(launchSwitch()->isChecked());

    QTest::mouseClick(launchSwitch(), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(entryPath()));
    settle();
    EXPECT_TRUE(launchSwitch()->isChecked());
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.launchAtLoginFailure")), nullptr);

    QTest::mouseClick(launchSwitch(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(entryPath()));
    settle();
    EXPECT_FALSE(launchSwitch()->isChecked());
}

TEST_F(SettingsStartupCard, AFailedChangeShowsItsNoteAndTheSwitchTheRealState)
{
    // A file where the autostart folder should be: the entry cannot be written.
    const QString folder = QFileInfo(entryPath()).absolutePath();
    // Makes the folder's parent, then puts an empty file under the folder's own name, so creating
    // the folder has to fail.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    makeView();
    show();
    QTest::mouseClick(launchSwitch(), Qt::LeftButton);
    // The switch shows the real state straight after the click, before the page has settled.
    EXPECT_FALSE(launchSwitch()->isChecked());
    settle();
    EXPECT_FALSE(launchSwitch()->isChecked());
    auto* note = find<QWidget>(QStringLiteral("settings.launchAtLoginFailure"));
    ASSERT_NE(note, nullptr);
    auto* text = note->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
        SettingsL10n::launchAtLoginFailureMessage(
            LaunchAtLoginFailureKind::registrationFailed, AppLanguage::en));
    // No approval step on Linux: the note is text only.
    EXPECT_EQ(note->findChild<QAbstractButton*>(), nullptr);

    // Once the folder can be made, the next switch succeeds and the note goes.
    ASSERT_TRUE(QFile::remove(folder));
    QTest::mouseClick(launchSwitch(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(launchSwitch()->isChecked());
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.launchAtLoginFailure")), nullptr);
}

} // namespace
} // namespace velmora
