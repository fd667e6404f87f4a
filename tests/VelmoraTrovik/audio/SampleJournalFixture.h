/*
 * Gives the sample recorder tests a throwaway folder, a fake clock and readers for what the
 * recorder leaves on disk. The recorder queues its writes, so the readers for meta.json and
 * events.jsonl flush before they open a file.
 */
#pragma once

#include "VelmoraBase/files/JsonLinesFile.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace velmora::test {

// A recorder over a throwaway sample root, with a fake clock.
class SampleJournalTest : public ::testing::Test {
protected:
    // The clock starts at a fixed moment, so names and times taken from it are the same on each
    // run. The recorder is created last, from the root and the clock declared before it.
    SampleJournalTest()
        : clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC))
        , recorder(std::make_unique<SessionSampleRecorder>(root.path(), clock))
    {
    }

    // A sample directory with the given meta.json (none when `meta` is null).
    QString makeSampleDirectory(const QString& name, const std::optional<JsonObject>& meta)
    {
        const QString dir = root.path() + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        // Passing no meta leaves a directory without meta.json, for tests of samples whose
        // description is missing.
        if (meta) {
            QFile file(dir + QStringLiteral("/meta.json"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*JsonWriter::write(JsonValue(*meta), {}));
        }
        return dir;
    }

    // Waits for the queued writes and their completions.
    void flush()
    {
        // The writes have to finish first, because it is their completions that the event loop
        // then runs.
        recorder->flushPendingIO();
        QCoreApplication::processEvents();
    }

    QJsonObject metaOnDisk(const QString& dir)
    {
        flush();
        QFile file(dir + QStringLiteral("/meta.json"));
        // A missing file reads as an empty object, so the caller's checks fail instead of the test
        // crashing.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    std::vector<QJsonObject> events(const QString& dir)
    {
        flush();
        std::vector<QJsonObject> out;
        // If the file cannot be read the list stays empty; otherwise the records keep the order of
        // the file.
        if (auto content = JsonLinesFile::read(dir + QStringLiteral("/events.jsonl"))) {
            for (const auto& record : content->records)
                out.push_back(record.object);
        }
        return out;
    }

    static QStringList eventNames(const std::vector<QJsonObject>& records)
    {
        QStringList names;
        for (const auto& record : records)
            names << record.value(u"event").toString();
        return names;
    }

    QTemporaryDir root;
    FakeClock clock;
    std::unique_ptr<SessionSampleRecorder> recorder;
};

} // namespace velmora::test
