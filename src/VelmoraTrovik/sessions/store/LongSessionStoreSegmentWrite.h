#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace velmora {

// How far a continuation has recorded, checkpointed before its records
// land so that a crash repair keeps the same duration.
struct LongSessionStoreContinuationCapture {
    QDateTime endedAt;
    double batchDurationSeconds = 0;

    bool operator==(const LongSessionStoreContinuationCapture&) const = default;
};

// One batch of records for one session, as LongSessionStoreWriter writes it.
struct LongSessionStoreSegmentWrite {
    LongSessionTranscriptStore store;
    QList<LongSessionTranscriptStore::SegmentRecord> records;
    std::optional<LongSessionStoreContinuationCapture> capture;
    // Work files whose records are in the batch: removed, through the
    // deletion gate, once the batch is stored.
    QStringList settledFiles;
};

// What a stored batch leaves for the screen, made on the writer's thread
// so that the caller never handles the whole manifest.
struct LongSessionStoreStoredSegments {
    // The published transcript of every stored segment.
    PublishedTranscriptAssembler::Document published;
    // The user edited the transcript: its file, not the segments, is
    // the text.
    bool rawEdited = false;
    qsizetype segmentCount = 0;
    // After a batch of an open continuation or of an edited transcript, the
    // text of its transcript file as the batch left it (none when blank or
    // unreadable), read on the writer's thread.
    std::optional<QString> rawText;

    bool operator==(const LongSessionStoreStoredSegments&) const = default;
};

} // namespace velmora
