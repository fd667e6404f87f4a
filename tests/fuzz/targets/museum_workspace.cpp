// The museum canvas's workspace file ("network-layout-v2.json") as a crash,
// another version or a synced copy left it: what reads writes back and
// reads again as the same workspace.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/store/MuseumWorkspaceFile.h"

using velmora::fuzz::require;
namespace File = velmora::MuseumWorkspaceFile;

VELMORA_FUZZ_TARGET(museum_workspace)
{
    const auto workspace = File::decode(input.toByteArray());
    if (!workspace)
        return;
    const auto encoded = File::encode(*workspace);
    require(encoded.has_value(), "a read workspace writes back");
    const auto reread = File::decode(*encoded);
    require(reread.has_value(), "a written workspace reads back");
    require(*reread == *workspace, "a written workspace reads back the same");
}
