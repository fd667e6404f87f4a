// Resident memory of the built application after a walk through its records
// and its idea network, on a private X11 desktop, driven as a person drives
// it: the pointer and keys, finding what they aim at through the
// application's accessibility tree. The home holds finished records of about
// 1,700 characters, each with three stored viewpoints. Each record is found
// with the home's search, opened by a click on its card, shown until its
// viewpoints are on screen, and left by "Back to home"; then the idea network
// is opened from the home, shown until its first scan is read, and left with
// Ctrl+[, a number of times. The resident size (and its parts: anonymous,
// file-backed; private clean and dirty from smaps_rollup) is read at rest on
// the home after the start, after the opens and after the network visits,
// against the goal of staying within 30 MB of the start figure. The bench
// trims nothing: each figure is what the application holds by itself.
//
// Usage: velmora_application_record_walk_bench
//   WALK_RECORDS=25 WALK_MUSEUM=4 WALK_REST_S=10 (defaults); WALK_KEYWORDS=1
//   gives the museum three fixed keywords instead of those it discovers
//   WALK_SMAPS=<folder> keeps /proc/<pid>/smaps at each moment there, for a
//   diff of what grew by mapping.
// Build in Release with the tests' helpers; needs Xvfb, openbox, trayer,
// xdotool and the accessibility bus.

#include "BenchSettings.h"
#include "VelmoraTrovik/applive/MuseumLiveSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace velmora::test {
namespace {

using bench::setting;

QString title(int n)
{
    return QStringLiteral("Walk record %1").arg(n + 1, 2, 10, QLatin1Char('0'));
}

QString recordText(int n)
{
    QString text;
    for (int i = 0; text.size() < 1700; ++i)
        text += QStringLiteral(
            "Record %1, point %2: the team agreed that module %2 finishes its tests in week %3. ")
                    .arg(n + 1)
                    .arg(i)
                    .arg(i % 7 + 1);
    return text.trimmed();
}

QString viewpoint(int n, int point)
{
    return QStringLiteral("Record %1 plans module %2 and its tests").arg(n + 1).arg(point);
}

// A finished session of today with `raw` as its transcript and three
// viewpoints of a completed analysis that quote it.
void writeAnalysedSession(int n, int minutesAgo)
{
    static GateFileManager files([] { return AppLanguage::en; });
    static LongSessionNoRecordPresentation records;
    const LongSessionTranscriptStore::Environment environment { Clock::system(), files, records };
    const QString base = bench::longSessionsBase();
    const QString raw = recordText(n);
    const QUuid id = QUuid::createUuid();
    const LongSessionTranscriptStore store(
        QDir(base).filePath(id.toString(QUuid::WithoutBraces).toUpper()), environment);
    const QDateTime started = Clock::system().wallNow().addSecs(-60 * minutesAgo);
    ASSERT_TRUE(store.create(started, std::nullopt, LongSessionAudioSource::microphone));
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), raw));
    ASSERT_TRUE(store.markTerminal(started.addSecs(120), 120, raw.size(), QStringLiteral("complete")));
    Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest);
    manifest->displayTitle = title(n);
    manifest->displayTitleSource = LongSessionDisplayTitleSource::user;
    ASSERT_TRUE(store.writeManifest(*manifest));

    LongSessionInsightState insights;
    insights.phase = QStringLiteral("completed");
    insights.updatedAt = started.addSecs(180);
    QList<LongSessionInsightItem> items;
    for (int point = 0; point < 3; ++point) {
        const QString quote = QStringLiteral("module %1 finishes its tests").arg(point);
        const qint64 start = raw.indexOf(quote);
        LongSessionInsightItem item;
        item.seq = point + 1;
        item.point = viewpoint(n, point);
        item.detail = QStringLiteral("Agreed in record %1.").arg(n + 1);
        item.createdAt = insights.updatedAt;
        item.startChar = start;
        item.endChar = start + quote.size();
        item.sourceQuote = quote;
        item.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
        item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { start, start + quote.size(), quote } };
        items.push_back(item);
    }
    insights.items = items;
    insights.finalItems = items;
    ASSERT_TRUE(store.activateAnalysisResult(insights, QUuid::createUuid(), std::nullopt));
}

struct Footprint {
    double rss = 0;
    double anonymous = 0;
    double files = 0;
    double privateClean = 0;
    double privateDirty = 0;
    double pss = 0;
};

double kilobytesOf(const QString& text, const QString& key)
{
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed().split(u' ').value(0).toDouble();
    }
    return 0;
}

Footprint footprint(qint64 pid)
{
    const QString status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    const QString rollup = readAll(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    return { kilobytesOf(status, QStringLiteral("VmRSS")) / 1024,
        kilobytesOf(status, QStringLiteral("RssAnon")) / 1024,
        kilobytesOf(status, QStringLiteral("RssFile")) / 1024,
        kilobytesOf(rollup, QStringLiteral("Private_Clean")) / 1024,
        kilobytesOf(rollup, QStringLiteral("Private_Dirty")) / 1024,
        kilobytesOf(rollup, QStringLiteral("Pss")) / 1024 };
}

class ApplicationRecordWalk : public MuseumLiveHome {
protected:
    RunningApplication app;

    qint64 pid() { return app.process().processId(); }
    AtspiElementRef labelWith(const QString& words)
    {
        return findShowing(application(pid()),
            [&](const AtspiElement& element) { return element.name().value_or(QString()).contains(words); });
    }
    AtspiElementRef shownNamed(const QString& name, const QString& role = {})
    {
        AtspiElementRef found;
        waitUntil([&] {
            found = showingNamed(pid(), name, role);
            const std::optional<QRect> extents = found ? found->screenExtents() : std::nullopt;
            return extents && !extents->isEmpty();
        });
        return found;
    }
    QString tree()
    {
        QString out;
        describeShowing(application(pid()), out);
        return out;
    }

    void rest(const QString& moment)
    {
        paceInput(setting("WALK_REST_S", 10) * 1000);
        const QString folder = qEnvironmentVariable("WALK_SMAPS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            // A file of /proc tells no size: read, not copied.
            QFile out(QDir(folder).filePath(moment + QStringLiteral(".smaps")));
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(readAll(QStringLiteral("/proc/%1/smaps").arg(pid())).toUtf8());
        }
    }

    static void report(const char* moment, const Footprint& f, const Footprint& start)
    {
        std::printf(
            "[ FIGURE ] %s: RSS %.1f MB (anonymous %.1f, files %.1f; private clean %.1f, private dirty "
            "%.1f), PSS %.1f MB, %+.1f MB against the start\n",
            moment, f.rss, f.anonymous, f.files, f.privateClean, f.privateDirty, f.pss, f.rss - start.rss);
        std::fflush(stdout);
    }

    // Finds the record with the home's search, opens it, waits for its
    // viewpoints and goes back home; false when its viewpoints never showed.
    bool openRecord(int n)
    {
        const AtspiElementRef search
            = shownNamed(LongSessionHistoryTexts::search(kEnglish), QStringLiteral("text"));
        EXPECT_TRUE(search) << tree().toStdString();
        if (!search)
            return false;
        EXPECT_TRUE(clickOn(search));
        paceInput(150);
        EXPECT_TRUE(key(QStringLiteral("ctrl+a")));
        EXPECT_TRUE(
            xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), title(n) }));
        AtspiElementRef card;
        const auto found = [&] {
            card = labelWith(title(n));
            return card && search->text() == title(n);
        };
        // The home lists the latest records first; an older one is found
        // once the list has loaded more.
        for (int more = 0; more < 5 && !waitUntil(found, 4000); ++more) {
            const AtspiElementRef load
                = showingNamed(pid(), LongSessionHistoryTexts::loadMore(kEnglish), kButton);
            if (load) {
                EXPECT_TRUE(clickOn(load));
            }
        }
        if (!found()) {
            ADD_FAILURE() << title(n).toStdString() << " is not listed\n" << tree().toStdString();
            return false;
        }
        // The list narrows in a moment after the text; the card is clicked
        // where it then stands.
        paceInput(400);
        card = labelWith(title(n));
        const AppState before = app.state();
        EXPECT_TRUE(clickOn(card)) << title(n).toStdString();
        if (!app.waitForState(states::recordOpenedAfter(before))) {
            ADD_FAILURE() << title(n).toStdString() << " did not open\n" << app.story();
            return false;
        }
        const bool shown = waitUntil([&] { return labelWith(viewpoint(n, 0)) != nullptr; }, 15000);
        if (!shown)
            saveDesktopScreenshot(QStringLiteral("walk-no-viewpoints.png"));
        else if (n == 0)
            saveDesktopScreenshot(QStringLiteral("walk-record.png"));
        paceInput(300);
        const AtspiElementRef back = shownNamed(LongSessionFrameTexts::backToHome(kEnglish), kButton);
        EXPECT_TRUE(back) << tree().toStdString();
        EXPECT_TRUE(clickOn(back));
        EXPECT_TRUE(app.waitForState([](const AppState& s) {
            return s.is("workbench.page", QStringLiteral("home"));
        })) << app.story();
        return shown;
    }

    // The idea network from the default folder's page, left with Ctrl+[
    // for that page and then for the home.
    void visitMuseum()
    {
        const AtspiElementRef folder = shownNamed(QStringLiteral("Default record folder"), kButton);
        ASSERT_TRUE(folder) << tree().toStdString();
        ASSERT_TRUE(clickOn(folder));
        const AtspiElementRef button = shownNamed(LongSessionHomeTexts::museumTitle(kEnglish), kButton);
        ASSERT_TRUE(button) << tree().toStdString();
        ASSERT_TRUE(clickOn(button));
        ASSERT_TRUE(app.waitForState(states::museumLoaded, 60000)) << app.story();
        waitForQuietScreen();
        if (!shotTaken) {
            saveDesktopScreenshot(QStringLiteral("walk-museum.png"));
            shotTaken = true;
        }
        ASSERT_TRUE(key(QStringLiteral("ctrl+bracketleft")));
        ASSERT_TRUE(app.waitForState(states::museumClosed)) << app.story();
        const AtspiElementRef home = shownNamed(QStringLiteral("Home"), kButton);
        ASSERT_TRUE(home) << tree().toStdString();
        ASSERT_TRUE(clickOn(home));
        ASSERT_TRUE(shownNamed(LongSessionHistoryTexts::search(kEnglish), QStringLiteral("text")))
            << tree().toStdString();
        paceInput(500);
    }

    bool shotTaken = false;
};

TEST_F(ApplicationRecordWalk, Walk)
{
    const int records = setting("WALK_RECORDS", 25);
    const int visits = setting("WALK_MUSEUM", 4);
    // A new user's museum finds its keywords in the records; WALK_KEYWORDS=1
    // gives it three fixed ones instead, without the discovery.
    if (setting("WALK_KEYWORDS", 0) == 1)
        writeRules({ QStringLiteral("module"), QStringLiteral("team"), QStringLiteral("tests") });
    for (int n = 0; n < records; ++n)
        ASSERT_NO_FATAL_FAILURE(writeAnalysedSession(n, records - n));
    {
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
        // The record page in its standard layout, its insight panel beside
        // the transcript.
        ASSERT_TRUE(defaults.set(QStringLiteral("longSessionDisplayMode"), QStringLiteral("standard")));
        ASSERT_TRUE(defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(),
            QStringLiteral("homeActions,liveRecording,modelSetup,recordPreparation,recordingResult")));
        ASSERT_TRUE(markUsageGuideSeen(defaults));
    }
    ASSERT_TRUE(PrivateX11Desktop::enableAccessibility());
    AtspiAccessibility::setTimeout(std::chrono::seconds(3));
    ASSERT_TRUE(app.start({}));
    ASSERT_TRUE(waitUntil([&] { return visibleWorkbench(pid()).has_value(); }, 30000))
        << app.output().toStdString();
    // The home lists its first twenty at once, the rest on scrolling.
    ASSERT_TRUE(app.waitForState(states::homeLists(std::min(records, 20)), 60000)) << app.story();
    waitForQuietScreen();
    std::printf("[ FIGURE ] load average at the start: %s\n",
        qPrintable(readAll(QStringLiteral("/proc/loadavg")).trimmed()));
    rest(QStringLiteral("start"));
    const Footprint start = footprint(pid());
    report("at rest after the start", start, start);

    int shown = 0;
    for (int n = 0; n < records; ++n) {
        shown += openRecord(n) ? 1 : 0;
        if (HasFailure())
            return;
    }
    rest(QStringLiteral("opens"));
    std::printf("[ FIGURE ] records opened: %d, their viewpoints shown in %d\n", records, shown);
    report("at rest on home after the record opens", footprint(pid()), start);

    for (int i = 0; i < visits; ++i) {
        ASSERT_NO_FATAL_FAILURE(visitMuseum());
        if (i == 0) {
            rest(QStringLiteral("museum1"));
            report("at rest on home after the first idea network visit", footprint(pid()), start);
        }
    }
    rest(QStringLiteral("museum"));
    const Footprint end = footprint(pid());
    std::printf("[ FIGURE ] idea network visits: %d\n", visits);
    report("at rest on home after the idea network visits", end, start);
    std::printf("[ FIGURE ] growth over the start: %+.1f MB (goal < 30); load average at the end: %s\n",
        end.rss - start.rss, qPrintable(readAll(QStringLiteral("/proc/loadavg")).trimmed()));
    std::fflush(stdout);
    ::kill(pid_t(pid()), SIGTERM);
    EXPECT_TRUE(app.process().waitForFinished(15000));
}

TEST(ApplicationRecordWalkRun, OnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("ApplicationRecordWalk.*"), 1, 1200000);
}

} // namespace
} // namespace velmora::test
