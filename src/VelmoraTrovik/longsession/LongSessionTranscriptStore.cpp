/*
 * Turns the bytes of a session's manifest into its one field, the record folder's name, and gives
 * nothing when the parse or the field's reading fails.
 */
#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"

#include "VelmoraBase/json/JsonReader.h"

namespace velmora {

std::optional<LongSessionTranscriptStore::Manifest> LongSessionTranscriptStore::Manifest::decode(
    const QByteArray& data)
{
    const auto reader = JsonReader::parse(data);
    if (!reader)
        return std::nullopt;
    const auto folder = reader->optional<QString>(u"recordFolderName");
    if (!folder)
        return std::nullopt;
    return Manifest { *folder };
}

} // namespace velmora
