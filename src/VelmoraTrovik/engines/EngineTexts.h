#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts the Whisper and Qwen engines show: their install and download
// status lines and the messages of their errors, in the interface language.
namespace velmora::EngineTexts {

// ---- Whisper models ----

QString whisperModelIncomplete(AppLanguage language);
QString whisperModelUnavailable(AppLanguage language);
QString whisperModelReplacementUnfinished(AppLanguage language);
QString whisperModelIntegrityUnknown(AppLanguage language);
QString whisperModelUnexpectedResponse(AppLanguage language);
QString whisperModelPartialMismatch(AppLanguage language);
QString whisperModelNetworkFailed(AppLanguage language);
QString whisperModelInsecureRedirect(AppLanguage language);
QString whisperModelTooManyRedirects(AppLanguage language);
// "465 MB", "1.6 GB": decimal units, rounded up.
QString whisperByteSize(qint64 bytes);
QString whisperModelDiskFull(AppLanguage language, qint64 neededBytes);
QString whisperModelMissingAtSource(AppLanguage language);
QString whisperModelSourceUnreachable(AppLanguage language);
// `setting` is the key of the host or owner setting that was refused.
QString whisperModelInvalidSource(AppLanguage language, const QString& setting);

// ---- Whisper runtime ----

QString whisperRuntimeAuthorizationFailed(AppLanguage language);
QString whisperRuntimeDownloadFailed(AppLanguage language);
QString whisperRuntimeVerificationFailed(AppLanguage language);
QString whisperRuntimeInstallUnfinished(AppLanguage language);
QString whisperRuntimeUnsupportedPlatform(AppLanguage language);
QString whisperRuntimeIncompleteFiles(AppLanguage language);
QString whisperRuntimePreparing(AppLanguage language);
QString whisperRuntimeDownloading(AppLanguage language, int percent);
QString whisperRuntimeInstalling(AppLanguage language);
QString whisperRuntimeReady(AppLanguage language);

// ---- Qwen models ----

QString qwenModelDownloadUnfinished(AppLanguage language);
// `required` and `available` are byte counts as file sizes are shown.
QString qwenNotEnoughDiskSpace(AppLanguage language, const QString& required, const QString& available);
QString qwenDownloaderMissing(AppLanguage language);
QString qwenDownloadIncompleteResume(AppLanguage language);
QString qwenModelStorageUnavailable(AppLanguage language);
QString qwenRuntimePreparing(AppLanguage language);
QString qwenModelDownloading(AppLanguage language);
QString downloadComplete(AppLanguage language);
QString downloadFailed(AppLanguage language);
QString modelUninstalled(AppLanguage language);
QString qwenModelConnectionFailed(AppLanguage language);
QString qwenModelDiskFull(AppLanguage language);
QString qwenModelWriteRefused(AppLanguage language);
QString networkConnectionFailed(AppLanguage language);

// ---- Qwen runtime ----

QString qwenRuntimeInstallFailed(AppLanguage language);
QString qwenRuntimeUnsupportedPlatform(AppLanguage language);
QString qwenRuntimeDownloadFailed(AppLanguage language);
QString qwenRuntimeVerificationFailed(AppLanguage language);
QString qwenRuntimeExtractionFailed(AppLanguage language);
QString qwenRuntimeValidationFailed(AppLanguage language);
QString qwenRuntimeSaveFailed(AppLanguage language);
QString qwenRuntimeDownloadingComponents(AppLanguage language);
QString qwenRuntimePreparingEnvironment(AppLanguage language);
QString qwenRuntimeConfiguring(AppLanguage language);
QString qwenRuntimeInstallingComponents(AppLanguage language);
QString qwenRuntimeVerifying(AppLanguage language);
QString qwenRuntimeReady(AppLanguage language);

// ---- Shared by both engines ----

QString downloadCancelled(AppLanguage language);
QString modelVerificationFailedDownloadAgain(AppLanguage language);
QString modelDownloadingCancelFirst(AppLanguage language);

} // namespace velmora::EngineTexts
