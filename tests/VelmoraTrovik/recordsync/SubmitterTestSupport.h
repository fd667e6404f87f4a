#pragma once

#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::test {

using Submitter = LongRecordSubmitter;
using Candidate = LongRecordSubmitter::Candidate;
using Content = LongRecordSubmitter::Content;
using Context = LongRecordSubmitter::Context;
using Boundary = LongRecordSubmitter::Boundary;
using SubmissionError = LongRecordSubmitter::SubmissionError;

inline const QString kSubmitRaw = QStringLiteral("Hello everyone, let us start.");

// The content a workbench would hand over for the finished session in
// `directory` whose transcript is kSubmitRaw, in the current records scope.
inline Content submissionContent(const QString& directory, const LongSessionTranscriptStore::Environment& store,
    const LongSessionRecordArchive::RecordsRootSources& roots, const QString& title = QStringLiteral("Weekly sync"))
{
    Content content { { .language = LongSessionRecordLanguage(AppLanguage::en) } };
    content.sessionDirectory = directory;
    const auto manifest = LongSessionTranscriptStore(directory, store).load();
    EXPECT_TRUE(manifest);
    content.sessionID = manifest ? manifest->sessionID : QUuid();
    content.sessionIdentity = LongRecordSubmitter::fileIdentity(directory).value_or(QString());
    const auto scope = LongRecordSubmitter::Context::capture(roots);
    EXPECT_TRUE(scope) << (scope ? "" : scope.error().message(AppLanguage::en).toStdString());
    content.context = scope.value_or(LongRecordSubmitter::Context {});
    content.title = title;
    content.startedAt = manifest ? manifest->startedAt : QDateTime();
    content.rawText = kSubmitRaw;
    content.sourceRawHash = LongSessionStableSHA256::hexDigest(kSubmitRaw);
    content.preferredLanguages = { QStringLiteral("en-US") };
    return content;
}

// A publisher that records what it is asked to publish, answers from a
// script (success once the script is empty) and can hold one call until the
// test lets it go.
class ScriptedPublisher {
public:
    Submitter::Publisher publisher()
    {
        return [this](const Candidate& candidate) -> Result<void> {
            bool hold = false;
            {
                std::lock_guard guard(m_mutex);
                m_attempts.push_back(candidate);
                hold = std::exchange(m_holdNext, false);
            }
            if (hold) {
                m_entered.release();
                m_release.acquire();
            }
            std::lock_guard guard(m_mutex);
            if (m_outcomes.empty())
                return {};
            Result<void> outcome = m_outcomes.front();
            m_outcomes.pop_front();
            return outcome;
        };
    }

    void failNext(Error error)
    {
        std::lock_guard guard(m_mutex);
        m_outcomes.push_back(std::unexpected(std::move(error)));
    }
    // The next call waits inside the publisher until release().
    void holdNext()
    {
        std::lock_guard guard(m_mutex);
        m_holdNext = true;
    }
    void waitUntilHeld() { m_entered.acquire(); }
    void release() { m_release.release(); }

    std::vector<Candidate> attempts() const
    {
        std::lock_guard guard(m_mutex);
        return m_attempts;
    }
    std::size_t count() const { return attempts().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<Candidate> m_attempts;
    std::deque<Result<void>> m_outcomes;
    bool m_holdNext = false;
    std::binary_semaphore m_entered { 0 };
    std::binary_semaphore m_release { 0 };
};

// A finished session in the sessions folder, a local records root chosen in
// the records-sync settings, and a submitter over a private journal folder.
class SubmitterTest : public ArchiveWriteFixture {
protected:
    void SetUp() override
    {
        ArchiveWriteFixture::SetUp();
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::localRootKey, root()));
        records.emplace(folders());
        finish(session);
    }

    void TearDown() override { submitter.reset(); }

    QString journalDirectory() const { return home.dataHome() + QStringLiteral("/Velmora/Records Submit/Long"); }
    QString journalFile(const QString& directory) const
    {
        return journalDirectory() + u'/' + Submitter::key(directory) + QStringLiteral(".json");
    }

    Submitter& make(Submitter::Publisher publish, std::optional<Clock::Duration> retry = std::chrono::seconds(30),
        Submitter::EntryLister lister = {}, Submitter::PresentationIndexRequest request = {})
    {
        submitter.reset();
        submitter = std::make_unique<Submitter>(Submitter::Environment { journalDirectory(), clock, *records,
            retry, std::move(lister), std::move(publish), std::move(request),
            [this](AtomicWriteStep) {
                ++journalWriteSteps;
                return failJournalWrites.load() ? EIO : 0;
            } });
        return *submitter;
    }
    Submitter& make() { return make(publisher.publisher()); }

    // Terminal, with `raw` as its transcript.
    void finish(const QString& directory, const QString& raw = kSubmitRaw, bool terminal = true)
    {
        const Store store = storeAt(directory);
        auto manifest = store.load();
        ASSERT_TRUE(manifest);
        manifest->terminal = terminal;
        ASSERT_TRUE(store.writeManifest(*manifest));
        writeText(store.rawURL(), raw);
    }

    Content contentOf(const QString& directory, const QString& title = QStringLiteral("Weekly sync"))
    {
        return submissionContent(directory, environment, records->roots, title);
    }
    Content content(const QString& title = QStringLiteral("Weekly sync")) { return contentOf(session, title); }

    // The session's transcript with `word` typed after it, stored and made
    // into the editor's content, whose editing baseline is the record as
    // last published; none while nothing was published.
    std::optional<Content> typedEdit(const QString& word)
    {
        const auto published = Archive::loadState(session);
        if (!published)
            return std::nullopt;
        return typedEdit(word, *published);
    }
    // The same with the record as `published` says it was written.
    std::optional<Content> typedEdit(const QString& word, const Archive::ArchiveState& published)
    {
        if (!published.contentSHA256)
            return std::nullopt;
        const QString typed = kSubmitRaw + word;
        finish(session, typed);
        Content edit = content();
        edit.rawText = typed;
        edit.sourceRawHash = LongSessionStableSHA256::hexDigest(typed);
        edit.editingBaseline = Archive::EditingBaseline { *published.contentSHA256, published.sectionSHA256,
            published.appSectionSHA256 };
        return edit;
    }

    QJsonObject journalObject(const QString& directory) const
    {
        QFile file(journalFile(directory));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void writeJournal(const QString& directory, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(journalDirectory()));
        QFile file(journalFile(directory));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    std::optional<Archive::FolderOperationEnvironment> records;
    // Every journal write fails while set.
    std::atomic<bool> failJournalWrites { false };
    // Steps of the journal writes made so far (several per write).
    std::atomic<int> journalWriteSteps { 0 };
    ScriptedPublisher publisher;
    std::unique_ptr<Submitter> submitter;
};

} // namespace velmora::test
