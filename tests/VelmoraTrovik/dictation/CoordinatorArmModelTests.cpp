/*
 * Checks the decisions around arming that need little or no recording: error texts per language,
 * the messages shown for an interrupted session, the live session's configuration, and how a
 * missing or unavailable recogniser is judged. Most cases are tables run against static functions
 * or a locally made fake. Tests that need settings or a capture session use the fixture, and the
 * last one arms it and follows the rebuild signals into the panel state. The interface language
 * lives in process-wide defaults, so a scope guard puts it back when a test changes it.
 */
#include "CoordinatorArmFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Kind = TrovikError::Kind;

// Sets the interface language for the scope of one test.
class InterfaceLanguage {
public:
    // The old value is saved in the initialiser list, before the body overwrites it. Reversing
    // that order would save the new language and restore nothing.
    explicit InterfaceLanguage(const char* raw)
        : m_previous(UserDefaults::standard().object("appLanguage"))
    {
        (void)UserDefaults::standard().set("appLanguage", QString::fromLatin1(raw));
    }
    ~InterfaceLanguage()
    {
        // A key that was absent is removed again instead of being given a value, so later code
        // still sees it as unset.
        if (m_previous)
            (void)UserDefaults::standard().set("appLanguage", *m_previous);
        else
            (void)UserDefaults::standard().remove("appLanguage");
    }
    // Leaves the saved value alone, so however often a test switches language, the destructor goes
    // back to the one in force before the guard.
    void set(const char* raw) { (void)UserDefaults::standard().set("appLanguage", QString::fromLatin1(raw)); }

private:
    // Empty when the key was not set at construction.
    std::optional<QVariant> m_previous;
};

} // namespace

// The language is passed in by argument, so these checks do not depend on the stored interface
// language and need no guard.
TEST(CoordinatorArmModelTest, ErrorDescriptionsAreInTheLanguageAsked)
{
    const TrovikError unavailable = TrovikError::of(Kind::selectedRecognitionModelUnavailable);
    EXPECT_EQ(unavailable.description(AppLanguage::en),
        QStringLiteral("The selected speech model is unavailable. Download or select a model in Velmora’s Speech "
                       "Recognition settings."));
    EXPECT_EQ(unavailable.description(AppLanguage::zhTW), QStringLiteral("所選語音模型無法使用，請在 Velmora 的語音辨識設定中下載或重新選擇。"));
    EXPECT_EQ(TrovikError::of(Kind::longSessionBlocksShortDictation).description(AppLanguage::zhTW),
        QStringLiteral("長錄音正在使用麥克風，請先暫停或停止錄音"));
    EXPECT_EQ(TrovikError::of(Kind::recognitionRuntimeNotInstalled).description(AppLanguage::zhTW),
        QStringLiteral("未安裝 whisper.cpp。請安裝 whisper.cpp，並把 whisper-cli 和 whisper-server 放到 PATH 中"
                       "（見 README 的「Local speech recognition (whisper.cpp)」一節）。"));
    EXPECT_EQ(TrovikError::of(Kind::recognitionRuntimeNotInstalled).description(AppLanguage::zhCN),
        QStringLiteral("未安装 whisper.cpp。请安装 whisper.cpp，并把 whisper-cli 和 whisper-server 放到 PATH 中"
                       "（见 README 的“Local speech recognition (whisper.cpp)”一节）。"));
    // Texts without translations stay English.
    EXPECT_EQ(TrovikError::of(Kind::sessionTeardownTimeout).description(AppLanguage::zhTW),
        QStringLiteral("Session teardown did not complete within the expected time."));
}

TEST(CoordinatorArmModelTest, MemoryEmergencyReportsWholeMegabytesAndArmSupersededHasNoDescription)
{
    // 1610612736 / 1048576 is exactly 1536.
    EXPECT_EQ(TrovikError::memoryEmergency(1610612736).description(AppLanguage::en),
        QStringLiteral("Memory emergency — usage reached 1536 MB. Recording stopped automatically."));
    // One byte short of a megabyte gives 0, which shows that the figure is cut down and not
    // rounded to the nearest.
    EXPECT_EQ(TrovikError::memoryEmergency(1048575).description(AppLanguage::en),
        QStringLiteral("Memory emergency — usage reached 0 MB. Recording stopped automatically."));
    // A superseded arm has an empty description, so code that displays errors needs another source
    // of text for it. The interruption message tested below supplies one.
    EXPECT_TRUE(TrovikError::of(Kind::armSuperseded).description(AppLanguage::zhCN).isEmpty());
    // The English text comes back although Chinese was asked for, and the detail is appended
    // unchanged.
    EXPECT_EQ(Error(TrovikError::exportFailed(QStringLiteral("disk full"))).message(AppLanguage::zhCN),
        QStringLiteral("Export failed: disk full"));
}

TEST(CoordinatorArmModelTest, InterruptionMessagesCarryThePrefixOnlyWhereTheyShould)
{
    // Each row pairs an error and a language with the complete expected sentence, so a prefix that
    // is added, lost or doubled fails the row.
    struct Case {
        TrovikError error;
        AppLanguage language;
        QString expected;
    };
    // Three outcomes are covered: the "interrupted" prefix for failures that break a recording,
    // "Action failed" for exports, and no prefix for a cancelled arm, a blocked session or a
    // missing runtime. An empty export detail still leaves the prefix with its trailing space. The
    // memory row passes 1 byte, and no figure appears in the message.
    const std::vector<Case> cases {
        {TrovikError::memoryEmergency(1), AppLanguage::zhCN, QStringLiteral("录音已中断：系统内存压力持续紧张。")},
        {TrovikError::exportFailed(QString()), AppLanguage::en, QStringLiteral("Action failed: ")},
        {TrovikError::exportFailed(QStringLiteral("x")), AppLanguage::zhTW, QStringLiteral("操作失敗：x")},
        {TrovikError::of(Kind::armSuperseded), AppLanguage::en, QStringLiteral("Recording arm cancelled")},
        {TrovikError::of(Kind::armSuperseded), AppLanguage::zhCN, QStringLiteral("录音准备已取消")},
        {TrovikError::of(Kind::sessionTeardownTimeout), AppLanguage::zhTW, QStringLiteral("錄音已中斷：工作階段清理逾時，請重新開始錄音。")},
        {TrovikError::of(Kind::recognizerCreationFailed), AppLanguage::en,
            QStringLiteral("Recording interrupted: Speech session rebuild failed — start again.")},
        {TrovikError::of(Kind::shortDictationBlocksLongSession), AppLanguage::en,
            QStringLiteral("Short dictation is active — finish it before long session")},
        {TrovikError::of(Kind::recognitionRuntimeNotInstalled), AppLanguage::en,
            TrovikError::of(Kind::recognitionRuntimeNotInstalled).description(AppLanguage::en)},
        {TrovikError::onDeviceRecognitionUnavailable(QStringLiteral("zh-CN")), AppLanguage::en,
            QStringLiteral("Recording interrupted: On-device speech language pack missing. Choose Whisper or "
                           "Qwen3-ASR in Velmora’s Speech Recognition settings (Velmora uses on-device recognition "
                           "only).")},
        {TrovikError::audioSessionFailed(QStringLiteral("no input device")), AppLanguage::en,
            QStringLiteral("Recording interrupted: No microphone detected — connect a device and retry")},
    };
    for (const Case& c : cases) {
        // The language number is printed on failure because several rows share an error kind and
        // differ in language.
        EXPECT_EQ(ShortDictationCaptureSession::userFacingSessionErrorMessage(c.error, c.language), c.expected)
            << int(c.language);
    }
}

// Gives the fixture-based tests a suite name of their own. GoogleTest does not allow plain `TEST`
// and `TEST_F` tests, which have different fixture classes, to share one suite.
class CoordinatorArmConfigTest : public CoordinatorArmFixture { };

// An explicit recognition language wins over the interface: "en" with a "zhCN" interface gives
// en-US. With "auto" the interface decides, so "zhTW" gives zh-TW.
TEST_F(CoordinatorArmConfigTest, TheLiveSessionLocaleFollowsTheRecognitionLanguageElseTheInterface)
{
    struct Case {
        const char* recognition;
        const char* interface;
        QString locale;
    };
    // Created after the fixture has stored "en", so that is the value it restores at the end of
    // the test.
    InterfaceLanguage language("en");
    for (const Case& c : {Case {"auto", "zhTW", QStringLiteral("zh-TW")}, Case {"auto", "en", QStringLiteral("en-US")},
             Case {"en", "zhCN", QStringLiteral("en-US")}, Case {"zhCN", "en", QStringLiteral("zh-CN")}}) {
        settings.setRecognitionLanguage(QString::fromLatin1(c.recognition));
        language.set(c.interface);
        // The same capture session serves all rows, so the settings have to be read when the
        // configuration is made and not cached at construction.
        const SessionConfig config = capture->makeSessionConfig();
        EXPECT_EQ(config.recognitionLanguage, c.locale) << c.recognition << " " << c.interface;
        EXPECT_EQ(config.rebuildInterval, 300);
        // Compared exactly, without a tolerance, so the configuration has to hold the very same
        // double as the literal 0.3.
        EXPECT_EQ(config.finalResultGraceSeconds, 0.3);
        EXPECT_TRUE(config.shouldReportPartialResults);
    }
}

// Both conditions are needed. A local model that is unavailable is refused, and so is system
// speech even while it is available.
TEST_F(CoordinatorArmConfigTest, OnlyALocalModelThatIsAvailableMayRecordWithoutTheLivePreview)
{
    struct Case {
        RecognitionRuntimeResourceType type;
        bool available;
        bool allowed;
    };
    for (const Case& c : {Case {RecognitionRuntimeResourceType::localHeavyModel, true, true},
             Case {RecognitionRuntimeResourceType::localHeavyModel, false, false},
             Case {RecognitionRuntimeResourceType::systemSpeech, true, false}}) {
        // A fresh recogniser per row, so no field carries over from the row before.
        FakeRecognizer r;
        r.resourceType = c.type;
        r.available = c.available;
        EXPECT_EQ(ShortDictationCaptureSession::canCaptureWithoutAppleLivePreview(r), c.allowed);
    }
}

// The order of the checks matters because a missing runtime also makes the recogniser unavailable.
// If availability were judged first, the user would be told to pick a model when the runtime is
// what is missing.
TEST(CoordinatorArmModelTest, AnUnavailableRecogniserNamesAMissingRuntimeBeforeAMissingModel)
{
    struct Case {
        const char* name;
        bool runtimeInstalled;
        bool modelAvailable;
        std::optional<Kind> expected;
    };
    for (const Case& c : {Case {"both present", true, true, std::nullopt},
             Case {"model missing", true, false, Kind::selectedRecognitionModelUnavailable},
             Case {"runtime missing", false, false, Kind::recognitionRuntimeNotInstalled}}) {
        SCOPED_TRACE(c.name);
        FakeRecognizer r;
        r.runtimeInstalled = c.runtimeInstalled;
        // Models that dependency: in the "runtime missing" row both flags end up false, and the
        // expected error is still the one about the runtime.
        r.available = c.runtimeInstalled && c.modelAvailable;
        const std::optional<TrovikError> error = ShortDictationCaptureSession::recognizerUnavailableError(&r);
        EXPECT_EQ(error.has_value(), c.expected.has_value());
        // Both optionals are tested before they are dereferenced. A mismatch in presence has been
        // reported just above.
        if (error && c.expected) {
            EXPECT_EQ(error->kind, *c.expected);
        }
    }
    // No recogniser at all is treated like a missing model, so callers may pass null here.
    EXPECT_EQ(ShortDictationCaptureSession::recognizerUnavailableError(nullptr),
        TrovikError::of(Kind::selectedRecognitionModelUnavailable));
}

// The result is a real object that reports itself unavailable, not null, so an unknown stored
// identifier ends in the ordinary "unavailable" path.
TEST_F(CoordinatorArmConfigTest, AnUnknownRecogniserIdentifierResolvesToAnUnavailableOne)
{
    settings.setShortDictationRecognizerIDStorage(QStringLiteral("nonesuch"));
    // Uses the product registry from the fixture, not the fake recogniser that the capture session
    // is given.
    const RecognizerPtr resolved = ShortDictationCaptureSession::resolveRecognizer(recognizers, settings);
    // Asserted, not merely expected, because the next line dereferences the pointer.
    ASSERT_NE(resolved, nullptr);
    EXPECT_FALSE(resolved->isAvailableForRecognition());
}

// Start and completion reach the panel differently. The start is visible as soon as the signal
// returns, while completion needs a turn of the event loop, so the state is read both before and
// after `pump()`. Handling completion inside the signal would fail the middle check.
TEST_F(CoordinatorArmConfigTest, TheSessionRebuildCallbacksDriveThePanelState)
{
    armToCaptureReady();
    Q_EMIT session->rebuildStarted();
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::rebuilding); // at once
    Q_EMIT session->rebuildCompleted();
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::rebuilding); // after a hop
    pump();
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::active);
}
