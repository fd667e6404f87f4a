#pragma once

#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include <QString>

namespace velmora {

class AppFolders;
class AppSettings;

// The record-folder profiles kept in the settings (the profiles blob under
// "longSessionFolderLibraryV1"). Reads go through the settings object's cache
// of the decoded blob; the updates decode the stored blob afresh, write it
// back and emit objectWillChange once. Call the updates from one thread at a
// time.
//
// Stored bytes that cannot be read at all are first copied aside, to a new
// 0600 file "folder-library-unreadable-<time>.json" in the application data
// folder of `folders`; when that copy fails the update writes nothing and
// returns false.
LongSessionFolderLibrary::Profiles longSessionFolderProfiles(const AppSettings& settings);
// The stored profile of exactly this name, else the name's default profile.
LongSessionFolderProfile longSessionFolderProfile(const AppSettings& settings, const QString& name);
bool setLongSessionFolderProfile(AppSettings& settings, const AppFolders& folders,
    const LongSessionFolderProfile& profile, const QString& name);
// For a renamed folder; a folder without a profile arrives with the plain folder icon.
bool moveLongSessionFolderProfile(
    AppSettings& settings, const AppFolders& folders, const QString& from, const QString& to);
bool removeLongSessionFolderProfile(AppSettings& settings, const AppFolders& folders, const QString& name);

} // namespace velmora
