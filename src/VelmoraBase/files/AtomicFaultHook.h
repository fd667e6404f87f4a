#pragma once

#include <functional>

namespace velmora {

// The points of an atomic replace, create, move or removal at which a test
// can make it fail (or stop the process) to prove what a crash or an I/O
// error there leaves behind. A failure at `renamed` or `removed` is reported
// like a failed folder sync: the change is already made. `linked` is the
// moment of a no-replace rename without the kernel's flag when the item has
// both names; a failure there takes the new name away again.
enum class AtomicWriteStep {
    stagingCreated,
    stagingWritten,
    beforeRename,
    linked,
    renamed,
    beforeRemove,
    removed,
    // A no-replace rename without the kernel's flag, just before link(); an
    // errno returned here stands for link()'s own failure.
    beforeLink,
    // A checked replace: the kernel's exchange has put the new file in place
    // and what was there stands under the other name, not yet looked at.
    exchanged,
    // A checked replace found another program's save: just before it goes
    // back in place.
    beforeSwapBack,
    // A checked replace: the new file stands under the target's swapped-out
    // name, checked against the target once more, just before the exchange.
    // An errno returned here stands for the kernel refusing the exchange, as
    // a file system without it does.
    beforeExchange,
    // A checked replace stepping back: just before each exchange of the swap
    // back (the first comes right after beforeSwapBack).
    swapBackRound,
    // A checked replace stepping back: what goes in by the next exchange of
    // the swap back has been looked at; right before that exchange.
    swapBackExchange,
    // A checked replace without the exchange: the file at the path is held
    // under a read lease and checked, just before it is moved aside.
    beforeSetAside,
    // ... it stands under the swapped-out name, just before the new file
    // goes in: the path is empty, or, where it was kept by a hard link,
    // names it still.
    setAside,
    // ... the new file stands at the path; what was set aside is not yet
    // looked at again.
    placedWithoutExchange,
};

// Tests only: called at each step; a non-zero errno fails the operation there
// (at `exchanged`, `beforeSwapBack`, `swapBackRound`, `swapBackExchange`, `beforeSetAside`,
// `setAside` and `placedWithoutExchange` it is ignored: those are moments to act in or stop at,
// with nothing to fail).
using AtomicFaultHook = std::function<int(AtomicWriteStep)>;

} // namespace velmora
