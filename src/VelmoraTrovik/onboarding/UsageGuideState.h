#pragma once

#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class UserDefaults;

// The usage guide's five steps in their fixed order; the step is stored as
// its plain integer.
enum class UsageGuideStep { product = 0, model = 1, permissions = 2, trial = 3, finished = 4 };

// The step of a stored integer; nothing outside 0 to 4.
std::optional<UsageGuideStep> usageGuideStep(qint64 raw);

// The guide's keys in the standard defaults: whether it was postponed or
// completed, the step it shows and the installation they hold for.
class UsageGuideStorage {
public:
    static inline const QString introSeenKey = QStringLiteral("velmora.usageGuide.v4.introSeen");
    static inline const QString stepKey = QStringLiteral("velmora.usageGuide.v4.step");
    static inline const QString installIdentityKey = QStringLiteral("velmora.usageGuide.v4.installIdentity");

    explicit UsageGuideStorage(UserDefaults& defaults)
        : m_defaults(defaults)
    {
    }

    bool introSeen() const;
    void setIntroSeen(bool seen);
    qint64 step() const;
    void setStep(qint64 step);
    QString installIdentity() const;
    void setInstallIdentity(const QString& identity);
    // Shows the guide again from its first step.
    void reopen();

private:
    UserDefaults& m_defaults;
};

// The permissions dictation can use, whether each is granted and whether
// the current settings need it.
struct UsageGuidePermissionState {
    bool microphone = false;
    bool speechRecognition = false;
    bool inputMonitoring = false;
    bool accessibility = false;
    bool needsSpeechRecognition = false;
    bool needsInputMonitoring = false;
    bool needsAccessibility = false;

    // The microphone, and every other permission granted or not needed.
    bool requiredReady() const;
    bool operator==(const UsageGuidePermissionState&) const = default;

    // The needs of the current settings: speech recognition for the
    // platform recogniser, input monitoring for a shortcut no system hot key
    // carries ("Fn", the middle mouse button, an unregistrable chord),
    // accessibility for automatic paste and the middle mouse button.
    static UsageGuidePermissionState needsOf(const AppSettings& settings);
};

// The card's texts and navigation rules, by the raw stored step; a value
// outside 0 to 4 behaves as the product step.
namespace UsageGuideRules {

// What the model step's primary title depends on.
struct ModelStepFacts {
    bool downloading = false;
    bool selectedModelInstalled = false;
    bool qwenCanPrepare = true;
    bool shortEngineIsPlatform = false;
};

int counterNumber(qint64 raw);
QString counterText(qint64 raw);
QString counterAccessibleLabel(qint64 raw, AppLanguage language);
// `ready`: the model installed, the permissions ready and a practice text.
QString title(qint64 raw, bool ready, AppLanguage language);
QString subtitle(qint64 raw, AppLanguage language);
QString primaryTitle(qint64 raw, const ModelStepFacts& model, bool permissionsReady, bool hasTrialResult,
    AppLanguage language);
// The secondary buttons, left to right: "Later" or "Back", then "Set up
// later" on the model, permissions and practice steps.
QStringList secondaryTitles(qint64 raw, AppLanguage language);
// Whether the first secondary button postpones the guide (else: Back).
bool firstSecondaryPostpones(qint64 raw);
// The primary button's next step; nothing on the finished step (finish).
std::optional<qint64> nextStep(qint64 raw);
qint64 previousStep(qint64 raw);
int preferredHeight(qint64 raw, int displayedQwenVariantCount);
// The card's size in a host of `host`: 24 from each edge, at most 720 wide
// and `preferredHeight` high.
QSize cardSize(QSize host, int preferredHeight);
QString trialUnfinishedFeedback(AppLanguage language);
// A download fraction shown on a bar: clamped to 0...1, not-a-number as 0.
double clampedProgress(double progress);
// The same as a whole percentage, truncated ("99%" for 0.999).
QString progressPercent(double progress);
// A model setup failure as the page shows it: the component's own message,
// trimmed of white space and of full stops at either end, then the
// "continue later in Settings" suffix; the generic text for an error of
// another kind or an empty message; nothing for a cancellation.
std::optional<QString> formatSetupError(const Error& error, AppLanguage language);

} // namespace UsageGuideRules

} // namespace velmora

namespace velmora::UsageGuideModelCatalog {

// The Qwen rows of the model page: 0.6B and 1.7B 4-bit, then the 1.7B full
// model only when it is the long sessions' selected variant or installed.
QList<QwenAsrModelVariant> displayedQwenVariants(LongSessionEngine selectedEngine,
    QwenAsrModelVariant selectedVariant, const std::function<bool(QwenAsrModelVariant)>& isVariantInstalled);

} // namespace velmora::UsageGuideModelCatalog
