#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/RestoredDefaults.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A settings file that is no preferences file at all is set aside when it
// is read. The start does not say so in the transient notice, which a
// first-launch guide would cover and which goes by itself: the set-aside
// file is left for the window, which says it once the person can read it.
TEST(TrovikAppSettingsFile, ASettingsFileSetAsideIsLeftForTheWindowToSay)
{
    test::ScopedTestHome home;
    test::FakeClock clock;
    const test::RestoredDefaults restored({ QStringLiteral("appLanguage") });
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("zhTW")));
    {
        QFile file(defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"version\": 1, \"values\": {\"appLanguage\": \"zhTW\", ");
    }
    defaults.reload();
    const QFileInfo settingsFile(defaults.filePath());
    const QStringList setAside = settingsFile.dir().entryList({ settingsFile.fileName() + QStringLiteral(".corrupt-*") });
    ASSERT_EQ(setAside.size(), 1);
    const QString setAsidePath = settingsFile.dir().filePath(setAside.first());
    struct Removed {
        QString path;
        ~Removed() { QFile::remove(path); }
    } removed { setAsidePath };

    {
        auto app = std::make_unique<TrovikApp>(test::standInAppOptions(clock));
        QCoreApplication::processEvents();
        HotkeyToastPresenter* notice = TrovikAppTestAccess::notice(*app);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->current(), nullptr) << "nothing is said where it would be covered or go by";
    }
    EXPECT_EQ(defaults.takeSetAsideFile(), setAsidePath) << "left for the window to say";
    EXPECT_EQ(defaults.takeSetAsideFile(), std::nullopt) << "told once";
}

} // namespace
} // namespace velmora
