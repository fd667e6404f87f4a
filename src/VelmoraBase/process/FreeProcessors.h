#pragma once

#include <QByteArrayView>

#include <optional>

namespace velmora::FreeProcessors {

// A helper that splits each step of its work over threads which then wait
// for one another (whisper.cpp's decoder spins at every step until all its
// threads are through) is slowed many times over when it is given more
// threads than there are processors with nothing else to run: each step
// waits for a thread the system has put aside. On this machine a recording's
// recognition took nineteen times as long with four threads as with one
// beside a busy loop on every processor, and hardly longer with one.

// How many threads such a helper should be given now: one for each processor
// that no other runnable work holds at this moment, at least one and at most
// `most` (and never more than the machine has).
int threadsForHelper(int most);

// The same from a reading: the machine's processor count and the text of
// /proc/stat. Without a readable "procs_running" line every processor counts
// as free. The reading thread itself is one of the running ones.
int threadsFrom(int processors, QByteArrayView stat, int most);

// The "procs_running" figure of a /proc/stat text.
std::optional<int> runnableIn(QByteArrayView stat);

} // namespace velmora::FreeProcessors
