// The library's ".velmora-folders.md" as a drive synced it or a user edited
// it: what reads is what a save writes, and the saved file reads back the
// same.

#include "fuzz/FuzzTarget.h"

#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

using velmora::RecordFolderConfiguration;
using velmora::RecordFolderConfigurationStore;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(folder_configuration)
{
    const auto configuration = RecordFolderConfigurationStore::decode(input);
    if (!configuration)
        return;
    const auto valid = configuration->validated();
    require(valid.has_value() && *valid == *configuration, "a read configuration is valid as it is");
    velmora::JsonWriter::Options options;
    options.keyOrder = velmora::JsonWriter::KeyOrder::sorted;
    options.escapeSlashes = true;
    const auto json = velmora::JsonWriter::write(configuration->toJson(), options);
    require(json.has_value(), "a read configuration writes as JSON");
    const auto bytes = RecordFolderConfigurationStore::file().encode(*json);
    // A configuration at the file's size limit may not fit its layout.
    if (!bytes)
        return;
    const auto reread = RecordFolderConfigurationStore::decode(*bytes);
    require(reread.has_value(), "a saved configuration reads back");
    require(*reread == *configuration, "a saved configuration reads back the same");
}
