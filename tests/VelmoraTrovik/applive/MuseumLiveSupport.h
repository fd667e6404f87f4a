#pragma once

// The museum's home for the live runs of the built application: the rules,
// record folders and notes written before the application starts, and the
// pointer and keys a run walks it with.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraRecords/library/RecordLibrary.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "support/FakeCloudDrive.h"
#include "support/PrivateX11Desktop.h"

#include <QTemporaryDir>

namespace velmora::test {

class MuseumLiveHome : public VelmoraApplication {
protected:
    // The museum's rules with `names` as enabled keywords, no discovery.
    static void writeRules(const QStringList& names)
    {
        MuseumRules rules = MuseumRules::forMissingFile();
        rules.discoversKeywords = false;
        for (const QString& name : names) {
            MuseumKeyword keyword;
            keyword.id = name;
            keyword.name = name;
            keyword.enabled = true;
            keyword.pendingReview = false;
            rules.keywords.push_back(keyword);
        }
        const auto bytes = MuseumRulesFile::encode(rules);
        ASSERT_TRUE(bytes);
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Velmora/DiziRedizo"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(MuseumRulesFile::kFileName.toString()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(*bytes), bytes->size());
    }

    static QString recordsRoot() { return QDir::home().filePath(QStringLiteral("Desktop/Velmora Records")); }

    static void writeFolder(const QString& name)
    {
        ASSERT_TRUE(QDir().mkpath(QDir(recordsRoot()).filePath(name)));
        QFile marker(QDir(recordsRoot()).filePath(name + QStringLiteral("/.velmora-record-folder")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("velmora-configured-folder-v1\n");
    }

    // Notes written into `folder` by the records library, before the
    // application starts.
    static void writeNotes(const QString& folder, const QList<std::pair<QString, QString>>& notes)
    {
        FakeCloudDrive fake;
        const CloudDrive drive = fake.operations();
        QTemporaryDir locks;
        ASSERT_TRUE(locks.isValid());
        const LibraryLocation location = LibraryLocation::make(
            recordsRoot(), LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        RecordLibrary library(location, std::nullopt, drive, Clock::system(), RootAccessOptions { locks.path() });
        for (const auto& [title, text] : notes) {
            const auto created = library.create(title, text, folder);
            ASSERT_TRUE(created) << created.error().message(AppLanguage::en).toStdString();
        }
    }

    static bool click(QPoint at)
    {
        if (!xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }))
            return false;
        paceInput(250);
        return xdotool({ QStringLiteral("click"), QStringLiteral("1") }).has_value();
    }

    static bool key(const QString& keys)
    {
        const bool sent = xdotool({ QStringLiteral("key"), keys }).has_value();
        paceInput(300);
        return sent;
    }

    // The showing element of that name and role below `root` (the whole
    // application when null), once it shows; a miss saves the screenshot
    // `missingShot` and lists what does show.
    AtspiElementRef shownIn(qint64 pid, const QString& name, const QString& role, AtspiElementRef root,
        const QString& missingShot)
    {
        AtspiElementRef found;
        const auto matches = [&](const AtspiElement& element) {
            return (name.isEmpty() || element.name() == name) && (role.isEmpty() || element.roleName() == role);
        };
        if (!waitUntil([&] {
                found = findShowing(root ? root : application(pid), matches);
                return found != nullptr;
            })) {
            QString tree;
            describeShowing(application(pid), tree);
            saveScreenshot(missingShot);
            ADD_FAILURE() << "\"" << name.toStdString() << "\" does not show; the showing elements:\n"
                          << tree.toStdString();
        }
        return found;
    }

    // Starts the application past its home tour, opens the folder page of
    // Zeta (written first, so the first named folder) and its museum, and
    // waits for the first scan.
    void openMuseum(RunningApplication& app)
    {
        {
            UserDefaults defaults(
                QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
                Clock::system());
            ASSERT_TRUE(
                defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), QStringLiteral("homeActions")));
        }
        ASSERT_TRUE(app.start({}));
        std::optional<QRect> frame;
        ASSERT_TRUE(waitUntil([&] { return (frame = visibleWorkbench(app.process().processId())).has_value(); }))
            << app.output().toStdString();
        window = shownWorkbench(*frame);
        // A freshly built binary counts as a new installation, whose usage
        // guide shows over the home page: postponed with Escape.
        ASSERT_TRUE(app.waitForState([](const AppState& s) {
            return states::usageGuideShown(s) || s.is("usageGuide.seen", true);
        })) << app.story();
        if (states::usageGuideShown(app.state())) {
            ASSERT_TRUE(click(QPoint(window.center().x(), window.y() + 175)));
            ASSERT_TRUE(key(QStringLiteral("Escape")));
            ASSERT_TRUE(app.waitForState(states::usageGuideClosed)) << app.story();
        }
        waitForQuietScreen();

        // Zeta's tile, the first named folder under home and the default
        // folder on the rail, opens its page; the museum button sits at the
        // page's top right.
        const QImage home = screenNow();
        ASSERT_TRUE(click(QPoint(window.x() + 33, window.y() + 106 + 82)));
        ASSERT_TRUE(screenChangedFrom(home)) << "the folder page";
        saveQuietScreenshot(QStringLiteral("museum-live-folder.png"));
        ASSERT_TRUE(states::museumClosed(app.state())) << app.story();
        ASSERT_TRUE(click(QPoint(window.x() + window.width() - 80, window.y() + 44)));
        ASSERT_TRUE(app.waitForState(states::museumOpen)) << app.story();
        // The first scan reads the records.
        ASSERT_TRUE(app.waitForState(states::museumLoaded)) << app.story();
        saveQuietScreenshot(QStringLiteral("museum-live-network.png"));
    }

    // Where the workbench shows, once `openMuseum` has found it.
    QRect window;
};

} // namespace velmora::test
