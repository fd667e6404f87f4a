// An analysis run's record ("run.json") as a crash, another version or a
// synced copy left it: what reads writes back and reads again as the same
// run.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisArtifactCodec.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

using velmora::JsonReader;
using velmora::LongSessionAnalysisRun;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(analysis_run)
{
    const auto reader = JsonReader::parse(input.toByteArray());
    if (!reader)
        return;
    const auto run = LongSessionAnalysisRun::fromJson(*reader);
    if (!run)
        return;
    run->uncoveredCharacterFraction({});
    run->droppedCandidateTotal();
    const auto bytes = velmora::analysis_artifact::write(run->toJson());
    if (!bytes)
        return; // a number JSON cannot carry
    const auto rereader = JsonReader::parse(*bytes);
    require(rereader.has_value(), "a written run is JSON");
    const auto reread = LongSessionAnalysisRun::fromJson(*rereader);
    require(reread.has_value(), "a written run reads back");
    require(*reread == *run, "a written run reads back the same");
}
