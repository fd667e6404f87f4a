#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/llm/OllamaModelListing.h"

#include <QString>

// The texts of the settings window, in the interface language: the shell's,
// the general and appearance pages' and the sidebar's in SettingsTexts.cpp,
// each other page's in its own SettingsTexts<Page>.cpp.
namespace velmora::SettingsTexts {

QString productName();
QString currentVersion(AppLanguage l);
QString resetDefaults(AppLanguage l);
QString apiKeyNotApplied(AppLanguage l);

// Language card.
QString languageTitle(AppLanguage l);
QString displayLanguage(AppLanguage l);
QString displayLanguageDesc(AppLanguage l);
QString recognitionLanguage(AppLanguage l);
QString languageAuto(AppLanguage l);
// Each language is named in itself, so it can be found whatever the
// interface language is.
QString languageZhCN(AppLanguage);
QString languageZhTW(AppLanguage);
QString languageEn(AppLanguage);

// Start-up card.
QString startupTitle(AppLanguage l);
QString launchAtLogin(AppLanguage l);
QString openLoginItems(AppLanguage l);

// Recording card.
QString recordingTitle(AppLanguage l);
QString autoPaste(AppLanguage l);
QString triggerMode(AppLanguage l);
QString holdToTalk(AppLanguage l);
QString clickToToggle(AppLanguage l);
QString recordingShortcut(AppLanguage l);
QString clickToRecord(AppLanguage l);
QString clearShortcut(AppLanguage l);
QString recordingNow(AppLanguage l);
QString middleMouse(AppLanguage l);
QString stopAfterSilence(AppLanguage l);
QString silenceOff(AppLanguage l);
QString seconds(AppLanguage l, int n);
QString twoMinutes(AppLanguage l);

// Appearance cards.
QString appearance(AppLanguage l);
QString themeSystem(AppLanguage l);
QString themeLight(AppLanguage l);
QString themeDark(AppLanguage l);
QString rawDisplayTitle(AppLanguage l);
QString resetToDefaults(AppLanguage l);
QString chooseDisplayColor(AppLanguage l);

// Permission badge.
QString badgeOn(AppLanguage l);
QString badgeOff(AppLanguage l);
QString badgeOptional(AppLanguage l);

// ---- Permissions page ----
QString permissionMicrophone(AppLanguage l);
// The platform recogniser's row; Linux has none, so it is named as the
// system dictation the engine menu offers.
QString permissionSpeechRecognition(AppLanguage l);
QString permissionInputMonitoring(AppLanguage l);
QString permissionAccessibility(AppLanguage l, bool middleMouse);
QString permissionOpenSettings(AppLanguage l);
QString permissionRefresh(AppLanguage l);
QString microphonePermissionDesc(AppLanguage l, bool granted);
QString microphoneBannerTitle(AppLanguage l);
QString microphoneBannerDescription(AppLanguage l);
QString speechUnavailableBannerTitle(AppLanguage l);
QString speechUnavailableBannerDescription(AppLanguage l);
// Under the speech row.
QString speechUnavailableNote(AppLanguage l);
// What each permission is on Linux and how to turn it on, under its row.
QString microphoneOnLinux(AppLanguage l);
QString inputMonitoringOnLinux(AppLanguage l);
QString accessibilityOnLinux(AppLanguage l);
// Beside a permission that is off when no settings program can be opened.
QString noSettingsProgram(AppLanguage l);
QString openSpeechRecognitionSection(AppLanguage l);

// ---- Recognition page: engine menus and local model rows ----
QString shortRecording(AppLanguage l);
QString longRecordingAndImport(AppLanguage l);
QString localModels(AppLanguage l);
// The platform recogniser is kept as a stored choice but does not run here.
QString systemDictationOption(AppLanguage l);
QString notDownloadedSuffix(AppLanguage l);
QString downloadBeforeSelecting(AppLanguage l);
QString scopeShortAndLong(AppLanguage l, bool ready);
QString scopeShort(AppLanguage l, bool ready);
QString scopeLong(AppLanguage l, bool ready);
QString selectedStatusUnconfirmed(AppLanguage l);
QString downloadCancelled(AppLanguage l);
// No managed Qwen runtime is pinned for this machine's architecture; an existing Python
// environment named by VELMORA_QWEN_PYTHON still works.
QString qwenSetupUnsupported(AppLanguage l);
QString modelDownload(AppLanguage l);
QString modelCancel(AppLanguage l);
QString modelUninstall(AppLanguage l);
QString modelRetry(AppLanguage l);
QString modelContinueDownload(AppLanguage l);
QString modelRepair(AppLanguage l);
// A partial download kept on disk, as a whole percentage of the model.
QString downloadKeptShare(AppLanguage l, int percent);
// A failure that can heal: the next attempt starts in `seconds`.
QString downloadRetrying(AppLanguage l, int seconds, int attempt);
QString downloadRestartedAfterMismatch(AppLanguage l);
// A model file of the right size whose digest differs.
QString whisperFileNotPublishedModel(AppLanguage l);

// Quality page.
QString qualityCurrentPair(AppLanguage l);
QString qualityExplanation(AppLanguage l);
QString qualityApply(AppLanguage l);
// The current pair's half that names no model.
QString qualityNoModel(AppLanguage l);
// Under a preset whose recognition half is the platform recogniser.
QString qualitySystemRecognitionUnavailable(AppLanguage l);
// Under a preset whose speech model is not downloaded; %1 is the model.
QString qualityRecognitionModelMissing(AppLanguage l, const QString& model);
// Under a preset whose text model Ollama does not list; %1 is the model.
QString qualityProcessingModelMissing(AppLanguage l, const QString& model);

// ---- Local model actions ----
QString uninstallModelTitle(AppLanguage l);
QString uninstallCancel(AppLanguage l);
// Both Chinese interfaces use the Simplified label.
QString uninstallConfirm(AppLanguage l);
QString uninstallFailed(AppLanguage l);
// Both Chinese interfaces use the Simplified text.
QString modelDownloadDidNotFinish(AppLanguage l);

// ---- The sidebar's sections

QString sectionGeneral(AppLanguage l);
QString sectionAppearance(AppLanguage l);
QString sectionHistory(AppLanguage l);
QString sectionRecognition(AppLanguage l);
QString sectionStructure(AppLanguage l);
QString sectionQuality(AppLanguage l);
QString sectionPermissions(AppLanguage l);
QString sectionPrivacy(AppLanguage l);

// ---- Local models

// What stands before an approximate model size: "约 " in both Chinese
// interfaces, "~" in English.
QString approximately(AppLanguage l);
// The detail of a Whisper preparation that found no runtime; one language
// in every interface.
QString runtimeNotReady();

// ---- Text cleanup page: the three cards

QString structureShortDictationTitle(AppLanguage l);
QString structureLongRecordingTitle(AppLanguage l);
QString structureModelTitle(AppLanguage l);
QString afterSpeaking(AppLanguage l);
QString postActionPasteRaw(AppLanguage l);
QString postActionStructureThenPaste(AppLanguage l);
QString postActionPasteStructured(AppLanguage l);
QString pasteStructuredRefusal(AppLanguage l);
QString outputStyle(AppLanguage l);
QString liveViewpoints(AppLanguage l);
QString autoCleanTranscript(AppLanguage l);
QString autoCleanLocalOnly(AppLanguage l);
QString autoCleanAlways(AppLanguage l);
QString autoCleanOff(AppLanguage l);
QString separateModels(AppLanguage l);
QString modelSource(AppLanguage l);
QString scopeShortRecording(AppLanguage l);
QString scopeLongRecording(AppLanguage l);
QString providerCloud(AppLanguage l);
QString providerLocal(AppLanguage l);
QString cloudFieldsNote(AppLanguage l);
QString connectionAndAdvanced(AppLanguage l);
QString cloudPrivacyNotice(AppLanguage l);
QString confirmAndEnable(AppLanguage l);
QString cloudPrivacyAlertTitle(AppLanguage l);
QString cloudPrivacyAlertNoHost(AppLanguage l);
QString cancel(AppLanguage l);

// ---- Text cleanup page: connection and advanced fields
QString structureProviderDesc(AppLanguage l);
QString cloudModelName(AppLanguage l);
QString cloudModelPlaceholder(AppLanguage l);
QString cloudServiceURL(AppLanguage l);
QString cloudAPIKey(AppLanguage l);
QString ollamaServerURL(AppLanguage l);
QString ollamaServerURLDesc(AppLanguage l);
QString loopbackHint(AppLanguage l);
QString localStructureTimeout(AppLanguage l);
QString cloudStructureTimeout(AppLanguage l);
QString skipShortPhrases(AppLanguage l);
QString skipShortPhrasesDesc(AppLanguage l);

// ---- Text cleanup page: local model catalog
QString localModelsHeader(AppLanguage l);
QString otherInstalledOllamaModelsHeader(AppLanguage l);
QString ollamaPullFieldPlaceholder(AppLanguage l);
// Both Chinese interfaces keep the Simplified form on this button.
QString ollamaDownload(AppLanguage l);
QString ollamaRefreshList(AppLanguage l);
QString ollamaPreparingDownload(AppLanguage l);
QString ollamaPullFailed(AppLanguage l);
QString ollamaStatusUnconfirmedHint(AppLanguage l);
// Why the model list did not read: the address refused, nothing answering
// there, or a server that answered otherwise than Ollama does.
QString ollamaListFailed(AppLanguage l, const OllamaModelListing::FetchFailure& failure);
QString ollamaPillInUse(AppLanguage l);
QString ollamaPillDownloadNeeded(AppLanguage l);
QString ollamaPillStatusUnconfirmed(AppLanguage l);
QString ollamaUninstalling(AppLanguage l);
QString ollamaQueued(AppLanguage l);
QString ollamaRemoveFromQueue(AppLanguage l);
QString ollamaUse(AppLanguage l);

// Contact & Privacy page.
// The maker's address, shown as the link text and its tooltip.
QString contactEmailAddress();
QString contactInvitation(AppLanguage l);
QString contactEmailTitle();
QString downloadTitle(AppLanguage l);
QString downloadingUpdate(AppLanguage l);
QString checkingForUpdates(AppLanguage l);
QString checkForUpdates(AppLanguage l);
// `page` is the download page's display form.
QString updateFailedNotice(AppLanguage l, const QString& page);
QString deliveryAudioNote(AppLanguage l);
QString residualsDisclosure(AppLanguage l);
// The third-party data the program carries and where their notices lie.
QString thirdPartyNotices(AppLanguage l);

// Reset sheet.
QString resetSheetTitle(AppLanguage l);
QString resetSheetExplanation(AppLanguage l);
QString resetSheetClearKeys(AppLanguage l);
QString resetSheetCancel(AppLanguage l);
QString resetSheetReset(AppLanguage l);

// ---- History page: records sync ----
// Sync goes through the cloud drive's folder; it names no vendor.
QString recordsSyncTitle(AppLanguage l);
QString recordsSyncSwitch(AppLanguage l);
QString recordsSyncPreparing(AppLanguage l);
QString recordsSyncDescription(AppLanguage l);
QString recordsSyncExistingLibrary(AppLanguage l);

// ---- History page: short-record history ----
// English in sentence case, as everywhere in the window.
QString storageTitle(AppLanguage l);
QString archiveShortResults(AppLanguage l);
QString historyLocation(AppLanguage l);
QString historyChoose(AppLanguage l);
// The sync folder decides the location while sync is on.
QString historyChooseBlockedBySync(AppLanguage l);
QString historyChooseBlockedByWork(AppLanguage l);
// After the archive's language folder name.
QString historyFilePatternSuffix();
QString usedSpace(AppLanguage l);
QString noShortRecordHistory(AppLanguage l);
QString historyActionsTitle(AppLanguage l);
QString showInFileManager(AppLanguage l);
QString clearShortRecordHistory(AppLanguage l);
QString clearShortRecordHistoryTitle(AppLanguage l);
QString clearShortRecordHistoryMessage(AppLanguage l);
QString clearShortRecordHistoryCancel(AppLanguage l);
// Every failed load, move or clear of the archive; no closing punctuation.
QString historyOperationFailed(AppLanguage l);

} // namespace velmora::SettingsTexts
