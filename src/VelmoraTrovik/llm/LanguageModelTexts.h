#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/ValueTexts.h"

#include <QString>

#include <optional>

// The texts the language-model area shows its users: the Ollama runtime's
// setup and model downloads, structure failures, the feedback of a short
// dictation's structuring and the names of the structure modes. Functions
// without a language give texts shown as written in every interface
// language. Pure functions of their arguments; any thread. Prompts and
// language data live with the code that uses them.
namespace velmora::LanguageModelTexts {

QString cancelled(AppLanguage language);

// ---- The Ollama runtime

QString ollamaDownloadFailed(AppLanguage language, const QString& detail);
QString ollamaInstallFailed(AppLanguage language, const QString& detail);
QString ollamaStartFailed(AppLanguage language, const QString& detail);
QString ollamaAutomaticSetupUnsupported(AppLanguage language);
QString ollamaPackageVerificationFailed(AppLanguage language);
QString ollamaServiceNotReady(AppLanguage language);
QString ollamaPackageMissingComponents(AppLanguage language);
QString ollamaComponentsUnavailable(AppLanguage language);

// The runtime setup's progress.
QString runtimeDownloadProgress(qint64 megabytes);
QString runtimeDownloadRetrying(int attempt);
QString runtimeVerifyingAndInstalling();
QString runtimeDownloadingManaged();
QString ollamaStarting();
QString ollamaWaitingForService();
QString ollamaReady();

// ---- Model downloads and removals

QString ollamaCannotConnect(AppLanguage language);
QString pullModelNameMissing(AppLanguage language);
QString pullCancelled(AppLanguage language);
QString ollamaChecking();
QString ollamaPreparing();
QString pullQueued(const QString& model);
QString pullPreparing();
QString pullPreparingModel();
QString pullCompleted();
QString pullCancelledStatus();
QString pullFailedStatus();
QString pullInterrupted();
QString removalTimedOut();
QString removalFailed(int exitCode);
QString ollamaCommandNotFound();
QString modelNotRemoved();

// ---- Structure failures

QString modelNotInstalled(AppLanguage language, const QString& model);
QString localModelBusy(AppLanguage language);
QString noTranscript(AppLanguage language);
QString emptyModelResponse(AppLanguage language);
QString reasoningOnly(AppLanguage language);
QString localModelQueueTimedOut(AppLanguage language);
QString localModelLoadTimedOut(AppLanguage language);
QString noFirstToken(AppLanguage language);
QString noResponseInTime(AppLanguage language);
QString organizeDeadline(AppLanguage language);
QString cloudResponseTooLong(AppLanguage language);
QString cloudNoFirstResponse(AppLanguage language);
QString cloudStreamStalled(AppLanguage language);
QString transcriptTooLong(AppLanguage language);
QString outputTruncated(AppLanguage language);
QString malformedResponse(AppLanguage language);
QString endpointNotFound(AppLanguage language);
QString unauthorized(AppLanguage language);
QString superseded(AppLanguage language);

// A run refused before any call. The error carries the
// ValueTexts::kCarriedRefusalLanguage form, a fixed value; `fixedMessage`
// words it in the interface language.
QString loopbackRequired(AppLanguage language);
QString noModelChosen(AppLanguage language);
QString enterServiceAddress(AppLanguage language);
QString enterAPIKey(AppLanguage language);
// The saved API key could not be read from the system keyring.
QString apiKeyNotReadFromKeyring(AppLanguage language);
QString enterCloudModelName(AppLanguage language);
QString confirmCloudPrivacy(AppLanguage language);
QString platformModelUnavailable(AppLanguage language);
// A streamed answer that ended before its last part.
QString streamEndedWithoutEndMarker(AppLanguage language);
QString streamEndedWithoutDone(AppLanguage language);
// One of the fixed messages above (or the cloud HTTPS refusal) in
// `language`, when `carried` is one of them.
std::optional<QString> fixedMessage(const QString& carried, AppLanguage language);

// ---- A short dictation's structuring

QString waitingForLocalModel(AppLanguage language);
QString organizingWithAI(AppLanguage language);
QString preparingStructure(AppLanguage language);
QString structureStartToast(AppLanguage language);
QString noModelSelectedPastedOriginal(AppLanguage language);
// The user stopped waiting for the clean-up.
QString organizeSkippedPastedOriginal(AppLanguage language);
QString shortInputSkipped(qint64 length, qint64 threshold);
QString integrityCheckFailedPastedOriginal(AppLanguage language);
QString emptyResultPastedOriginal(AppLanguage language);
QString pastedOrganized(AppLanguage language);
QString pastedOrganizedUnchanged(AppLanguage language);
// The clean-up kept the dictated words and changed only punctuation, letter
// case or spacing.
QString pastedPunctuationOnly(AppLanguage language);
QString pastedOriginalDraftReady(AppLanguage language);
QString pastedOriginalNoChanges(AppLanguage language, const QString& providerId);
QString organizeFailedPastedOriginal(AppLanguage language, const QString& description);
// Appended to the feedback of a failed or slow run.
QString failedRunModelHint(AppLanguage language);
QString slowRunModelHint(AppLanguage language);

// ---- Structure modes

QString cleanTranscriptModeName(AppLanguage language);
QString formalModeName(AppLanguage language);

} // namespace velmora::LanguageModelTexts
