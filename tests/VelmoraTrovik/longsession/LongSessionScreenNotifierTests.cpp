/*
 * Checks which change signals a long-session screen emits, in what order and how often, when
 * properties of the model behind it change. A table pairs a property with its notifier and its
 * group's signal, and a log that connects by reflection to the screen and its history and insights
 * faces records what really fires, so tests compare recorded lists with table rows. Changes are
 * made either bare, which announces at once, or inside a ChangeBatch, which announces when it goes
 * out of scope. The table has to follow the property enum, because the expected order of a batch
 * is taken from it.
 */
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"

#include <QByteArrayList>
#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {
namespace {

using Property = LongSessionViewModel::Property;
using Group = LongSessionViewModel::Group;

// Every signal the screen and its two faces fire, in the order they fire,
// as "<face>.<signal>".
class SignalLog : public QObject {
    Q_OBJECT

public:
    // Connects on construction, so signals fired earlier are not recorded. The addresses of the
    // screen and its faces serve as lookup keys; a test creates the log after the screen, so the
    // log is destroyed first.
    explicit SignalLog(const LongSessionViewModel& screen)
    {
        // The last argument becomes the prefix of the recorded names and has to match the table's
        // spelling, as in "history.historyBrowsingChanged".
        listen(screen, LongSessionViewModel::staticMetaObject, "screen");
        listen(screen.history(), *screen.history().metaObject(), "history");
        listen(screen.insights(), *screen.insights().metaObject(), "insights");
    }
    // Each notifier without arguments the three declare, by the same name.
    const QByteArrayList& notifiers() const { return m_notifiers; }
    // Hands over what was heard and leaves the list empty, so the next comparison starts from
    // nothing. Signals not taken would stand in front of the newer ones in the next list.
    QByteArrayList take() { return std::exchange(m_heard, {}); }

private Q_SLOTS:
    // One slot serves every connection. sender() and senderSignalIndex() have a meaning only while
    // a signal is calling the slot, and together they find the name that listen() stored. An
    // unknown pair would be recorded as an empty name, which equals no row of the table.
    void heard() { m_heard.append(m_names.value(qMakePair(sender(), senderSignalIndex()))); }

private:
    // Starts at methodOffset(), so signals inherited from a base class, such as QObject's
    // destroyed(), are neither heard nor listed. Signals with arguments are connected too, since a
    // slot may take fewer arguments than the signal; they show up in the log but not among the
    // notifiers.
    void listen(const QObject& face, const QMetaObject& meta, const QByteArray& faceName)
    {
        // Looked up by its normalized signature. If the slot were renamed without this string, the
        // index would be -1, the method invalid, and nothing would be connected.
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("heard()"));
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray name = faceName + '.' + method.name();
            // The key pairs the object with the index because method indexes are counted per
            // class: the same number can stand for one signal on the screen and another on a face.
            m_names.insert(qMakePair(&face, i), name);
            // A group signal can look just like a notifier, with no arguments and a name ending in
            // "Changed", so the names in kGroupSignals are left out by their full, prefixed
            // spelling.
            if (method.parameterCount() == 0 && method.name().endsWith("Changed")
                && !kGroupSignals.contains(name))
                m_notifiers.append(name);
            connect(&face, method, this, slot);
        }
    }

    inline static const QSet<QByteArray> kGroupSignals { "screen.statusChanged", "screen.structureChanged",
        "screen.insightsChanged", "screen.historyChanged", "screen.metricsChanged",
        "screen.fileProgressChanged" };
    QHash<QPair<const QObject*, int>, QByteArray> m_names;
    QByteArrayList m_notifiers;
    QByteArrayList m_heard;
};

// One row of the table below. Both strings are compared as QByteArray with what SignalLog records,
// so the face prefix and the spelling have to match exactly.
struct Announced {
    Property property;
    const char* notifier;
    const char* group;
};

// What a change of each property announces: its notifier on the face that
// shows it, then the signal of its group. In the order of the properties.
const Announced kAnnounced[] = {
    { Property::phase, "screen.phaseChanged", "screen.statusChanged" },
    { Property::mode, "screen.modeChanged", "screen.statusChanged" },
    { Property::sessionBound, "screen.sessionBoundChanged", "screen.statusChanged" },
    { Property::activeSessionDirectory, "screen.activeSessionDirectoryChanged", "screen.statusChanged" },
    { Property::sessionOrigin, "screen.sessionOriginChanged", "screen.statusChanged" },
    { Property::errorMessage, "screen.errorMessageChanged", "screen.statusChanged" },
    { Property::retainAudioForRetry, "screen.retainAudioForRetryChanged", "screen.statusChanged" },
    { Property::statusDetail, "screen.statusDetailChanged", "screen.statusChanged" },
    { Property::recognitionLanguageRaw, "screen.recognitionLanguageRawChanged", "screen.statusChanged" },
    { Property::sessionTitle, "screen.sessionTitleChanged", "screen.statusChanged" },
    { Property::manualNote, "screen.manualNoteChanged", "screen.statusChanged" },
    { Property::resumableSessionDirectory, "screen.resumableSessionDirectoryChanged",
        "screen.statusChanged" },
    { Property::continuationBaseSeconds, "screen.continuationBaseSecondsChanged", "screen.statusChanged" },
    { Property::selectedEngine, "screen.selectedEngineChanged", "screen.statusChanged" },
    { Property::hasSourceAudioFile, "screen.hasSourceAudioFileChanged", "screen.statusChanged" },
    { Property::rawText, "screen.rawTextChanged", "screen.transcriptChanged" },
    { Property::formattedRawText, "screen.formattedRawTextChanged", "screen.transcriptChanged" },
    { Property::partialText, "screen.partialTextChanged", "screen.transcriptChanged" },
    { Property::rawEditingAllowed, "screen.rawEditingAllowedChanged", "screen.transcriptChanged" },
    { Property::rawEditError, "screen.rawEditErrorChanged", "screen.transcriptChanged" },
    { Property::structurePhase, "screen.structurePhaseChanged", "screen.structureChanged" },
    { Property::structureStatusLabel, "screen.structureStatusLabelChanged", "screen.structureChanged" },
    { Property::structuredText, "screen.structuredTextChanged", "screen.structureChanged" },
    { Property::structureError, "screen.structureErrorChanged", "screen.structureChanged" },
    { Property::structureProgressCurrent, "screen.structureProgressCurrentChanged",
        "screen.structureChanged" },
    { Property::structureProgressTotal, "screen.structureProgressTotalChanged", "screen.structureChanged" },
    { Property::structureFromLiveSnapshot, "screen.structureFromLiveSnapshotChanged",
        "screen.structureChanged" },
    { Property::insightPhase, "screen.insightPhaseChanged", "screen.insightsChanged" },
    { Property::insightGenerationInFlight, "screen.insightGenerationInFlightChanged",
        "screen.insightsChanged" },
    { Property::insightOverview, "screen.insightOverviewChanged", "screen.insightsChanged" },
    { Property::insightPromptPurpose, "screen.insightPromptPurposeChanged", "screen.insightsChanged" },
    { Property::insightPromptPurposeSelectedByUser, "screen.insightPromptPurposeSelectedByUserChanged",
        "screen.insightsChanged" },
    { Property::liveInsightsEnabled, "screen.liveInsightsEnabledChanged", "screen.insightsChanged" },
    { Property::insightError, "screen.insightErrorChanged", "screen.insightsChanged" },
    { Property::insightFallbackNotice, "screen.insightFallbackNoticeChanged", "screen.insightsChanged" },
    { Property::insightItems, "screen.insightItemsChanged", "screen.insightsChanged" },
    { Property::insightSummary, "screen.insightSummaryChanged", "screen.insightsChanged" },
    { Property::insightSourceStale, "screen.insightSourceStaleChanged", "screen.insightsChanged" },
    { Property::cloudRollingProgress, "screen.cloudRollingProgressChanged", "screen.insightsChanged" },
    { Property::insightFinalItems, "insights.insightFinalItemsChanged", "screen.insightsChanged" },
    { Property::insightStreamingItems, "insights.insightStreamingItemsChanged", "screen.insightsChanged" },
    { Property::insightProgressCurrent, "insights.insightProgressCurrentChanged", "screen.insightsChanged" },
    { Property::insightProgressTotal, "insights.insightProgressTotalChanged", "screen.insightsChanged" },
    { Property::insightStageStatusText, "insights.insightStageStatusTextChanged", "screen.insightsChanged" },
    { Property::insightShowsCurrentRunOnly, "insights.insightShowsCurrentRunOnlyChanged",
        "screen.insightsChanged" },
    { Property::insightUsingPreviousResult, "insights.insightUsingPreviousResultChanged",
        "screen.insightsChanged" },
    { Property::cloudInsightSessionDirectories, "insights.cloudInsightSessionDirectoriesChanged",
        "screen.insightsChanged" },
    { Property::folderInsightBatch, "insights.folderInsightBatchChanged", "screen.insightsChanged" },
    { Property::insightFinalNotesUseNaturalSummary, "insights.insightFinalNotesUseNaturalSummaryChanged",
        "screen.insightsChanged" },
    { Property::insightFinalNotesGenerated, "insights.insightFinalNotesGeneratedChanged",
        "screen.insightsChanged" },
    { Property::openingHistoricalSession, "screen.openingHistoricalSessionChanged", "screen.historyChanged" },
    { Property::deletingSession, "screen.deletingSessionChanged", "screen.historyChanged" },
    { Property::historyError, "screen.historyErrorChanged", "screen.historyChanged" },
    { Property::recordArchiveRootUnavailable, "screen.recordArchiveRootUnavailableChanged",
        "screen.historyChanged" },
    { Property::selectedHistoryItem, "history.selectedHistoryItemChanged", "screen.historyChanged" },
    { Property::historyBrowsing, "history.historyBrowsingChanged", "screen.historyChanged" },
    { Property::elapsedSeconds, "screen.elapsedSecondsChanged", "screen.metricsChanged" },
    { Property::completedSegmentCount, "screen.completedSegmentCountChanged", "screen.metricsChanged" },
    { Property::queueDepth, "screen.queueDepthChanged", "screen.metricsChanged" },
    { Property::throughputStatus, "screen.throughputStatusChanged", "screen.metricsChanged" },
    { Property::recognitionRetryStatus, "screen.recognitionRetryStatusChanged", "screen.metricsChanged" },
    { Property::inputLevels, "screen.inputLevelsChanged", "screen.metricsChanged" },
    { Property::lastSegmentLatencySeconds, "screen.lastSegmentLatencySecondsChanged",
        "screen.metricsChanged" },
    { Property::latencyP95Seconds, "screen.latencyP95SecondsChanged", "screen.metricsChanged" },
    { Property::pendingImportURL, "screen.pendingImportURLChanged", "screen.fileProgressChanged" },
    { Property::pendingImportDisplayName, "screen.pendingImportDisplayNameChanged",
        "screen.fileProgressChanged" },
    { Property::selectedFileName, "screen.selectedFileNameChanged", "screen.fileProgressChanged" },
    { Property::fileImportStatus, "screen.fileImportStatusChanged", "screen.fileProgressChanged" },
    { Property::fileProgressDone, "screen.fileProgressDoneChanged", "screen.fileProgressChanged" },
    { Property::fileProgressTotal, "screen.fileProgressTotalChanged", "screen.fileProgressChanged" },
    { Property::fileProgressNotice, "screen.fileProgressNoticeChanged", "screen.fileProgressChanged" },
};

// Turns the result of groupOf() into the table's spelling, so that a row's group column can be
// checked against the group the view model assigns. The switch has no default, which lets a
// compiler warn about an enumerator without a case; a value that matches no case ends in an empty
// name and fails the comparison.
QByteArray groupSignal(Group group)
{
    switch (group) {
    case Group::status:
        return "screen.statusChanged";
    case Group::transcript:
        return "screen.transcriptChanged";
    case Group::structure:
        return "screen.structureChanged";
    case Group::insights:
        return "screen.insightsChanged";
    case Group::history:
        return "screen.historyChanged";
    case Group::metrics:
        return "screen.metricsChanged";
    case Group::fileProgress:
        return "screen.fileProgressChanged";
    }
    return {};
}

// Screens are built over settings that belong to the test, with the interface language, time zone
// and locale name fixed, so the results do not depend on the machine that runs them.
class LongSessionScreenNotifiers : public StoreTest {
protected:
    LongSessionViewModel::Environment environment()
    {
        return LongSessionViewModel::Environment { settings->defaults(), *settings,
            [] { return AppLanguage::en; }, clock, QTimeZone(QByteArrayLiteral("Asia/Shanghai")),
            QStringLiteral("en_US_POSIX") };
    }
    // The returned object serves as both sides of a test: it is passed to ChangeBatch and
    // markChanged() as the model, and to SignalLog as the screen.
    std::unique_ptr<test::ProjectedLongSessionModel> makeScreen()
    {
        return std::make_unique<test::ProjectedLongSessionModel>(base(), environment());
    }

    // Has to stay declared before `settings`, which is made from it. Members are built in
    // declaration order and destroyed in reverse, so the store also outlives the settings.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
};

// Keeps the table complete. A property without a row fails on the count, a row out of place fails
// on its index, and a notifier without a row fails on the final comparison.
TEST_F(LongSessionScreenNotifiers, EveryPropertyAndEveryNotifierHasOneRowInPropertyOrder)
{
    // An assertion rather than an expectation, because the loop below indexes the table up to
    // kPropertyCount and would read past its end if rows were lacking.
    ASSERT_EQ(std::size(kAnnounced), std::size_t(LongSessionViewModel::kPropertyCount));
    QByteArrayList listed;
    for (int i = 0; i < LongSessionViewModel::kPropertyCount; ++i) {
        // Row i has to hold the property whose enum value is i, so Property::mode in row 1 has to
        // have the value 1. The batch test below reads its expected order straight from the rows.
        EXPECT_EQ(kAnnounced[i].property, static_cast<Property>(i)) << kAnnounced[i].notifier;
        listed.append(kAnnounced[i].notifier);
    }
    // No notifier of the three faces is left without its property.
    const auto screen = makeScreen();
    // The log is a temporary that lives to the end of this statement, long enough for its list to
    // be copied. No signal has to fire here.
    QByteArrayList declared = SignalLog(*screen).notifiers();
    // Both lists are sorted because the log collects notifiers face by face in the order they are
    // declared, while the table runs in property order. Comparing lists instead of sets also
    // catches a name that is listed twice.
    std::sort(declared.begin(), declared.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(declared, listed);
}

// Marks a property as changed instead of writing a value to it, so one loop can cover the whole
// table without finding a new value for every type.
TEST_F(LongSessionScreenNotifiers, AChangeOfEachPropertyFiresItsNotifierThenItsGroupAndNothingElse)
{
    const auto screen = makeScreen();
    SignalLog log(*screen);
    for (const Announced& row : kAnnounced) {
        SCOPED_TRACE(row.notifier);
        EXPECT_EQ(groupSignal(LongSessionViewModel::groupOf(row.property)), QByteArray(row.group));
        LongSessionOwnersTestFixture::markChanged(*screen, row.property);
        // Outside a batch the signals have fired by the time markChanged() returns. For
        // Property::mode the list is "screen.modeChanged", "screen.statusChanged". Taking it also
        // empties the log for the batch that follows.
        EXPECT_EQ(log.take(), (QByteArrayList { row.notifier, row.group }));
        // Inside a batch, marked twice: still once each, when the batch ends.
        {
            // The batch announces from its destructor, which is why it has a block of its own and
            // the second comparison stands after the closing brace.
            LongSessionSessionModel::ChangeBatch batch(*screen);
            LongSessionOwnersTestFixture::markChanged(*screen, row.property);
            LongSessionOwnersTestFixture::markChanged(*screen, row.property);
            EXPECT_TRUE(log.take().isEmpty());
        }
        EXPECT_EQ(log.take(), (QByteArrayList { row.notifier, row.group }));
    }
}

// The group signals follow the last notifier of the whole batch, not the notifiers of their own
// group. A slot on a group signal therefore runs when the batch's notifiers have all been
// delivered.
TEST_F(LongSessionScreenNotifiers, ABatchOfEveryPropertyFiresTheNotifiersInPropertyOrderThenEachGroupOnce)
{
    const auto screen = makeScreen();
    SignalLog log(*screen);
    {
        // Marked last to first: the order heard is the properties', not the writes'.
        LongSessionSessionModel::ChangeBatch batch(*screen);
        for (int i = LongSessionViewModel::kPropertyCount - 1; i >= 0; --i)
            LongSessionOwnersTestFixture::markChanged(*screen, static_cast<Property>(i));
    }
    // Built from the table, so a new property needs no edit here. The groups are written out
    // because the table names a group once per row, while a batch fires it once.
    QByteArrayList expected;
    for (const Announced& row : kAnnounced)
        expected.append(row.notifier);
    expected += QByteArrayList { "screen.statusChanged", "screen.transcriptChanged",
        "screen.structureChanged", "screen.insightsChanged", "screen.historyChanged", "screen.metricsChanged",
        "screen.fileProgressChanged" };
    EXPECT_EQ(log.take(), expected);

    // Two groups' properties in one batch: only their notifiers and groups.
    {
        // Marked as fileProgressNotice, insightFinalItems, mode, and heard in the reverse, which
        // is property order. The middle notifier fires on the insights face, but its group signal
        // comes from the screen.
        LongSessionSessionModel::ChangeBatch batch(*screen);
        LongSessionOwnersTestFixture::markChanged(*screen, Property::fileProgressNotice);
        LongSessionOwnersTestFixture::markChanged(*screen, Property::insightFinalItems);
        LongSessionOwnersTestFixture::markChanged(*screen, Property::mode);
    }
    EXPECT_EQ(log.take(),
        (QByteArrayList { "screen.modeChanged", "insights.insightFinalItemsChanged",
            "screen.fileProgressNoticeChanged", "screen.statusChanged", "screen.insightsChanged",
            "screen.fileProgressChanged" }));
}

// The screen is a projection of the model: a road's writes reach its
// properties through the model alone, each once, and the model neither needs
// the screen nor keeps telling one that is gone.
TEST_F(LongSessionScreenNotifiers, ARoadsWritesReachTheScreenOnceThroughTheModelAndTheModelStandsAlone)
{
    // The model is what the test writes to and the screen is what it listens to; they are named
    // separately here to keep the two sides apart.
    const auto model = makeScreen();
    const LongSessionViewModel& screen = model->screen();
    SignalLog log(screen);
    // What a view reads when it hears of the change: the model's new value.
    std::vector<std::pair<QString, LongSessionPhase>> readWhenHeard;
    // Reads the screen while the announcement is still running, as a view's slot would. The phase
    // is recorded along with the text to show that the batch's other writes are in place by then.
    QObject::connect(&screen, &LongSessionViewModel::rawTextChanged, [&] {
        readWhenHeard.push_back({ screen.rawText(), screen.phase() });
    });
    {
        LongSessionSessionModel::ChangeBatch batch(*model);
        // Text and queue depth are written twice in this batch, the depth as 2 and then 3, so a
        // signal per write would show up as a count of 2 below.
        test::drivePhase(*model, LongSessionPhase::recording);
        test::owners(*model).transcript().piecePublished(QStringLiteral("first words"));
        test::owners(*model).transcript().piecePublished(QStringLiteral("then more"));
        test::owners(*model).transcript().segmentsWaiting(2);
        test::owners(*model).transcript().segmentsWaiting(3);
        EXPECT_TRUE(log.take().isEmpty());
        // The screen gives the new value while the batch is still open; what waits is the
        // announcement.
        EXPECT_EQ(screen.rawText(), model->rawText());
    }
    const QByteArrayList heard = log.take();
    // Counts chosen signals and does not compare the whole list, so the same writes are free to
    // change other properties as well, such as the formatted text.
    for (const QByteArray& once : { QByteArray("screen.phaseChanged"), QByteArray("screen.rawTextChanged"),
             QByteArray("screen.queueDepthChanged"), QByteArray("screen.statusChanged"),
             QByteArray("screen.transcriptChanged"), QByteArray("screen.metricsChanged") })
        EXPECT_EQ(heard.count(once), 1) << once.constData() << " in " << heard.join(' ').constData();
    // Has to hold before front() is called, which is undefined on an empty vector. One entry for
    // two published pieces means one announcement, made with the second piece already in the text.
    ASSERT_EQ(readWhenHeard.size(), 1u);
    EXPECT_EQ(readWhenHeard.front().first, model->rawText());
    EXPECT_TRUE(readWhenHeard.front().first.contains(QStringLiteral("then more")));
    EXPECT_EQ(readWhenHeard.front().second, LongSessionPhase::recording);
    EXPECT_EQ(screen.queueDepth(), 3);

    // The asks a road makes of the window arrive once, as they are made.
    QSignalSpy navigation(&screen, &LongSessionViewModel::navigationRequested);
    QSignalSpy left(&screen, &LongSessionViewModel::sessionLeftScreen);
    test::owners(*model).binding().askNavigation(LongSessionViewModel::Destination::home);
    test::owners(*model).binding().announceSessionLeftScreen();
    ASSERT_EQ(navigation.count(), 1);
    // The first argument of the first emission, kept by the spy as a QVariant. The assertion on
    // the count makes sure that there is an emission to read.
    EXPECT_EQ(navigation.front().front().value<LongSessionViewModel::Destination>(),
        LongSessionViewModel::Destination::home);
    EXPECT_EQ(left.count(), 1);

    // A model without a screen, as a road's test builds it, and a model whose
    // screen went first: the writes are kept and read back, and nobody is told.
    LongSessionSessionModel alone(base(), environment());
    // Optional because a spy needs its object when it is built, and that screen exists only inside
    // the block below, while the spy itself stays on after it.
    std::optional<QSignalSpy> goneStatus;
    test::drivePhase(alone, LongSessionPhase::recording);
    {
        // Attached to a model that is already recording, so the move to paused is the one change
        // it hears. It is destroyed at the end of the block, while its model lives on.
        LongSessionViewModel gone(alone);
        goneStatus.emplace(&gone, &LongSessionViewModel::statusChanged);
        test::drivePhase(alone, LongSessionPhase::paused);
        EXPECT_EQ(goneStatus->count(), 1);
    }
    // Batched writes with no screen attached: ending a batch, publishing text and asking for
    // navigation all have to work without a listener. The first round moves to draining and the
    // second to completed, which is the phase read back afterwards.
    for (int i = 0; i < 2; ++i) {
        LongSessionSessionModel::ChangeBatch batch(alone);
        test::drivePhase(alone, i == 0 ? LongSessionPhase::draining : LongSessionPhase::completed);
        test::owners(alone).transcript().piecePublished(QStringLiteral("kept"));
        test::owners(alone).binding().askNavigation(LongSessionViewModel::Destination::session);
    }
    EXPECT_EQ(alone.phase(), LongSessionPhase::completed);
    EXPECT_TRUE(alone.rawText().contains(QStringLiteral("kept")));
}

} // namespace
} // namespace velmora::test

#include "LongSessionScreenNotifierTests.moc"
