#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A long-session record as text. The marker reader lives here, low in the
// layers, so that day files and long-session records recognise a session's
// identity the same way; the document model, its reader and its merge extend
// the namespace from longsession/archive/.
namespace velmora::LongSessionRecordDocument {

// The upper-case UUID of a record text's identity comment
// ("<!-- velmora-session: UUID -->"), when it is the one line carrying
// the marker and only blank lines follow it; none otherwise, and none
// above 20,000,000 UTF-8 bytes. Needs neither a title nor sections.
std::optional<QString> sessionIdentity(QStringView text);

} // namespace velmora::LongSessionRecordDocument
