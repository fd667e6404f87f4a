#pragma once

// The window's part of the finished-record stall bench: a live session of
// `segments` segments over the tests' coordinator and the real workbench
// window (offscreen), the longest main-thread gap at each place the window
// and the coordinator do work on it. Prints each figure with its goal;
// returns 0 when every figure meets it, 2 when one misses, 1 on a failure.
int runFinishedRecordWindowStalls(int segments);
