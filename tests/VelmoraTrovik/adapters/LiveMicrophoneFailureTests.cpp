// The microphone engine's failures reach whoever shows them with their kind:
// what the start failure is never depends on the words of its detail.

#include "VelmoraTrovik/adapters/AdaptersTexts.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"

#include "VelmoraPlatform/audio/MicrophoneEngine.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using C = StartFailureCategory;
using Kind = MicrophoneEngineError::Kind;

// The detail as the microphone writes it, reworded, and in another
// language: the kind is the same for each.
TEST(LiveMicrophoneFailure, TheEngineFailureKindHoldsWhateverTheDetailSays)
{
    const struct {
        const char* name;
        MicrophoneEngineError engine;
        C expected;
    } cases[] = {
        { "no input device", { Kind::noInputDevice }, C::noDevice },
        { "no usable format", { Kind::formatUnavailable }, C::formatUnreadable },
        { "the sound server refused", { Kind::captureFailed, u"the microphone could not be opened"_qs },
            C::unknownHardware },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Error engineError(c.engine);
        const QString message = engineError.message(AppLanguage::en);
        for (const QString& detail : { AdaptersTexts::microphonePrepareFailed(message),
                 AdaptersTexts::microphoneStartFailed(message), message, u"Das Mikrofon ist nicht bereit"_qs,
                 u"麥克風無法使用，請確認權限與格式"_qs }) {
            SCOPED_TRACE(detail.toStdString());
            const TrovikError failure = LiveMicrophone::engineFailure(engineError, detail);
            EXPECT_EQ(failure.kind, TrovikError::Kind::audioSessionFailed);
            EXPECT_EQ(failure.text, detail);
            EXPECT_EQ(failure.startFailure, c.expected);
            EXPECT_EQ(StartFailureCategories::classify(Error(failure)), c.expected);
        }
    }
}

// A failure that is not the engine's carries no kind; its text is all there
// is to read.
TEST(LiveMicrophoneFailure, AnotherSourcesFailureIsReadFromItsText)
{
    const Error outside(u"Elsewhere"_qs, 1, LocalizedText::same(u"No input device available"_qs));
    const TrovikError failure = LiveMicrophone::engineFailure(outside, u"No input device available"_qs);
    EXPECT_EQ(failure.startFailure, std::nullopt);
    EXPECT_EQ(StartFailureCategories::classify(Error(failure)), C::noDevice);
}

} // namespace
} // namespace velmora::test
