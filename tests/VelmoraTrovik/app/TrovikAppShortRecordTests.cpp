#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include "support/AppStandIns.h"
#include "support/RestoredDefaults.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

// The application's settings binding of the short-record archive, with the
// archive and outbox the application builds.

namespace velmora {
namespace {

using test::RestoredDefaults;
using test::waitUntil;

QString read(const QString& path)
{
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The one day file in `folder`, empty while there is none.
QString onlyDayFile(const QString& folder)
{
    const QStringList days = QDir(folder).entryList({ QStringLiteral("*.md") }, QDir::Files);
    return days.size() == 1 ? folder + u'/' + days.front() : QString();
}

void append(TrovikApp& app, const QString& text, AppLanguage language)
{
    ShortRecordArchive::enqueueAppend(app.services().shortRecordOutbox.get(), text,
        QUuid::createUuid().toString(QUuid::WithoutBraces), QDateTime::currentDateTime(), language,
        ShortRecordArchive::TextKind::processed);
}

TEST(TrovikAppShortRecordArchive, ALanguageChangeMovesTheDayFilesAndLaterEntriesFollowThem)
{
    test::ScopedTestHome home;
    const RestoredDefaults restored({ QStringLiteral("appLanguage"),
        QStringLiteral("shortRecordArchiveRootPath"), QStringLiteral("shortRecordArchiveEnabled") });
    const QString root = home.root() + QStringLiteral("/Chosen Root");
    ASSERT_TRUE(QDir().mkpath(root));
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("zhCN")));
    ASSERT_TRUE(defaults.set(QStringLiteral("shortRecordArchiveRootPath"), root));
    (void)defaults.remove(QStringLiteral("shortRecordArchiveEnabled"));

    TrovikApp::Options options = test::standInAppOptions();
    TrovikApp app(std::move(options));

    const QString oldFolder = root + QStringLiteral("/短录音");
    const QString newFolder = root + QStringLiteral("/Short Records");
    append(app, QStringLiteral("first entry"), AppLanguage::zhCN);
    ASSERT_TRUE(waitUntil([&] {
        return read(onlyDayFile(oldFolder)).contains(QStringLiteral("first entry"));
    })) << "the first entry lands in the Chinese folder";
    const QString dayName = QFileInfo(onlyDayFile(oldFolder)).fileName();

    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
    SettingsViewServices services;
    SettingsWindowBinding::bindShortRecordArchive(
        services, *app.services().shortRecordArchive, *app.services().shortRecordOutbox);
    ASSERT_TRUE(services.enqueueReconcileDocumentName);
    services.enqueueReconcileDocumentName(AppLanguage::en);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(oldFolder); }))
        << "the Chinese folder is renamed to the English one";
    EXPECT_TRUE(read(newFolder + u'/' + dayName).contains(QStringLiteral("first entry")))
        << read(newFolder + u'/' + dayName).toStdString();

    append(app, QStringLiteral("second entry"), AppLanguage::en);
    EXPECT_TRUE(waitUntil([&] {
        const QString text = read(newFolder + u'/' + dayName);
        return text.indexOf(QStringLiteral("second entry")) > text.indexOf(QStringLiteral("first entry"))
            && text.contains(QStringLiteral("first entry"));
    })) << read(newFolder + u'/' + dayName).toStdString();
    app.services().shortRecordOutbox->flushWritesForQuit();
    EXPECT_FALSE(QFileInfo::exists(oldFolder)) << "nothing is written under the old folder's name again";
}

} // namespace
} // namespace velmora
