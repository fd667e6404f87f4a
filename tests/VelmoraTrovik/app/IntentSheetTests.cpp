/*
 * Checks how start-up and recording failures, given as message text or as typed errors, become an
 * IntentPrompt, and how a presenter shows that prompt as a single sheet. The mapper tests are pure
 * data in, data out, comparing the kind, the texts and the flag of the result. The presenter tests
 * feed mapped prompts into a presenter, click real buttons and watch both the callback and the
 * presenter's own state. Those tests create widgets, so a QApplication must exist before they run.
 */
#include "VelmoraTrovik/app/IntentPromptMapper.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/IntentSheetView.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using Kind = IntentPrompt::Kind;

namespace {

// Decodes as UTF-8 because many literals hold Chinese text, which a Latin-1 conversion would
// garble before the mapper could match it.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(IntentPromptMapperTest, MessagesMapByTheFirstMatchingKeywordRule)
{
    struct Case {
        const char* message;
        Kind kind;
        // A null body skips the body check, so permission and language pack rows assert the kind
        // alone.
        const char* body; // generic prompts only
    };
    // Rows pin both rule order and near misses. A bare 权限 is not enough for micPermission, as
    // 语音识别没有权限 gives speechPermission, and 语音识别 without 权限 stays generic, while the English phrase
    // matches on its own and in any letter case. Generic bodies lose a known prefix: "无法开始录音：设备忙"
    // becomes "设备忙". Each occurrence goes, hence "ab", but a message that is nothing but the
    // prefix is kept whole so that the body is not empty. Surrounding spaces are kept too.
    const Case cases[] {
        { "Can't start recording: Access NOT Granted by the user", Kind::micPermission, nullptr },
        { "无法开始录音：麦克风权限被拒绝", Kind::micPermission, nullptr },
        // The permission is checked before speech recognition.
        { "权限未授予，且语音识别不可用", Kind::micPermission, nullptr },
        { "Please enable Microphone Permission", Kind::micPermission, nullptr },
        { "Turn on DICTATION first", Kind::languagePack, nullptr },
        { "缺少离线语音模型", Kind::languagePack, nullptr },
        { "需要下载语言包", Kind::languagePack, nullptr },
        { "The Language Pack is missing", Kind::languagePack, nullptr },
        { "语音识别没有权限", Kind::speechPermission, nullptr },
        { "Speech Recognition is off", Kind::speechPermission, nullptr },
        { "语音识别失败", Kind::generic, "语音识别失败" },
        { "无法开始录音：设备忙", Kind::generic, "设备忙" },
        { "Recording interrupted: ", Kind::generic, "Recording interrupted: " },
        { "Recording interrupted: route lost", Kind::generic, "route lost" },
        { "錄音已中斷：a錄音已中斷：b", Kind::generic, "ab" },
        // Traditional Chinese keywords are not recognised.
        { "無法開始錄音：麥克風權限未授予", Kind::generic, "麥克風權限未授予" },
        { "  spaced  ", Kind::generic, "  spaced  " },
    };
    for (const Case& c : cases) {
        // Adds the message to any failure below, since all rows share the same two assertions.
        SCOPED_TRACE(c.message);
        const IntentPrompt prompt = IntentPromptMapper::map(u(c.message), AppLanguage::en);
        EXPECT_EQ(prompt.kind, c.kind);
        if (c.body) {
            EXPECT_EQ(prompt.body, u(c.body));
        }
    }
}

TEST(IntentPromptMapperTest, PromptsCarryTheirTextsInEachLanguage)
{
    const IntentPrompt mic = IntentPromptMapper::map(u("not granted"), AppLanguage::zhCN);
    // Comparing the whole struct means a change to any text, icon name or flag fails here. The
    // final flag is true for the prompts whose primary button offers to open settings and false
    // for the notice, whose button only acknowledges.
    EXPECT_EQ(mic,
        (IntentPrompt { Kind::micPermission, u("需要麦克风"), u("在桌面环境的声音设置中开启后即可录音。"),
            u("mic.slash.fill"), u("打开桌面环境设置"), true }));
    const IntentPrompt pack = IntentPromptMapper::map(u("dictation"), AppLanguage::zhTW);
    EXPECT_EQ(pack,
        (IntentPrompt { Kind::languagePack, u("需要語言包"),
            u("請在桌面環境設定下載本機離線語音辨識語言包。"), u("globe"), u("打開桌面環境設定"), true }));
    const IntentPrompt speech = IntentPromptMapper::map(u("speech recognition"), AppLanguage::en);
    EXPECT_EQ(speech,
        (IntentPrompt { Kind::speechPermission, u("Speech recognition needed"),
            u("Allow Velmora to use speech recognition in your desktop's settings."), u("waveform"),
            u("Open Desktop Settings"), true }));
    const IntentPrompt notice = IntentPromptMapper::map(u("busy"), AppLanguage::zhTW);
    EXPECT_EQ(
        notice, (IntentPrompt { Kind::generic, u("提示"), u("busy"), u("info.circle"), u("知道了"), false }));
}

TEST(IntentPromptMapperTest, NoPromptNamesTheSettingsOfAnotherPlatform)
{
    // Iterating over the full language list brings a newly added language under this check. Each
    // text is searched for the words of all three languages, so a string left in the wrong
    // language is caught as well.
    for (AppLanguage language : kAllAppLanguages) {
        for (const char* message : { "not granted", "dictation", "speech recognition", "busy" }) {
            const IntentPrompt prompt = IntentPromptMapper::map(u(message), language);
            for (const QString& text : { prompt.title, prompt.body, prompt.primaryTitle }) {
                for (const char* word : { "System Settings", "系统设置", "系統設定" })
                    EXPECT_FALSE(text.contains(u(word))) << message << ": " << text.toStdString();
            }
        }
    }
}

TEST(IntentPromptMapperTest, ErrorsMapByCaseThenByStartFailureCategory)
{
    const AppLanguage en = AppLanguage::en;
    // The kind must not depend on the locale carried by the error, including a null one.
    for (const QString& locale : { QStringLiteral("zh-CN"), QStringLiteral("en-US"), QString() }) {
        EXPECT_EQ(
            IntentPromptMapper::map(Error(TrovikError::onDeviceRecognitionUnavailable(locale)), en).kind,
            Kind::languagePack);
    }
    EXPECT_EQ(
        IntentPromptMapper::map(Error(TrovikError::of(TrovikError::Kind::speechRecognizerNotAuthorized)), en)
            .kind,
        Kind::speechPermission);

    const IntentPrompt creation
        = IntentPromptMapper::map(Error(TrovikError::of(TrovikError::Kind::recognizerCreationFailed)), en);
    EXPECT_EQ(creation,
        (IntentPrompt { Kind::speechUnavailable, u("Speech recognition unavailable"),
            u("The system speech recognizer could not start. Try again shortly."), u("waveform.slash"),
            u("OK"), false }));

    const TrovikError modelMissing = TrovikError::of(TrovikError::Kind::selectedRecognitionModelUnavailable);
    const IntentPrompt model = IntentPromptMapper::map(Error(modelMissing), AppLanguage::zhCN);
    EXPECT_EQ(model.kind, Kind::speechUnavailable);
    // The title is fixed for this kind, but the body comes from the error's own description in the
    // requested language, unlike the fixed sentence expected for recognizerCreationFailed.
    EXPECT_EQ(model.body, modelMissing.description(AppLanguage::zhCN));
    EXPECT_EQ(model.primaryTitle, u("知道了"));
    const TrovikError runtimeMissing = TrovikError::of(TrovikError::Kind::recognitionRuntimeNotInstalled);
    EXPECT_EQ(IntentPromptMapper::map(Error(runtimeMissing), en),
        (IntentPrompt { Kind::speechUnavailable, u("Speech recognition unavailable"),
            runtimeMissing.description(en), u("waveform.slash"), u("OK"), false }));

    // Any other error goes by its start-failure category.
    const Error noDevice = TrovikError::audioSessionFailed(QStringLiteral("no input device available"));
    const StartFailureCategory category = StartFailureCategories::classify(noDevice);
    // Asserted first because the expected body below is built from this category; a wrong category
    // would otherwise make both sides agree on the wrong message.
    ASSERT_EQ(category, StartFailureCategory::noDevice);
    const IntentPrompt unavailable = IntentPromptMapper::map(noDevice, en);
    EXPECT_EQ(unavailable,
        (IntentPrompt { Kind::micUnavailable, u("Microphone unavailable"),
            StartFailureCategories::userMessage(category, en), u("waveform.slash"), u("OK"), false }));

    // Built by the same factory as noDevice, so only the detail text differs, and that alone moves
    // the result from micUnavailable to micPermission.
    const Error denied = TrovikError::audioSessionFailed(QStringLiteral("microphone permission denied"));
    EXPECT_EQ(IntentPromptMapper::map(denied, en).kind, Kind::micPermission);
}

// In the first case x is (1440 - 312) / 2 = 564 and y is (900 - 200) / 2 - 40 = 310. The second
// has an area that does not start at the origin, so its offset must be added: x is 100 + 344 = 444
// and y is 30 + 260 - 40 = 250.
TEST(IntentSheetPresenterTest, PlacementCentresAboveTheMiddleOfTheAvailableArea)
{
    // y grows downwards: "40 above the centre" is a smaller y.
    EXPECT_EQ(
        IntentSheetPresenter::placement(QRect(0, 0, 1440, 900), QSize(312, 200)), QRect(564, 310, 312, 200));
    EXPECT_EQ(IntentSheetPresenter::placement(QRect(100, 30, 1000, 700), QSize(312, 180)),
        QRect(444, 250, 312, 180));
}

TEST(IntentSheetPresenterTest, ShowsOneSheetAndThePrimaryButtonActsOnTheNewestPrompt)
{
    // Captured by reference in the callback, so it is declared before the presenter and outlives
    // it.
    std::vector<Kind> opened;
    IntentSheetPresenter presenter([&](Kind kind) { opened.push_back(kind); });
    presenter.present(IntentPromptMapper::map(QStringLiteral("busy"), AppLanguage::en));
    // QPointer turns null when the widget is destroyed, so the old panel can be examined later
    // without touching freed memory.
    QPointer<QWidget> first = presenter.panel();
    ASSERT_TRUE(first);

    presenter.present(IntentPromptMapper::map(QStringLiteral("not granted"), AppLanguage::en));
    QCoreApplication::processEvents();
    // Deferred deletions are not reliably handled by processEvents() outside a running event loop,
    // so they are flushed explicitly. The check that follows accepts either outcome, destroyed or
    // merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    ASSERT_TRUE(presenter.panel());
    EXPECT_TRUE(presenter.panel()->isVisible());
    EXPECT_EQ(presenter.panel()->width(), IntentSheetView::kWidth);

    auto* view = qobject_cast<IntentSheetView*>(presenter.panel());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Microphone needed"));
    view->primaryButton()->click();
    // click() runs its handlers before returning, so the result can be read at once. Exactly one
    // entry shows that the replaced "busy" prompt never reached the callback.
    EXPECT_EQ(opened, (std::vector<Kind> { Kind::micPermission }));
    EXPECT_EQ(presenter.panel(), nullptr);
    EXPECT_FALSE(presenter.currentPrompt().has_value());
}

TEST(IntentSheetPresenterTest, ButtonsThatOpenNothingOnlyClose)
{
    int opened = 0;
    IntentSheetPresenter presenter([&](Kind) { ++opened; });
    const AppLanguage en = AppLanguage::en;
    // The prompts come from the mapper rather than being built by hand, so this also covers the
    // flag it sets for errors that settings cannot resolve.
    const IntentPrompt prompts[] {
        IntentPromptMapper::map(Error(TrovikError::of(TrovikError::Kind::recognizerCreationFailed)), en),
        IntentPromptMapper::map(
            Error(TrovikError::of(TrovikError::Kind::selectedRecognitionModelUnavailable)), en),
        IntentPromptMapper::map(Error(TrovikError::audioSessionFailed(QStringLiteral("no device"))), en),
        IntentPromptMapper::map(QStringLiteral("busy"), en),
    };
    // One presenter serves all rounds, which also shows that it can present again after its sheet
    // was closed.
    for (const IntentPrompt& prompt : prompts) {
        presenter.present(prompt);
        auto* view = qobject_cast<IntentSheetView*>(presenter.panel());
        ASSERT_NE(view, nullptr);
        view->primaryButton()->click();
        EXPECT_EQ(presenter.panel(), nullptr);
    }
    EXPECT_EQ(opened, 0);

    // Cancel closes a settings prompt without opening anything either.
    presenter.present(IntentPromptMapper::map(QStringLiteral("dictation"), en));
    // "dictation" maps to languagePack, a kind whose flag is true, so the count staying at 0 is
    // down to the cancel button and not to the kind of prompt.
    qobject_cast<IntentSheetView*>(presenter.panel())->cancelButton()->click();
    EXPECT_EQ(presenter.panel(), nullptr);
    EXPECT_FALSE(presenter.currentPrompt().has_value());
    EXPECT_EQ(opened, 0);
}
