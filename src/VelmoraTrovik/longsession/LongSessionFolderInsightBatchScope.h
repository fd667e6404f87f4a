#pragma once

#include <QtGlobal>

namespace velmora {

// What a folder insight batch over a record folder (or all) would take: its
// records, and how many of them are notes a person wrote.
struct LongSessionFolderInsightBatchScope {
    qsizetype records = 0;
    qsizetype notes = 0;
    bool operator==(const LongSessionFolderInsightBatchScope&) const = default;
};

} // namespace velmora
