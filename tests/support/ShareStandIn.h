#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <span>

namespace velmora::test {

// A network share's road, as the stand-in (support/shim/share_stand_in.c)
// gives it over an ordinary folder: no exchange and no renameat2 flags, no
// read lease (refused with `leaseErrno`), hard links or none; and the
// folder's own lock granted, refused as two machines on one share find it, or
// granted on this machine alone (each writer holds it at once).
struct ShareRoad {
    const char* name;
    const char* leaseErrno; // "EINVAL" or "EAGAIN"; "none": leases granted
    bool hardLinks;
    bool exchange = false;
    const char* folderLock = "on"; // "off": refused (ENOLCK); "local": reaches no other writer
};

inline constexpr ShareRoad kShareRoads[] = {
    { "NFSv3-like share (no exchange, leases refused with EINVAL)", "EINVAL", true },
    { "NFSv4/SMB-like share (no exchange, leases refused with EAGAIN)", "EAGAIN", true },
};

// Runs `body` once for each share road (`roads`, kShareRoads unless told),
// each in a second process of this test program with the stand-in preloaded
// (support/SecondProcessRun.h: its failures are this test's). There `body`
// runs for its road only, and whatever it makes under the folder it hands to
// shareFolderAt() answers as the share does. Everything in the test before
// the call runs again there.
void runOnShareRoads(
    const std::function<void(const ShareRoad&)>& body, std::span<const ShareRoad> roads = kShareRoads);

// Preloads the stand-in into the processes started with `environment`, on
// `road`; with `folder`, that folder (canonical, existing) is their share.
void preloadShareStandIn(QProcessEnvironment& environment, const ShareRoad& road, const QString& folder = {});

// Makes `folder` (and everything below it) the stand-in's share, in the
// second process runOnShareRoads started; `folder` must exist.
void shareFolderAt(const QString& folder);

} // namespace velmora::test
