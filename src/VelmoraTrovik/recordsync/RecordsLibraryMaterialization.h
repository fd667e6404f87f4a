#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmora {

struct CloudDrive;
class RecordLibraryHandle;

// Brings a cloud-drive library's files onto this device before it is
// snapshotted and copied: the hidden files the catalogue never lists, and
// every record file the catalogue reports as not downloaded. Both operations
// only read and ask the drive for downloads; neither writes into the library.
//
// A drive may show an item that is not on this device only as its
// placeholder: an item named N in folder D as "." + N + ".icloud" in D. On
// this system's own drive every item is local, so the waits end at once; the
// rules stay for drives that do keep placeholders.
//
// Both run on the caller's coroutine, which needs an event loop on its
// thread for the polling pauses; times are on `clock`'s monotonic side. The
// drive, the library and the clock must outlive the call. Cancelling `token`
// ends either with a cancellation, an error of `validateContext` with that
// error.
class RecordsLibraryMaterialization {
public:
    // The caller's check that the copy may go on; its error passes through.
    using ValidateContext = std::function<Result<void>()>;

    static constexpr Clock::Duration kConfigurationPoll = std::chrono::milliseconds(100);
    static constexpr Clock::Duration kRecordPoll = std::chrono::milliseconds(150);
    // The longest wait for the configuration files, whatever the deadline.
    static constexpr Clock::Duration kConfigurationWait = std::chrono::seconds(10);

    // True when nothing is at `path` but its placeholder is, or else when the
    // drive reports the item not downloaded. No status, or none to be read,
    // counts as downloaded.
    static bool isUndownloaded(const QString& path, const CloudDrive& drive);

    // The hidden files of the library at `root`, in the order they are asked
    // for: the folder configuration, the lexicon configuration, the
    // presentation index, then the marker of each visible record folder (no
    // link, no hidden folder) in listing order.
    static QStringList hiddenMetadata(const QString& root);

    // Asks for the download of every hidden file that is not local, again on
    // every cycle, and waits for the two configuration files, polling, at
    // most kConfigurationWait and never past `deadline`. Running out of time
    // is no failure: what is still missing shows up later.
    static QCoro::Task<Result<void>> materializeHiddenCloudMetadata(QString root, Clock::TimePoint deadline,
        ValidateContext validateContext, const CloudDrive& drive, Clock& clock, CancellationToken token = {});

    // For a cloud library first the hidden files, then the record files:
    // each not-downloaded one is loaded (which asks for its download) on
    // every cycle until the catalogue reports all of them local. The budget
    // is `timeout` seconds, at least one; sixty when it is not finite. Used
    // up, it fails with `documentNotDownloaded`. Errors of the catalogue pass
    // through; those of the loads are ignored.
    static QCoro::Task<Result<void>> materializeUndownloadedDocuments(RecordLibraryHandle& library,
        double timeout, ValidateContext validateContext, const CloudDrive& drive, Clock& clock,
        CancellationToken token = {});
};

} // namespace velmora
