#pragma once

// The window's part of the finished-record stall bench: a live session of
// `segments` segments over the tests' coordinator and the real workbench
// window (offscreen), the longest main-thread gap at each place the window
// and the coordinator do work on it. Prints each figure with its goal;
// returns 0 when every figure meets it, 2 when one misses, 1 on a failure.
// `allLive`: every segment is recorded live in a new session; otherwise a
// stored session of all but 8 is continued live for the last 8.
int runFinishedRecordWindowStalls(int segments, bool allLive);
