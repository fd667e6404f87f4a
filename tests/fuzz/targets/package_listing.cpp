// GNU tar's listing of a downloaded runtime package, read before anything
// is unpacked: a listing found to stay inside the folder names no absolute
// path, no "..", and no link whose target leaves.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"

using velmora::RuntimeArchiveListing;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(package_listing)
{
    const auto members = RuntimeArchiveListing::parse(input.toByteArray());
    if (!members)
        return;
    if (RuntimeArchiveListing::firstEscapingMember(*members))
        return;
    for (const RuntimeArchiveListing::Member& member : *members) {
        require(!member.name.startsWith(u'/'), "a member inside the folder has a relative name");
        for (const QStringView piece : QStringView(member.name).split(u'/'))
            require(piece != u"..", "a member inside the folder never climbs out");
        if (member.kind == RuntimeArchiveListing::Member::Kind::symbolicLink)
            require(!member.linkTarget.startsWith(u'/'), "a link inside the folder points inside");
    }
}
