#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QLatin1StringView>

#include <chrono>

namespace velmora {

// The cloud drive on Linux: a folder that a sync client of the user's choice
// keeps in step with other machines, named by VELMORA_CLOUD_DRIVE_ROOT. Unset,
// or not a folder, means no cloud drive is available.
//
// - The application's container is the folder kContainerFolderName in it.
// - The account is a UUID kept in the marker file kIdentityMarkerName at the
//   drive's root, made the first time it is needed: staged beside it and
//   moved in without replacing, under a lock of the user's that every
//   process takes (so two processes agree, and a dead writer's staging file
//   is cleared). The marker must hold exactly the UUID's 36 characters;
//   anything else is an invalid identity, never an account, and is left
//   for the user to mend. Moving the drive folder and pointing the variable
//   at the new place keeps the account; a rewritten or removed marker, or
//   the folder gone, is an account change.
// - Files are always on this device: no placeholders, no downloads to wait
//   for, no conflict versions.
// - The metadata scan walks its folder and walks again whenever a directory
//   monitor sees a change; its first walk completes the initial gathering.
//   While the drive's folder is gone the scan reports the drive unavailable
//   (an empty, incomplete list), never an empty complete one.
class LocalCloudDrive {
public:
    static constexpr QLatin1StringView kRootVariable { "VELMORA_CLOUD_DRIVE_ROOT" };
    static constexpr QLatin1StringView kContainerFolderName { "Velmora" };
    static constexpr QLatin1StringView kIdentityMarkerName { ".velmora-cloud-identity" };

    struct Timing {
        Clock::Duration debounce = std::chrono::milliseconds(600);
        Clock::Duration rescanInterval = std::chrono::seconds(30);
        Clock::Duration fallbackRescanInterval = std::chrono::seconds(3);
        // A safety net beside the folder watches.
        Clock::Duration identityRescanInterval = std::chrono::seconds(5);
    };

    // The clock times the monitors' debounce and rescans; it must outlive
    // the record and every observation made through it.
    static CloudDrive operations(Clock& clock);
    static CloudDrive operations(Clock& clock, Timing timing);

    // The drive's root when the variable names an existing folder.
    static std::optional<QString> root();
    struct Identity {
        CloudIdentityState state = CloudIdentityState::unavailable;
        QByteArray data; // the marker's UUID when signed in
    };

    // The identity in the marker at the root, made first when there is none.
    static Identity identity();
    static std::optional<QByteArray> identityData();
    // The marker as it is, without making one (a missing marker reads as
    // unavailable).
    static Identity readIdentity(const QString& root);
};

} // namespace velmora
