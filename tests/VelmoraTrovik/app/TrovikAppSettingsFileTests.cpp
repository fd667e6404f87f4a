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
// is read; the start that follows says so once in the application's notice,
// in the interface language, naming where the file went.
TEST(TrovikAppSettingsFile, ASettingsFileSetAsideIsToldOnceAtTheNextStart)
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
        ASSERT_NE(notice->current(), nullptr);
        const QString text = notice->current()->text();
        EXPECT_TRUE(text.contains(QStringLiteral("設定檔無法讀取"))) << text.toStdString();
        EXPECT_TRUE(text.contains(setAsidePath)) << text.toStdString();
    }
    auto again = std::make_unique<TrovikApp>(test::standInAppOptions(clock));
    QCoreApplication::processEvents();
    HotkeyToastPresenter* notice = TrovikAppTestAccess::notice(*again);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->current(), nullptr) << "told once";
}

} // namespace
} // namespace velmora
