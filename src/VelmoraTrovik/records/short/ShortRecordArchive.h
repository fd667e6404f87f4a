#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// The outbox that journals short-record entries and writes them into their
// day files later, on its own queue.
class ShortRecordOutbox {
public:
    enum class TextKind { processed, aiStructured };

    virtual ~ShortRecordOutbox() = default;

    // Journals one entry for appending to its day file. Never waits.
    virtual void enqueueAppend(const QString& text, const QString& entryID, const QDateTime& createdAt,
                               AppLanguage language, TextKind kind) = 0;
    // Replaces the text and kind of the journalled entry `entryID` and
    // schedules its day file for rewriting. Never waits.
    virtual void enqueueReplace(const QString& text, const QString& entryID, TextKind kind) = 0;
    // Performs every pending write before returning; used when quitting.
    virtual void flushWritesForQuit() { }
};

// "processed" or "aiStructured", as stored in outbox entries.
QString toString(ShortRecordOutbox::TextKind kind);

// Where delivered short dictations are archived.
class ShortRecordArchive {
public:
    using TextKind = ShortRecordOutbox::TextKind;

    // Archives a delivered dictation into `outbox` unless archiving is
    // switched off (the user default "shortRecordArchiveEnabled" is false) or
    // the text is blank; without an outbox the entry is dropped. Never waits.
    static void enqueueAppend(ShortRecordOutbox* outbox, const QString& text, const QString& entryID,
        const QDateTime& createdAt, AppLanguage language, TextKind kind);

    // The user default that switches archiving; absent means on.
    static bool isArchiveEnabled();
};

} // namespace velmora
