#pragma once

namespace velmora {

// Whether the window shows the history list over the session. The window
// owns the answer; the stored-sessions road reads it when it decides about
// the session on screen. Main thread only.
class LongSessionHistoryListPresence {
public:
    virtual ~LongSessionHistoryListPresence() = default;
    virtual bool showsHistoryList() const = 0;
};

// What the discard clear does with the history list: closes it, or keeps it
// for a deletion made from the list itself.
enum class LongSessionHistoryListOnDiscard { close, keep };

} // namespace velmora
