#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/StructureRuntimeConfig.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

namespace velmora {

class AppSettings;
class LLMProvider;
class LocalStructureInferenceCoordinator;

// Keeps the selected local structure model loaded ahead of use with a
// one-token ping through the local inference lane, and keeps it out of the
// way of recognition (holds) and of live long sessions (suspension). All its
// state is process-wide and every operation is static and thread-safe.
class StructureWarmup {
public:
    // Thrown by a warm-up's operation when, at its turn, it is no longer
    // wanted. The inference lane ends it as cancelled and does not count it
    // as a use of the model.
    struct Suppressed {
        enum class Kind { invalidated };
        Kind kind = Kind::invalidated;

        static Suppressed invalidated() { return {}; }
        bool operator==(const Suppressed&) const = default;
    };

    // While any hold lives, no warm-up is submitted or run. Holders only keep
    // or drop references; the last reference going away lifts the hold.
    class RecognitionHold {
    public:
        RecognitionHold();
        ~RecognitionHold();
        RecognitionHold(const RecognitionHold&) = delete;
        RecognitionHold& operator=(const RecognitionHold&) = delete;

        const QUuid id;
    };

    // What a warm-up reaches of the rest of the system; the application
    // installs it once at start-up. Without it, kicks submit nothing.
    struct Services {
        LocalStructureInferenceCoordinator* coordinator = nullptr;
        std::function<StructureRuntimeConfig(const AppSettings&)> runtimeConfig {};
        std::function<std::shared_ptr<LLMProvider>(const StructureRuntimeConfig&)>
            makeLocalHTTPProvider {};
        std::function<QString(const StructureRuntimeConfig&)> localResourceKey {};
        // Asks the local server to drop the model; the answer is ignored.
        std::function<void(const QUrl& baseURL, const QString& model, double timeoutSeconds)> unloadModel {};
        // The language a failed ping is logged in.
        LanguageProvider interfaceLanguage;
    };
    static void install(Services services);
    // Takes the services away again (the application's teardown, tests).
    static void uninstall();

    static constexpr double kWarmupSeconds = 120;
    static constexpr double kUnloadTimeoutSeconds = 15;

    // Submits one warm-up soon after it returns, when the settings want a
    // local model call and nothing holds warm-ups off. Never reports an error.
    static void kickIfNeeded(const AppSettings& settings);

    // Also invalidates every warm-up kicked before it.
    static std::shared_ptr<RecognitionHold> beginRecognitionHold();
    // Whether any recognition hold is alive.
    static bool hasRecognitionHolds();

    static bool isSuspendedForLongSession();
    // Invalidates earlier warm-ups; with `unloadModel`, also asks the local
    // server to drop the selected model.
    static void suspendForLongSession(const AppSettings& settings, bool unloadModel);
    // Lifts the suspension; the next kick comes with the next recording.
    static void resumeAfterLongSession();

private:
    static void submitLocalWarmup(StructureRuntimeConfig config, quint64 ticket);
};

QString errorDomain(const StructureWarmup::Suppressed& error);
int errorCode(const StructureWarmup::Suppressed& error);
QString errorMessage(const StructureWarmup::Suppressed& error, AppLanguage language);
bool errorIsCancellation(const StructureWarmup::Suppressed& error);

} // namespace velmora
