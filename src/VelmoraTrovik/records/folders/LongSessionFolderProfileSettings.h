#pragma once

#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include <QString>

namespace velmora {

class AppSettings;

// The record-folder profiles kept in the settings (the profiles blob under
// "longSessionFolderLibraryV1"). Reads go through the settings object's cache
// of the decoded blob; the updates decode the stored blob afresh, write it
// back and emit objectWillChange once. Call the updates from one thread at a
// time.
LongSessionFolderLibrary::Profiles longSessionFolderProfiles(const AppSettings& settings);
// The stored profile of exactly this name, else the name's default profile.
LongSessionFolderProfile longSessionFolderProfile(const AppSettings& settings, const QString& name);
void setLongSessionFolderProfile(
    AppSettings& settings, const LongSessionFolderProfile& profile, const QString& name);
// For a renamed folder; a folder without a profile arrives with the plain folder icon.
void moveLongSessionFolderProfile(AppSettings& settings, const QString& from, const QString& to);
void removeLongSessionFolderProfile(AppSettings& settings, const QString& name);

} // namespace velmora
