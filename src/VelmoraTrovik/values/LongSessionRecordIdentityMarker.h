#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A long-session record as text. The marker reader lives here, low in the
// layers, so that day files and long-session records recognise a session's
// identity the same way; the document model, its reader and its merge extend
// the namespace from sessions/archive/.
namespace velmora::LongSessionRecordDocument {

// What may follow the marker line: only blank lines, or any text, as in
// a long-session record another program appended to (its reader takes
// that text as the end of the transcript).
enum class AfterMarker { blankOnly, anyText };

// The upper-case UUID of a record text's identity comment
// ("<!-- velmora-session: UUID -->"), when it is the one line carrying
// the marker and `after` allows what follows it; none otherwise, and none
// above 20,000,000 UTF-8 bytes. Needs neither a title nor sections.
std::optional<QString> sessionIdentity(QStringView text, AfterMarker after = AfterMarker::blankOnly);

} // namespace velmora::LongSessionRecordDocument
