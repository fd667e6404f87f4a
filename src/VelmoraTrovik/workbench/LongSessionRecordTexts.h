#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

// The open record's texts in the interface language: the transcript panel,
// the workbench's alerts and its refusals.
namespace velmora::LongSessionRecordTexts {

// The transcript panel.
QString transcriptTitle(AppLanguage language);
QString cancel(AppLanguage language);
QString findAndReplace(AppLanguage language);
QString manualNotePlaceholder(AppLanguage language);
// The name of a manual note's text area.
QString manualNote(AppLanguage language);
QString transcribing(AppLanguage language);

// The alerts.
QString deleteRecordTitle(AppLanguage language);
QString deleteRecordMessage(AppLanguage language);
QString deleteButton(AppLanguage language);
QString recordsRootDeletionTitle(AppLanguage language);
QString recordsRootDeletionMessage(AppLanguage language);
QString recordsRootDeletionConfirm(AppLanguage language);
QString newFolderTitle(AppLanguage language);
QString newFolderPlaceholder(AppLanguage language);
QString newFolderConfirm(AppLanguage language);
QString archiveErrorTitle(AppLanguage language);
QString ok(AppLanguage language);

// The words typed into a record met another program's save of the same
// part, which the file kept, and are not in the editor any more: where a
// copy of them is.
QString typedWordsKeptIn(AppLanguage language, const QString& folder);
// What the record's page shows beside the editor while the record's file
// turns the person's words down: the file's version, its title where it
// differs, and the two ways out.
QString refusingFileVersionHeading(AppLanguage language);
QString refusingFileVersionTitle(AppLanguage language, const QString& title);
QString saveWordsAsCopy(AppLanguage language);
// Said once the person's version is in the new record.
QString wordsSavedAsCopy(AppLanguage language, const QString& title);
QString takeFileVersion(AppLanguage language);
// What each way out does, for assistive technology, and the name of the
// box that shows the file's transcript.
QString saveWordsAsCopyDescription(AppLanguage language);
QString takeFileVersionDescription(AppLanguage language);
QString refusingFileTextName(AppLanguage language);

// Under the message of "Couldn’t save record" told of records not on
// screen: the record it is about, the few it is about, or how many and
// where each one says why.
QString refusedRecordNamed(AppLanguage language, const QString& message, const QString& title);
QString refusedRecordsNamed(AppLanguage language, const QString& message, const QStringList& titles);
QString refusedRecordsCounted(AppLanguage language, int count);

// The session's submission journal did not read: its record was made again
// from the session itself.
QString recordRebuilt(AppLanguage language);

// The starter folders could not be made.
QString starterFoldersFailed(AppLanguage language);

} // namespace velmora::LongSessionRecordTexts
