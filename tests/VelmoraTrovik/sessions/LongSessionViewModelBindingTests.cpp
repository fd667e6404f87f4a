#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewMessages.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "support/FakeClock.h"
#include "support/LongSessionScreenEnvironment.h"

#include <QTimeZone>

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"

namespace velmora {
namespace {

using Group = LongSessionViewModel::Group;

// A panel bound the way a window binds one: it holds the screen state
// `const`, counts what each signal told it, keeps its own copy of the
// transcript by appending what is announced, and shows the error line in the
// interface language, drawn again when the language changes.
class StandInPanel {
public:
    // Listening starts here: text the model already held would be neither counted nor copied into
    // shownTranscript.
    StandInPanel(const LongSessionViewModel& model, AppSettings& settings)
        : m_model(model), m_settings(settings)
    {
        count(&LongSessionViewModel::statusChanged, Group::status);
        count(&LongSessionViewModel::structureChanged, Group::structure);
        count(&LongSessionViewModel::insightsChanged, Group::insights);
        count(&LongSessionViewModel::historyChanged, Group::history);
        count(&LongSessionViewModel::metricsChanged, Group::metrics);
        count(&LongSessionViewModel::fileProgressChanged, Group::fileProgress);
        // The transcript signal carries a payload, so it has its own slot instead of going through
        // count(), and that slot must raise the counter itself.
        QObject::connect(&model, &LongSessionViewModel::transcriptChanged, &m_context,
            [this](const LongSessionTranscriptChange& change) {
                ++fired[Group::transcript];
                transcriptChanges.push_back(change);
                // Appended text goes onto the panel's own copy, so a missed or doubled
                // announcement leaves it different from rawText(). After a replacement the old
                // copy is worthless and the whole text is read again.
                shownTranscript = change.replaced ? m_model.rawText() : shownTranscript + change.appendedText;
            });
        QObject::connect(&model, &LongSessionViewModel::statusChanged, &m_context, [this] { drawError(); });
        // The label holds rendered text, so a language change has to draw it again even when the
        // status stays the same.
        QObject::connect(&settings, &AppSettings::settingsChanged, &m_context, [this] { drawError(); });
    }

    // Keeps shownTranscript and shownError, because a later append builds on the copy and would no
    // longer match rawText() if it were cleared.
    void forget()
    {
        fired.clear();
        transcriptChanges.clear();
    }

    // A group gets an entry only when it fires, so comparing the whole map also proves that the
    // other groups stayed silent.
    std::map<Group, int> fired;
    std::vector<LongSessionTranscriptChange> transcriptChanges;
    QString shownTranscript;
    QString shownError;

private:
    template <class Signal> void count(Signal signal, Group group)
    {
        QObject::connect(&m_model, signal, &m_context, [this, group] { ++fired[group]; });
    }

    void drawError()
    {
        const auto& error = m_model.messages().errorMessage;
        // With no error stored the label becomes empty, so an old message does not outlast its
        // error.
        shownError = error ? error->text(m_settings.appLanguage()) : QString();
    }

    const LongSessionViewModel& m_model;
    AppSettings& m_settings;
    // Declared last and so destroyed first: the connections end before the members their slots
    // write to are gone.
    QObject m_context;
};

class LongSessionViewModelBindingTest : public ::testing::Test {
protected:
    // The body runs after the members below are built, so the panel is already connected when the
    // language is set.
    LongSessionViewModelBindingTest() { settings.setAppLanguageRaw(QStringLiteral("zhCN")); }

    // Declaration order matters: defaults needs dir, settings needs defaults, the model needs
    // these and the clock, and the panel needs the model.
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath("defaults.json"), Clock::system() };
    AppSettings settings { defaults };
    test::FakeClock clock;
    // The language the screen renders in.
    AppLanguage current = AppLanguage::zhCN;
    // The lambda reads current when it is called, so a test switches the model's language by plain
    // assignment. The panel takes its language from settings instead, and the two are set
    // separately.
    test::ProjectedLongSessionModel model { dir.filePath("sessions"),
        { defaults, settings, [this] { return current; }, clock, QTimeZone::utc(),
            QStringLiteral("en_US_POSIX") } };
    StandInPanel panel { model, settings };
};

TEST_F(LongSessionViewModelBindingTest, anAppendedSegmentFiresTheTranscriptOnceWithItsText)
{
    test::owners(model).transcript().piecePublished(QStringLiteral("第一段。"));
    test::owners(model).transcript().previewHeard(QStringLiteral("正在识别"));
    panel.forget();
    // Taken after a first segment and a preview, so the append is tested on a transcript that is
    // not empty.
    const QString before = model.rawText();

    test::owners(model).transcript().piecePublished(QStringLiteral("第二段。"));

    EXPECT_EQ(panel.fired, (std::map<Group, int> { { Group::transcript, 1 } }));
    ASSERT_EQ(panel.transcriptChanges.size(), 1u);
    EXPECT_FALSE(panel.transcriptChanges[0].replaced);
    ASSERT_TRUE(model.rawText().startsWith(before));
    // The announced text must be the full growth of rawText(), including anything placed between
    // the segments, not merely the published piece.
    EXPECT_EQ(panel.transcriptChanges[0].appendedText, model.rawText().mid(before.size()));
    EXPECT_TRUE(panel.transcriptChanges[0].appendedText.endsWith(QStringLiteral("第二段。")));
    EXPECT_EQ(panel.shownTranscript, model.rawText());
    // The preview line belongs to the segments still being recognised.
    EXPECT_EQ(model.partialText(), QStringLiteral("正在识别"));
}

TEST_F(LongSessionViewModelBindingTest, theWritesOfOneBatchFireEachGroupOnce)
{
    {
        // The batch holds signals back until it is destroyed at the closing brace, which is why
        // the check inside the scope expects none and the one after it expects them all.
        LongSessionSessionModel::ChangeBatch batch(model);
        test::owners(model).transcript().segmentsWaiting(2);
        test::owners(model).transcript().piecePublished(QStringLiteral("Hello"));
        test::owners(model).transcript().segmentsDone(1);
        test::owners(model).transcript().piecePublished(QStringLiteral("world"));
        test::owners(model).transcript().segmentLatencyMeasured(model.lastSegmentLatencySeconds(), 1.5);
        test::owners(model).transcript().previewHeard(QStringLiteral("and"));
        EXPECT_TRUE(panel.fired.empty());
    }
    // Six writes come out as two signals, one for each group they touched.
    EXPECT_EQ(panel.fired, (std::map<Group, int> { { Group::transcript, 1 }, { Group::metrics, 1 } }));
    ASSERT_EQ(panel.transcriptChanges.size(), 1u);
    // The transcript was empty before the batch, so the single appended text has to cover both
    // pieces and equal the whole of rawText().
    EXPECT_EQ(panel.transcriptChanges[0].appendedText, model.rawText());
    EXPECT_EQ(panel.shownTranscript, model.rawText());
}

TEST_F(LongSessionViewModelBindingTest, aTranscriptThatDoesNotGrowIsAnnouncedAsReplaced)
{
    test::owners(model).transcript().piecePublished(QStringLiteral("一段不会留下的文字。"));
    const struct {
        const char* name;
        std::function<void(LongSessionSessionModel&)> write;
    } cases[] = {
        { "edited", [](auto& m) { test::owners(m).transcript().textTaken(QStringLiteral("改过的文字。")); } },
        { "reset", [](auto& m) { test::owners(m).sessionForgotten(); } },
        { "loaded",
            [](auto& m) {
                test::owners(m).transcript().transcriptRead(
                    LongSessionRawPresentation(QStringLiteral("另一场会。"), false));
            } },
    };
    for (const auto& c : cases) {
        // Puts the same text back for each case. Otherwise "loaded" would start from what "reset"
        // left behind, and growth from an empty transcript is announced as an append.
        test::owners(model).transcript().textTaken(QStringLiteral("一段不会留下的文字。"));
        panel.forget();
        c.write(model);
        ASSERT_EQ(panel.transcriptChanges.size(), 1u) << c.name;
        EXPECT_TRUE(panel.transcriptChanges[0].replaced) << c.name;
        // A replacement carries no text of its own, so a view has to read rawText() to follow it.
        EXPECT_TRUE(panel.transcriptChanges[0].appendedText.isEmpty()) << c.name;
        EXPECT_EQ(panel.shownTranscript, model.rawText()) << c.name;
    }
}

// Each write reaches the panel that shows it, once, and no other.
TEST_F(LongSessionViewModelBindingTest, eachWriteFiresTheSignalOfWhatItChanges)
{
    const struct {
        const char* name;
        std::function<void(LongSessionSessionModel&)> write;
        Group group;
    } cases[] = {
        { "error", [](auto& m) { test::owners(m).binding().errorReported(QStringLiteral("x")); },
            Group::status },
        { "title", [](auto& m) { test::owners(m).transcript().titleShown(QStringLiteral("t")); }, Group::status },
        { "preview", [](auto& m) { test::owners(m).transcript().previewHeard(QStringLiteral("p")); },
            Group::transcript },
        { "structure", [](auto& m) { test::owners(m).structure().draftEditSaved(QStringLiteral("s")); },
            Group::structure },
        { "cards",
            [](auto& m) {
                test::owners(m).insights().windowCardsAccepted(std::nullopt, { LongSessionInsightItem() });
            },
            Group::insights },
        { "insight error", [](auto& m) { test::owners(m).insights().windowDigested(true); }, Group::insights },
        { "history error",
            [](auto& m) { test::owners(m).binding().historyErrorReported(QStringLiteral("h")); },
            Group::history },
        { "throughput", [](auto& m) { test::owners(m).transcript().throughputReported(QStringLiteral("q")); },
            Group::metrics },
        // A waveform of one level throughout: heard again, it stays as it is.
        { "levels",
            [](auto& m) {
                // Filling the whole window takes many writes; the batch folds them into the one
                // signal that the table expects.
                const LongSessionSessionModel::ChangeBatch batch(m);
                for (int i = 0; i < LongSessionSessionModel::kInputLevelSampleCount; ++i)
                    test::owners(m).transcript().inputLevelHeard(0.5f, {}, 0);
            },
            Group::metrics },
        { "file progress", [](auto& m) { test::owners(m).fileImport().transcriptionCounted(3, 0); },
            Group::fileProgress },
        { "staged file", [](auto& m) { test::owners(m).fileImport().importStaged(QStringLiteral("/tmp/a.m4a")); },
            Group::fileProgress },
    };
    // The model is not reset between cases, so each write must differ from the state the earlier
    // ones left, or its first run would fire nothing.
    for (const auto& c : cases) {
        panel.forget();
        c.write(model);
        EXPECT_EQ(panel.fired, (std::map<Group, int> { { c.group, 1 } })) << c.name;
        // The same value again changes nothing.
        panel.forget();
        c.write(model);
        // The cards case is exempt, so nothing is claimed here about accepting the same cards
        // twice. The string_view makes this a comparison of characters rather than of pointers.
        if (std::string_view(c.name) != "cards") {
            EXPECT_TRUE(panel.fired.empty()) << c.name;
        }
    }
}

TEST_F(LongSessionViewModelBindingTest, aStoredMessageIsShownAgainInTheNewLanguage)
{
    // The message is stored as a reference to its text function, not as finished text, which is
    // what lets it be drawn in another language later.
    test::owners(model).binding().errorReported(
        LongSessionMessage::of<&LongSessionL10n::fileImportBusy>());
    EXPECT_EQ(panel.shownError, LongSessionL10n::fileImportBusy(AppLanguage::zhCN));

    for (const char* language : { "en", "zhTW" }) {
        // The result is dereferenced unchecked, so the list may hold only names that parse.
        // Neither is the starting zhCN, so each pass is a real change.
        const AppLanguage lang = *appLanguageFromString(QString::fromLatin1(language));
        settings.setAppLanguageRaw(QString::fromLatin1(language));
        // The redraw hangs on settingsChanged, so the test polls for the new text instead of
        // expecting it as soon as the setter returns.
        ASSERT_TRUE(test::waitUntil([&] {
            return panel.shownError == LongSessionL10n::fileImportBusy(lang);
        })) << language
            << ": " << panel.shownError.toStdString();
    }
}

TEST_F(LongSessionViewModelBindingTest, aMessageKeepsItsArgumentsAcrossLanguages)
{
    // Four kinds of message are stored once and then read in each language: a text function with
    // numbers, a set of three translations, a plain string, and a function that takes the language
    // as its last argument rather than its first.
    test::owners(model).transcript().throughputReported(LongSessionMessage::of<&LongSessionL10n::backlog>(12, 5));
    test::owners(model).binding().errorReported(LongSessionMessage(
        LocalizedText { QStringLiteral("简"), QStringLiteral("繁"), QStringLiteral("en") }));
    test::owners(model).binding().historyErrorReported(QStringLiteral("provider said no"));
    test::owners(model).fileImport().sliceRetried(
        LongSessionMessage::of<&meetingAudioFailureMessage>(MeetingAudioFailure::timeline));
    for (const AppLanguage lang : kAllAppLanguages) {
        // Nothing is written again inside the loop, so the getters must render the stored messages
        // at the time of the call.
        current = lang;
        EXPECT_EQ(model.throughputStatus(), LongSessionL10n::backlog(lang, 12, 5))
            << toString(lang).toStdString();
        EXPECT_EQ(model.errorMessage(),
            LocalizedText({ QStringLiteral("简"), QStringLiteral("繁"), QStringLiteral("en") }).text(lang));
        // A plain string has no translations and reads the same in each language.
        EXPECT_EQ(model.historyError(), QStringLiteral("provider said no"));
        EXPECT_EQ(
            model.fileProgressNotice(), meetingAudioFailureMessage(MeetingAudioFailure::timeline, lang));
    }
    // The same key with other arguments is another message.
    panel.forget();
    // Repeating 12 and 5 is silent, while 13 and 5 fires once: the arguments count when messages
    // are compared, not just the text function.
    test::owners(model).transcript().throughputReported(LongSessionMessage::of<&LongSessionL10n::backlog>(12, 5));
    EXPECT_TRUE(panel.fired.empty());
    test::owners(model).transcript().throughputReported(LongSessionMessage::of<&LongSessionL10n::backlog>(13, 5));
    EXPECT_EQ(panel.fired, (std::map<Group, int> { { Group::metrics, 1 } }));
}

} // namespace
} // namespace velmora
