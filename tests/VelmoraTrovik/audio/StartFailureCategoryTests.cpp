/*
 * Tests how a failure to start the microphone is sorted into a category and which message the user
 * then sees. An error that carries a category is taken at its word; otherwise classify() searches
 * its text with the ordered rules of classifyDetail(). The application's own failures have a fixed
 * category and a fixed detail text, and the tests keep those two in agreement. The messages are
 * checked per language, because a displayed message may come back as the text of another error.
 */
#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmora;
namespace SFC = velmora::StartFailureCategories;
using C = StartFailureCategory;

namespace {

// The order of the rules matters because a text can match several of them. "permission denied: bad
// format" is permission, and "no device and unknown format" is noDevice, although both contain a
// word of the format rule. Matching ignores case and finds tokens inside longer words, and a text
// that matches nothing, even an empty one, ends as unknownHardware.
TEST(StartFailureCategory, ClassifyDetailAppliesTheFirstMatchingRule)
{
    struct Case {
        const char16_t* text;
        C expected;
    };
    const std::vector<Case> cases{
        {u"Microphone permission not granted", C::permission},
        {u"麦克风权限未授予", C::permission},
        {u"permission denied: bad format", C::permission}, // permission is checked before the format
        {u"NOT GRANTED", C::permission},
        {u"no device and unknown format", C::noDevice}, // a missing device is checked before the format
        {u"未检测到麦克风", C::noDevice},
        {u"No input available", C::noDevice},
        {u"device absent", C::noDevice},
        {u"Microphone format unavailable (sampleRate=0.0, channels=0)", C::formatUnreadable},
        {u"rate 0 Hz", C::formatUnreadable},
        {u"0ch input", C::formatUnreadable},
        {u"格式错误", C::formatUnreadable},
        {u"invalidElement: cannotDoInCurrentContext", C::invalidElement}, // the element rule comes first
        {u"kAudioUnitErr_InvalidElement", C::invalidElement},
        {u"CannotDoInCurrentContext, error -50", C::cannotDoInCurrentContext},
        {u"kAudioUnitErr_CannotDoInCurrentContext", C::cannotDoInCurrentContext},
        {u"status -10863", C::unknownHardware}, // numeric status codes are not read
        {u"OSStatus 2003329396", C::unknownHardware},
        {u"engineCannotDoInCurrentContextNow", C::cannotDoInCurrentContext}, // a token inside a word
        {u"录音超时", C::timeoutWaiting},
        {u"timeout waiting for device", C::timeoutWaiting},
        {u"会议软件占用", C::timeoutWaiting},
        {u"Timed out waiting", C::unknownHardware}, // "timed out" is not "timeout"
        {u"麥克風權限未授予", C::unknownHardware}, // Traditional Chinese token is not a rule
        {u"", C::unknownHardware},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SFC::classifyDetail(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

// What the desktop's microphone layer and the pipeline's wrapping of it
// report; the other platform's audio words mean nothing here.
TEST(StartFailureCategory, ClassifyDetailReadsWhatTheLinuxMicrophoneReports)
{
    struct Case {
        const char* text;
        C expected;
    };
    const std::vector<Case> cases{
        {"No input device available", C::noDevice},
        {"Microphone format unavailable", C::formatUnreadable},
        {"the microphone could not be opened", C::unknownHardware},
        {"the microphone stopped delivering audio", C::unknownHardware},
        {"the sound server failed", C::unknownHardware},
        {"underrun", C::unknownHardware},
        {"unknown audio error", C::unknownHardware},
        {"Failed to start the microphone input: the microphone could not be opened", C::unknownHardware},
        {"Failed to start the microphone input: No input device available", C::noDevice},
        {"AVFAudio error -50", C::unknownHardware},
        {"what went wrong", C::unknownHardware},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SFC::classifyDetail(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(StartFailureCategory, ClassifyReadsTrovikErrorsByCaseAndDetail)
{
    // For a failed audio session the detail is searched, while a recognizer without authorization
    // maps to permission by its kind alone.
    EXPECT_EQ(SFC::classify(TrovikError::audioSessionFailed(QStringLiteral("kAudioUnitErr_InvalidElement"))),
              C::invalidElement);
    EXPECT_EQ(SFC::classify(TrovikError::of(TrovikError::Kind::speechRecognizerNotAuthorized)), C::permission);
    EXPECT_EQ(SFC::classify(TrovikError::of(TrovikError::Kind::armSuperseded)), C::unknownHardware);
    // The description ("Audio session failed to configure: ...") is not what is read.
    EXPECT_EQ(SFC::classify(TrovikError::audioSessionFailed(QStringLiteral("busy"))), C::unknownHardware);
}

// The kind a failure of the application's own carries is the one the text
// search gives its detail, so carrying it changes no category.
TEST(StartFailureCategory, TheKindOfEveryOwnFailureIsWhatItsDetailClassifiesAs)
{
    // Five of the seven own failures are unknownHardware: their details must not contain a word
    // that one of the rules looks for.
    const std::map<OwnStartFailure, C> expected {
        { OwnStartFailure::formatUnavailable, C::formatUnreadable },
        { OwnStartFailure::permissionNotGranted, C::permission },
        { OwnStartFailure::microphoneSilent, C::unknownHardware },
        { OwnStartFailure::liveCaptureUnavailable, C::unknownHardware },
        { OwnStartFailure::noWorkFolder, C::unknownHardware },
        { OwnStartFailure::noMicrophonePipeline, C::unknownHardware },
        { OwnStartFailure::sessionRebuilding, C::unknownHardware },
    };
    // Stops the test if a failure is added to the list without an entry here, before expected.at()
    // throws for the missing key.
    ASSERT_EQ(expected.size(), kAllOwnStartFailures.size());
    for (OwnStartFailure failure : kAllOwnStartFailures) {
        const QString detail = SFC::detailOf(failure);
        EXPECT_FALSE(detail.isEmpty());
        EXPECT_EQ(SFC::categoryOf(failure), expected.at(failure)) << detail.toStdString();
        // Ties the wording to the rules: rephrasing a detail or changing a token can break this
        // line even though categoryOf() is untouched.
        EXPECT_EQ(SFC::classifyDetail(detail), SFC::categoryOf(failure)) << detail.toStdString();
        // The form with two arguments carries the category along with the text, so classify() has
        // no need to search.
        EXPECT_EQ(SFC::classify(TrovikError::audioSessionFailed(SFC::categoryOf(failure), detail)),
            expected.at(failure));
    }
}

// A category's message in any language reads back as that category from the
// kind it carries; the text search alone misreads most of the English and
// Traditional Chinese ones.
TEST(StartFailureCategory, ClassifyTakesTheCarriedKindOverTheText)
{
    const std::vector<C> all { C::invalidElement, C::cannotDoInCurrentContext, C::formatUnreadable,
        C::noDevice, C::permission, C::timeoutWaiting, C::unknownHardware };
    // Seven categories in three languages give 21 messages, and every one must survive the round
    // trip.
    for (C c : all)
        for (AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
            const QString message = SFC::userMessage(c, language);
            EXPECT_EQ(SFC::classify(TrovikError::audioSessionFailed(c, message)), c) << message.toStdString();
        }
    // The same message without its category falls to unknownHardware, so code that passes on a
    // displayed message has to pass the category with it.
    const QString noDevice = SFC::userMessage(C::noDevice, AppLanguage::en);
    EXPECT_EQ(SFC::classify(TrovikError::audioSessionFailed(noDevice)), C::unknownHardware)
        << "without the kind only the text is left";
    // A text from outside, such as the sound server's, is still searched.
    EXPECT_EQ(SFC::classify(TrovikError::audioSessionFailed(QStringLiteral("No input device available"))),
        C::noDevice);
}

TEST(StartFailureCategory, ClassifyReadsAnyOtherErrorByItsTextNotItsCode)
{
    const auto error = [](const char* domain, int code, const char* text) {
        return Error(QString::fromLatin1(domain), code, LocalizedText::same(QString::fromLatin1(text)));
    };
    // Code -10863 appears with "format" and with "no device" and gives two different categories,
    // and -10877 does the same with "permission" and "stream failed". The code and the domain
    // therefore have no influence; the words decide.
    EXPECT_EQ(SFC::classify(error("NSOSStatusErrorDomain", -10863, "format")), C::formatUnreadable);
    EXPECT_EQ(SFC::classify(error("NSOSStatusErrorDomain", -10877, "permission")), C::permission);
    EXPECT_EQ(SFC::classify(error("Other", -10863, "no device")), C::noDevice);
    EXPECT_EQ(SFC::classify(error("Other", -10877, "stream failed")), C::unknownHardware);
}

TEST(StartFailureCategory, MessagesUseTheExpectedPunctuation)
{
    const std::vector<C> all{C::invalidElement, C::cannotDoInCurrentContext, C::formatUnreadable, C::noDevice,
                             C::permission, C::timeoutWaiting, C::unknownHardware};
    for (C c : all) {
        const QString en = SFC::userMessage(c, AppLanguage::en);
        // U+2014 is the em dash. The English messages hold exactly one, apart from the timeout
        // message, which is written as two sentences without it.
        EXPECT_EQ(en.count(QChar(0x2014)), c == C::timeoutWaiting ? 0 : 1) << en.toStdString();
        // U+2019 is the curly apostrophe, which must not replace the plain one.
        EXPECT_FALSE(en.contains(QChar(0x2019))) << "plain apostrophe only";
        for (AppLanguage zh : {AppLanguage::zhCN, AppLanguage::zhTW}) {
            const QString text = SFC::userMessage(c, zh);
            // U+FF0C is the full-width comma and U+3002 the ideographic full stop. A Chinese
            // message needs at least one of them and may not use the ASCII comma.
            EXPECT_TRUE(text.contains(QChar(0xFF0C)) || text.contains(QChar(0x3002))) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1Char(','))) << text.toStdString();
        }
    }
    // Two messages are compared word for word, so changing their text means changing it here as
    // well.
    EXPECT_EQ(SFC::userMessage(C::noDevice, AppLanguage::zhTW), QStringLiteral("未偵測到可用麥克風，請連接裝置後重試"));
    EXPECT_EQ(SFC::userMessage(C::timeoutWaiting, AppLanguage::en),
              QStringLiteral("Mic didn't recover in time. If a call app is active, end it and retry"));
}

} // namespace
