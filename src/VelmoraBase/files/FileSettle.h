#pragma once

#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/FileSystemProbe.h"

#include <QtGlobal>

#include <chrono>

namespace velmora {

// When a file that another program may be saving in place is taken as one
// version by a read that nothing holds a writer off for (no read lease), or
// that found the file emptied. A writer on another machine, over a slow link,
// or a shell script (`>` empties the file, a later command writes it) pauses
// inside a save for a second or more, and between its two halves the file
// looks as whole as ever. So a file someone else changed just now is taken
// only once it has stood still for kSettleTime, judged by its own times (the
// later of its content and status times) against its file system's clock;
// this machine's clock is off from a share's by any amount, and a share whose
// clock is ahead or behind would otherwise make every file look fresh, or
// none.
inline constexpr std::chrono::milliseconds kSettleTime { 1500 };

// The file system's clock now: this machine's, put right by how far the
// folder's probe found it ahead (FileSystemAbilities::clockAheadNs).
qint64 fileSystemNowNs(const FileSystemAbilities& abilities);

// How long the file had stood still at `fileSystemNowNs` (negative: changed
// after it, by its clock).
qint64 stoodStillNs(const FileStamp& stamp, qint64 fileSystemNowNs);

// This process's own saves need not settle: a save of ours is whole when it
// stands at the path. Each checked write and creation notes the file it left
// (identity, size, content and status times); a read that finds the file
// still exactly so takes it at once. Any change by someone else changes the
// times or the size, and the file is judged as any other. The last few
// thousand files written are kept.
void noteOwnWrite(const FileStamp& written);
bool isOwnWrite(const FileStamp& stamp);

} // namespace velmora
