#pragma once

// The stored-record path of the Markdown editor bench: a two-hour record
// (about 130,000 characters) stored as a finished long session, opened
// through the coordinator into the workbench's transcript pane, timed from
// the call to the pane's first paint (warm: each record is opened once
// before), and keys typed into that pane. Prints its two lines.
#include <QtGlobal>

int runStoredRecordOpenBench(qsizetype characters, int keys);
