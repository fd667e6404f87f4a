#pragma once

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace velmora {

// How the list the browser shows (the full list, or the selected folder's)
// changed, announced with it so a view adds the rows of a new page instead
// of reading every item again.
struct LongSessionHistoryItemsChange {
    // The list only grew: the items from this index on are new, those
    // before it are as they were. None when it was replaced.
    std::optional<qsizetype> appendedFrom;
    // The list was assigned anew, or another list is shown: read it afresh.
    bool replaced = false;

    bool changed() const { return replaced || appendedFrom.has_value(); }
    void noteAppended(qsizetype from)
    {
        if (!replaced)
            appendedFrom = std::min(appendedFrom.value_or(from), from);
    }
    void noteReplaced()
    {
        replaced = true;
        appendedFrom.reset();
    }
    // `later` happened after this one.
    void merge(const LongSessionHistoryItemsChange& later)
    {
        if (later.replaced)
            noteReplaced();
        else if (later.appendedFrom)
            noteAppended(*later.appendedFrom);
    }

    bool operator==(const LongSessionHistoryItemsChange&) const = default;
};

} // namespace velmora
