#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts of the record folder manager window, in the interface language.
namespace velmora::LongSessionFolderManagerTexts {

// Window frame and folder list.
QString folderListTitle(AppLanguage language);
QString searchPlaceholder(AppLanguage language);
QString defaultFolderLabel(AppLanguage language);
// The number followed directly by the suffix, the same for every number.
QString documentCount(AppLanguage language, int count);
QString deleteFolderMenuItem(AppLanguage language);
QString newFolder(AppLanguage language);
QString close(AppLanguage language);
QString errorAlertTitle(AppLanguage language);
QString errorAlertButton(AppLanguage language);
QString basicsCard(AppLanguage language);
QString folderCard(AppLanguage language);
QString manageCard(AppLanguage language);
QString newFolderNamePlaceholder(AppLanguage language);
QString newFolderHint(AppLanguage language);
QString cancel(AppLanguage language);
QString create(AppLanguage language);

// Identity card and icon picker.
QString folderNamePlaceholder(AppLanguage language);
QString showOnHome(AppLanguage language);
QString changeEmoji(AppLanguage language);
QString emojiSearchPlaceholder(AppLanguage language);
QString noMatchingEmoji(AppLanguage language);
QString emojiAndSymbols(AppLanguage language);

// Hotword card.
QString hotwordCardTitle(AppLanguage language);
QString hotwordSeparatorHint(AppLanguage language);
QString termCount(AppLanguage language, int count);
QString hotwordDescription(AppLanguage language);
QString hotwordPlaceholder(AppLanguage language);
QString clearHotwords(AppLanguage language);
QString saveHotwords(AppLanguage language);
QString hotwordsSaved(AppLanguage language);
QString hotwordsCleared(AppLanguage language);
QString clearHotwordsTitle(AppLanguage language);
QString clearHotwordsMessage(AppLanguage language);
QString clearConfirm(AppLanguage language);

// Learned-correction card.
QString autoCorrectionTitle(AppLanguage language);
QString autoCorrectionOnExplanation(AppLanguage language);
QString autoCorrectionOffExplanation(AppLanguage language);
QString noActiveCorrections(AppLanguage language);
QString clearLearnedRules(AppLanguage language);
QString activeStatus(AppLanguage language);
// Ends in one blank.
QString learningPrefix(AppLanguage language);
QString deleteRuleTooltip(AppLanguage language);
QString deleteRuleLabel(AppLanguage language);
QString clearLearnedRulesTitle(AppLanguage language);
QString clearLearnedRulesMessage(AppLanguage language);

// Creation, saving and deletion. The three failure texts read in Simplified
// Chinese for both Chinese interfaces.
QString createFailed(AppLanguage language);
QString saveFailed(AppLanguage language);
QString deleteFailed(AppLanguage language);
QString keepOneFolder(AppLanguage language);
QString deleteClosedHint(AppLanguage language);
QString deleteOpenHint(AppLanguage language);
QString moveDocumentsTo(AppLanguage language);
QString deleteFolderConfirm(AppLanguage language);
QString summaryModeTitle(AppLanguage language);
QString summaryModeHint(AppLanguage language);
QString summaryModeLastUsed(AppLanguage language);
QString summaryModeMeeting(AppLanguage language);
QString summaryModePersonal(AppLanguage language);

} // namespace velmora::LongSessionFolderManagerTexts
