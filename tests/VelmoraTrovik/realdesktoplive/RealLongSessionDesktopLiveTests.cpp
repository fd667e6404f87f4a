// The built application on a private X11 desktop, recognising a real
// spoken meeting and lecture with whisper.cpp's own programs and a real
// Whisper model: a long session from the home page shows the lines of a
// spoken meeting while it runs and keeps them in its record, adds no words
// for its silences and holds no phrase twice where continuous talk was cut.
// The speech is played into the virtual microphone of a headless sound
// server.

#include "VelmoraTrovik/realdesktoplive/RealSpeechDesktopLiveSupport.h"

#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include <QElapsedTimer>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace velmora::test {
namespace {

// Whether a showing text of the application holds `keyword` as a word.
bool windowShows(qint64 pid, const QString& keyword)
{
    return findShowing(application(pid), [&](const AtspiElement& element) {
        return wordsOf(element.text().value_or(QString())).contains(keyword);
    }) != nullptr;
}

// The texts the running session keeps on disk: its transcript and its
// journal of segments.
QString sessionOnDisk(const QString& directory)
{
    return readAll(QDir(directory).filePath(LongSessionTranscriptStore::rawFileName())) + u'\n'
        + readAll(QDir(directory).filePath(LongSessionTranscriptStore::segmentJournalFileName()));
}

// A long session from the home page, fed by the virtual microphone.
class RealLongSessionOnTheDesktop : public RealSpeechOnTheDesktop {
protected:
    // Opens the home page and starts recording; `directory` is the session's
    // folder, `session` is started as the recording starts.
    void startRecording(QString& directory, QElapsedTimer& session)
    {
        m_earlierRecords = recordFiles();
        ASSERT_NO_FATAL_FAILURE(openHome());
        ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton));
        ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::dialogTitle(kEnglish)) != nullptr; }));
        ASSERT_TRUE(app.waitForState(states::recordStartAnswered)) << app.story();
        session.start();
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Stop recording")) != nullptr; }, 30000))
            << app.output().toStdString();
        ASSERT_TRUE(app.waitForState([&](const AppState& s) {
            directory = s.at("longSession.record.directory").toString();
            return s.is("longSession.phase", QStringLiteral("recording")) && !directory.isEmpty();
        })) << app.story();
    }

    // Every record file of the home.
    QStringList recordFiles() const
    {
        QStringList files;
        QDirIterator it(recordsRoot, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // Stops the session and reads the one record written since it started
    // that holds one of `words`; the desktop goes to the gallery as
    // `screenshot` when named.
    void stopAndReadRecord(const QStringList& words, QString& record, const QString& screenshot = {})
    {
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Stop recording"), kButton));
        // The stop drains the segments still queued for the engine, which on
        // a machine busy with builds decodes at many times real time: the
        // wait lasts while segments keep coming back, and fails after a
        // minute without one.
        const auto decoded = [&] { return app.output().count(QStringLiteral("WhisperPersistentSession: completed")); };
        for (qsizetype before = decoded();; before = decoded()) {
            if (app.waitForState(states::longSessionCompleted, 60000))
                break;
            ASSERT_GT(decoded(), before) << "no segment decoded for a minute after the stop\n" << app.story();
        }
        QStringList records;
        ASSERT_TRUE(waitUntil([&] {
            records.clear();
            for (const QString& path : recordFiles()) {
                const QStringList held = wordsOf(readAll(path));
                if (!m_earlierRecords.contains(path)
                    && std::ranges::any_of(words, [&](const QString& word) { return held.contains(word); }))
                    records << path;
            }
            return !records.isEmpty();
        }, 60000)) << app.output().toStdString();
        if (!screenshot.isEmpty())
            saveQuietScreenshot(screenshot);
        ASSERT_EQ(records.size(), 1) << records.join(u'\n').toStdString();
        record = readAll(records.first());
    }

private:
    // The records the home held before the session started.
    QStringList m_earlierRecords;
};

// The first six sentences of a spoken meeting in two parts. The lines of the
// first part show in the window and lie in the session's folder while the
// session runs, before the second part is spoken; the record written at the
// stop holds both parts in order, at most one keyword in six misheard and
// none heard twice.
class RealLongSession : public RealLongSessionOnTheDesktop { };

TEST_F(RealLongSession, TheLinesOfASpokenMeetingArriveWhileItRunsAndStayInItsRecord)
{
    constexpr int kSentences = 6;
    constexpr int kFirstPart = 3;
    constexpr double kMisheardShareAtMost = 1.0 / 6.0;
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QString manifest = peerFile(QStringLiteral("speech/meeting.json"));
    const QString meeting = peerFile(QStringLiteral("speech/meeting.wav"));
    ASSERT_FALSE(manifest.isEmpty());
    ASSERT_FALSE(meeting.isEmpty());
    const QJsonArray sentences = readJson(manifest).object().value(QStringLiteral("sentences")).toArray();
    ASSERT_GT(sentences.size(), kSentences) << manifest.toStdString();
    const auto sentence = [&](int i) { return sentences.at(i).toObject(); };
    const auto keywordsOf = [&](int i) { return stringsOf(sentence(i).value(QStringLiteral("keywords"))); };
    // Each part ends halfway through the silence after its last sentence.
    const auto boundary = [&](int i) {
        return (sentence(i).value(QStringLiteral("end")).toDouble()
                   + sentence(i + 1).value(QStringLiteral("start")).toDouble())
            / 2;
    };
    const QString first = excerpt(meeting, QStringLiteral("first.wav"), 0, boundary(kFirstPart - 1));
    const QString second
        = excerpt(meeting, QStringLiteral("second.wav"), boundary(kFirstPart - 1), boundary(kSentences - 1));

    QString directory;
    QElapsedTimer session;
    ASSERT_NO_FATAL_FAILURE(startRecording(directory, session));

    // The first part: a line of it shows and is kept while the session runs.
    ASSERT_NO_FATAL_FAILURE(play(first));
    const QStringList firstWords = keywordsOf(0) + keywordsOf(1) + keywordsOf(2);
    QString seen;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& word : firstWords)
            if (windowShows(pid(), word) && wordsOf(sessionOnDisk(directory)).contains(word)) {
                seen = word;
                return true;
            }
        return false;
    }, 60000)) << "a line of the first part shows and is on disk\n" << sessionOnDisk(directory).toStdString()
                << app.output().toStdString();
    std::printf("[ FIGURE ] first part: \"%s\" shown and on disk %lld ms into the session\n", qPrintable(seen),
        static_cast<long long>(session.elapsed()));
    EXPECT_TRUE(app.state().is("longSession.phase", QStringLiteral("recording"))) << app.story();
    saveQuietScreenshot(QStringLiteral("real-long-session-live-1-first-part.png"));

    // The second part arrives the same way, after the first.
    ASSERT_NO_FATAL_FAILURE(play(second));
    const QStringList secondWords = keywordsOf(3) + keywordsOf(4) + keywordsOf(5);
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& word : secondWords)
            if (windowShows(pid(), word) && wordsOf(sessionOnDisk(directory)).contains(word)) {
                seen = word;
                return true;
            }
        return false;
    }, 60000)) << "a line of the second part shows and is on disk\n" << sessionOnDisk(directory).toStdString();
    std::printf("[ FIGURE ] second part: \"%s\" shown and on disk %lld ms into the session\n", qPrintable(seen),
        static_cast<long long>(session.elapsed()));
    const QString liveText = sessionOnDisk(directory);
    saveQuietScreenshot(QStringLiteral("real-long-session-live-2-second-part.png"));

    QString record;
    ASSERT_NO_FATAL_FAILURE(
        stopAndReadRecord({ seen }, record, QStringLiteral("real-long-session-live-3-stopped.png")));

    QStringList all;
    for (int i = 0; i < kSentences; ++i)
        all << keywordsOf(i);
    const QStringList missing = missingKeywords(all, record);
    std::printf("[ FIGURE ] record: %lld of %lld keywords, missed: %s; session %lld ms\n",
        static_cast<long long>(all.size() - missing.size()), static_cast<long long>(all.size()),
        missing.isEmpty() ? "none" : qPrintable(missing.join(u' ')), static_cast<long long>(session.elapsed()));
    std::printf("[ FIGURE ] live text before the stop: %s\n", qPrintable(liveText.simplified().left(600)));
    std::fflush(stdout);
    EXPECT_LE(double(missing.size()), kMisheardShareAtMost * double(all.size())) << record.toStdString();
    // Nothing is heard twice: no keyword comes back more often than the six
    // sentences say it (the stop once repeated the meeting's last words,
    // "...the Spring campaign. in campaign.").
    const QStringList recordWords = wordsOf(record);
    QStringList spokenWords;
    for (int i = 0; i < kSentences; ++i)
        spokenWords << wordsOf(sentence(i).value(QStringLiteral("text")).toString());
    for (const QString& keyword : all)
        EXPECT_LE(recordWords.count(keyword), spokenWords.count(keyword)) << keyword.toStdString() << " in\n"
                                                                          << record.toStdString();
    // The first part before the second.
    const qsizetype firstAt = recordWords.indexOf(QStringLiteral("warehouse"));
    const qsizetype secondAt = recordWords.indexOf(QStringLiteral("campaign"));
    if (firstAt >= 0 && secondAt >= 0) {
        EXPECT_LT(firstAt, secondAt) << record.toStdString();
    }
}

// The text bare whisper-cli writes for `audio` with `model` with its own
// options, the language aside.
QString bareWhisperCliText(const QString& audio, const QString& model, const QString& outputBase)
{
    QString output;
    EXPECT_TRUE(runTool(QDir::home().filePath(QStringLiteral(".local/bin/whisper-cli")),
        { QStringLiteral("-m"), model, QStringLiteral("-f"), audio, QStringLiteral("-l"), QStringLiteral("en"),
            QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-otxt"), QStringLiteral("-of"), outputBase },
        300000, &output))
        << output.toStdString();
    return readAll(outputBase + QStringLiteral(".txt"));
}

// A record's transcript: its raw section.
QString rawSectionOf(const QString& record)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto parsed = MarkdownRecord::parse(record, QUuid::createUuid(), now, now);
    EXPECT_TRUE(parsed.has_value()) << record.toStdString();
    return parsed ? parsed->rawText() : QString();
}

// The words of `text` beyond what was heard: each word counts as heard as
// often as the one of `heard` that holds it most often.
QStringList wordsBeyond(const QString& text, const QStringList& heard)
{
    QHash<QString, int> most;
    for (const QString& one : heard) {
        QHash<QString, int> counts;
        for (const QString& word : wordsOf(one))
            ++counts[word];
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            most[it.key()] = std::max(most.value(it.key()), it.value());
    }
    QHash<QString, int> used;
    QStringList beyond;
    for (const QString& word : wordsOf(text))
        if (++used[word] > most.value(word))
            beyond << word;
    return beyond;
}

// Every phrase of two to eight words that `words` holds twice in a row.
QStringList doubledPhrases(const QStringList& words)
{
    QStringList doubles;
    for (qsizetype n = 2; n <= 8; ++n)
        for (qsizetype i = 0; i + 2 * n <= words.size(); ++i)
            if (words.mid(i, n) == words.mid(i + n, n))
                doubles << words.mid(i, n).join(u' ');
    return doubles;
}

// One recognised live segment: the text the engine gave and the text
// published for it (the engine's, less a repeat of the segment before).
struct PublishedSegment {
    QString engine;
    QString published;
};

// A session's recognised segments in order, from its folder: the manifest's
// records, and the journal's where they are newer.
QList<PublishedSegment> publishedSegments(const QString& directory)
{
    QJsonArray records = readJson(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()))
                             .object()
                             .value(QStringLiteral("segments"))
                             .toArray();
    const QString journal = readAll(QDir(directory).filePath(LongSessionTranscriptStore::segmentJournalFileName()));
    for (const QString& line : journal.split(u'\n', Qt::SkipEmptyParts))
        if (const QJsonValue segment = QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("segment"));
            segment.isObject())
            records.append(segment);
    QMap<int, PublishedSegment> byIndex;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const int index = record.value(QStringLiteral("index")).toInt();
        if (record.value(QStringLiteral("status")).toString() != u"completed") {
            byIndex.remove(index);
            continue;
        }
        const QString engine = record.value(QStringLiteral("text")).toString();
        byIndex.insert(index, { engine, record.value(QStringLiteral("revisedText")).toString(engine) });
    }
    return byIndex.values();
}

// Whether a text holds a quotation mark; an apostrophe between two ASCII
// letters ("I'm") is part of a word.
bool holdsQuote(const QString& text)
{
    static const QRegularExpression kQuote(QStringLiteral(
        "[\"\u201C\u201D\u2018\u300C\u300D\u300E\u300F\u300A\u300B\u3008\u3009]|(?<![A-Za-z])['\u2019]|['\u2019](?![A-Za-z])"));
    return text.contains(kQuote);
}

// A phrase of two to seven words that ends one published segment and opens
// the next, told apart by whether the join is one the overlap rule may
// mend: no quotation mark in either text and no number in the phrase.
struct JoinDoubles {
    QStringList mendable;
    QStringList others;
};

JoinDoubles doublesAtJoins(const QList<PublishedSegment>& segments)
{
    static const QRegularExpression kDigit(QStringLiteral("[0-9]"));
    JoinDoubles doubles;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QStringList tail = wordsOf(segments[i - 1].published);
        const QStringList head = wordsOf(segments[i].published);
        for (qsizetype n = std::min<qsizetype>({ 7, tail.size(), head.size() }); n >= 2; --n) {
            if (tail.last(n) != head.first(n))
                continue;
            const QString phrase = head.first(n).join(u' ');
            const bool mendable = !holdsQuote(segments[i - 1].published) && !holdsQuote(segments[i].engine)
                && !phrase.contains(kDigit);
            (mendable ? doubles.mendable : doubles.others) << phrase;
            break;
        }
    }
    return doubles;
}

// Long sessions beside bare whisper-cli on the same audio with the same
// model (tiny). Silence, a 20 s pause in a meeting and the 5 s between its
// last word and the stop, adds no word that neither the speakers said nor
// whisper-cli heard: Whisper writes "you" for silence, or the prompt's last
// words again. Continuous talk (pauses of 0.15 to 0.4 s, so every segment is
// cut at 8 s and carries 1 s of the one before) holds no phrase of two or
// more words twice at a join of two segments where the overlap rule may
// mend it; a quotation mark Whisper wrote in either text keeps it.
class RealLongSessionWords : public RealLongSessionOnTheDesktop {
protected:
    // A file of the speech peer's, and its sentences.
    QJsonArray sentencesOf(const QString& manifest)
    {
        const QString path = peerFile(QStringLiteral("speech/") + manifest);
        return path.isEmpty() ? QJsonArray() : readJson(path).object().value(QStringLiteral("sentences")).toArray();
    }

    // `to` made of `from`'s stretch between two times in seconds, with `after`
    // seconds of silence behind it.
    QString piece(const QString& from, const QString& name, double start, double end, double after)
    {
        const QString to = QDir(workDir).filePath(name);
        EXPECT_TRUE(runTool(QStringLiteral("sox"),
            { from, to, QStringLiteral("trim"), QString::number(start, 'f', 4),
                QStringLiteral("=") + QString::number(end, 'f', 4), QStringLiteral("pad"), QStringLiteral("0"),
                QString::number(after, 'f', 3) }))
            << from.toStdString();
        return to;
    }

    QString joined(const QStringList& pieces, const QString& name)
    {
        const QString to = QDir(workDir).filePath(name);
        EXPECT_TRUE(runTool(QStringLiteral("sox"), QStringList(pieces) << to)) << name.toStdString();
        return to;
    }

    // `audio` played into a new session, stopped as it ends; `raw` is the
    // record's transcript, which holds all but a sixth of `keywords` at most,
    // `directory` the session's folder.
    void recordSession(const QString& audio, const QStringList& keywords, QString& raw, const QString& screenshot,
        QString& directory)
    {
        QElapsedTimer session;
        ASSERT_NO_FATAL_FAILURE(startRecording(directory, session));
        ASSERT_NO_FATAL_FAILURE(play(audio));
        QString record;
        ASSERT_NO_FATAL_FAILURE(stopAndReadRecord(keywords, record, screenshot));
        raw = rawSectionOf(record);
        const QStringList missing = missingKeywords(keywords, raw);
        std::printf("[ FIGURE ] %s: %lld of %lld keywords, missed: %s; session %lld ms\n",
            qPrintable(QFileInfo(audio).baseName()), static_cast<long long>(keywords.size() - missing.size()),
            static_cast<long long>(keywords.size()), missing.isEmpty() ? "none" : qPrintable(missing.join(u' ')),
            static_cast<long long>(session.elapsed()));
        std::fflush(stdout);
        // The record is no empty one: the speech was heard.
        EXPECT_LE(double(missing.size()), double(keywords.size()) / 6) << raw.toStdString();
    }
};

TEST_F(RealLongSessionWords, SilenceInAMeetingAndBeforeItsStopAddsNoWord)
{
    constexpr int kBeforePause = 3;
    constexpr int kSentences = 6;
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QJsonArray sentences = sentencesOf(QStringLiteral("meeting.json"));
    const QString meeting = peerFile(QStringLiteral("speech/meeting.wav"));
    ASSERT_GT(sentences.size(), kSentences);
    ASSERT_FALSE(meeting.isEmpty());
    const auto at = [&](int i, const char* key) { return sentences.at(i).toObject().value(QLatin1String(key)).toDouble(); };
    const QString audio = joined({ piece(meeting, QStringLiteral("before-pause.wav"), 0, at(kBeforePause - 1, "end"), 20),
                                     piece(meeting, QStringLiteral("after-pause.wav"), at(kBeforePause, "start"),
                                         at(kSentences - 1, "end"), 5) },
        QStringLiteral("paused-meeting.wav"));
    QString spoken;
    QStringList keywords;
    for (int i = 0; i < kSentences; ++i) {
        spoken += sentences.at(i).toObject().value(QStringLiteral("text")).toString() + u' ';
        keywords << stringsOf(sentences.at(i).toObject().value(QStringLiteral("keywords")));
    }

    QString raw;
    QString directory;
    ASSERT_NO_FATAL_FAILURE(recordSession(
        audio, keywords, raw, QStringLiteral("real-long-session-live-paused-meeting.png"), directory));
    const QString bare = bareWhisperCliText(
        audio, peerFile(QStringLiteral("whisper/ggml-tiny.bin")), QDir(workDir).filePath(QStringLiteral("paused-meeting")));
    const QStringList beyond = wordsBeyond(raw, { spoken, bare });
    std::printf("[ FIGURE ] paused meeting: %lld words added to the record beyond the speech and whisper-cli's "
                "text: %s\n[ FIGURE ] record: %s\n[ FIGURE ] whisper-cli: %s\n",
        static_cast<long long>(beyond.size()), qPrintable(beyond.join(u' ')), qPrintable(raw.simplified()),
        qPrintable(bare.simplified()));
    std::fflush(stdout);
    EXPECT_TRUE(beyond.isEmpty()) << "record: " << raw.toStdString() << "\nwhisper-cli: " << bare.toStdString();
}

TEST_F(RealLongSessionWords, ContinuousTalkHoldsNoPhraseTwiceAtItsJoins)
{
    constexpr int kFirst = 5;
    constexpr int kSentences = 36;
    const double pauses[] = { 0.15, 0.3, 0.4, 0.2, 0.35, 0.25 };
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QJsonArray sentences = sentencesOf(QStringLiteral("lecture.json"));
    const QString lecture = peerFile(QStringLiteral("speech/lecture.wav"));
    ASSERT_GE(sentences.size(), kFirst + kSentences);
    ASSERT_FALSE(lecture.isEmpty());
    QStringList pieces;
    QStringList keywords;
    for (int i = 0; i < kSentences; ++i) {
        const QJsonObject sentence = sentences.at(kFirst + i).toObject();
        pieces << piece(lecture, QStringLiteral("talk-%1.wav").arg(i), sentence.value(QStringLiteral("start")).toDouble(),
            sentence.value(QStringLiteral("end")).toDouble(), i + 1 < kSentences ? pauses[i % std::size(pauses)] : 1.0);
        const QString text = sentence.value(QStringLiteral("text")).toString();
        // The lecture names no keywords: its longer words stand in.
        for (const QString& word : wordsOf(text))
            if (word.size() >= 6)
                keywords << word;
    }
    const QString audio = joined(pieces, QStringLiteral("continuous-talk.wav"));

    QString raw;
    QString directory;
    ASSERT_NO_FATAL_FAILURE(recordSession(
        audio, keywords, raw, QStringLiteral("real-long-session-live-continuous-talk.png"), directory));
    const QString bare = bareWhisperCliText(audio, peerFile(QStringLiteral("whisper/ggml-tiny.bin")),
        QDir(workDir).filePath(QStringLiteral("continuous-talk")));
    const QList<PublishedSegment> segments = publishedSegments(directory);
    const JoinDoubles doubles = doublesAtJoins(segments);
    std::printf("[ FIGURE ] continuous talk: %lld segments, %lld words; phrases twice at a join: %lld the rule "
                "covers (%s), %lld beside a quotation mark or number (%s); in the whole record %lld, whisper-cli's "
                "text %lld\n[ FIGURE ] record: %s\n",
        static_cast<long long>(segments.size()), static_cast<long long>(wordsOf(raw).size()),
        static_cast<long long>(doubles.mendable.size()), qPrintable(doubles.mendable.join(QStringLiteral(" | "))),
        static_cast<long long>(doubles.others.size()), qPrintable(doubles.others.join(QStringLiteral(" | "))),
        static_cast<long long>(doubledPhrases(wordsOf(raw)).size()),
        static_cast<long long>(doubledPhrases(wordsOf(bare)).size()), qPrintable(raw.simplified()));
    std::fflush(stdout);
    // The recording was cut in its speech, and the cuts were recognised.
    EXPECT_GE(segments.size(), 10) << "segments in " << directory.toStdString();
    EXPECT_TRUE(doubles.mendable.isEmpty()) << "record: " << raw.toStdString();
}

// Speech at the levels microphones give, beside bare whisper-cli on the same
// audio with the same model (tiny): twelve sentences of the lecture, four
// each at -30, -40 and -45 dBFS peak, then the meeting played 24 dB below
// full scale, its silences and its 5 s before the stop as they are. No
// sentence whisper-cli hears is missing from the record (a sentence is
// heard when a keyword of it is there; the lecture names none, so its
// longer words stand in). The words beyond the speech and whisper-cli's
// text are only shown: at these levels the model mishears a word now and
// then in a segment that it gets right in the whole file.
class RealSoftSpeech : public RealLongSessionWords { };

TEST_F(RealSoftSpeech, EverySentenceWhisperCliHearsAtMicrophoneLevelsIsInTheRecord)
{
    constexpr int kFirstLectureSentence = 50;
    constexpr int kSentencesPerLevel = 4;
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QString lecture = peerFile(QStringLiteral("speech/lecture.wav"));
    const QString meeting = peerFile(QStringLiteral("speech/meeting.wav"));
    const QJsonArray lectureSentences = sentencesOf(QStringLiteral("lecture.json"));
    ASSERT_FALSE(lecture.isEmpty());
    ASSERT_FALSE(meeting.isEmpty());
    ASSERT_GE(lectureSentences.size(), kFirstLectureSentence + 3 * kSentencesPerLevel);
    struct Sentence {
        QString part;
        QString text;
        QStringList keywords;
    };
    QList<Sentence> spoken;
    QStringList pieces;
    int next = kFirstLectureSentence;
    for (const int peak : { -30, -40, -45 }) {
        for (int i = 0; i < kSentencesPerLevel; ++i, ++next) {
            const QJsonObject sentence = lectureSentences.at(next).toObject();
            const QString to = QDir(workDir).filePath(QStringLiteral("lecture-%1-at%2.wav").arg(next).arg(-peak));
            ASSERT_TRUE(runTool(QStringLiteral("sox"),
                { lecture, to, QStringLiteral("trim"),
                    QString::number(sentence.value(QStringLiteral("start")).toDouble(), 'f', 4),
                    QStringLiteral("=") + QString::number(sentence.value(QStringLiteral("end")).toDouble(), 'f', 4),
                    QStringLiteral("gain"), QStringLiteral("-n"), QString::number(peak), QStringLiteral("pad"),
                    QStringLiteral("0"), QStringLiteral("1.5") }));
            pieces << to;
            const QString text = sentence.value(QStringLiteral("text")).toString();
            QStringList keywords;
            for (const QString& word : wordsOf(text))
                if (word.size() >= 6)
                    keywords << word;
            spoken.append({ QStringLiteral("%1 dBFS peak").arg(peak), text, keywords });
        }
    }
    const QString softLecture = joined(pieces, QStringLiteral("soft-lecture.wav"));
    const QString softMeeting = QDir(workDir).filePath(QStringLiteral("meeting-24db-down.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("sox"),
        { meeting, softMeeting, QStringLiteral("gain"), QStringLiteral("-24"), QStringLiteral("pad"),
            QStringLiteral("0"), QStringLiteral("5") }));
    for (const QJsonValue& value : sentencesOf(QStringLiteral("meeting.json"))) {
        const QJsonObject sentence = value.toObject();
        spoken.append({ QStringLiteral("meeting 24 dB down"), sentence.value(QStringLiteral("text")).toString(),
            stringsOf(sentence.value(QStringLiteral("keywords"))) });
    }

    QString directory;
    QElapsedTimer session;
    ASSERT_NO_FATAL_FAILURE(startRecording(directory, session));
    ASSERT_NO_FATAL_FAILURE(play(softLecture));
    ASSERT_NO_FATAL_FAILURE(play(softMeeting));
    QStringList keywords;
    for (const Sentence& sentence : spoken)
        keywords << sentence.keywords;
    QString record;
    ASSERT_NO_FATAL_FAILURE(
        stopAndReadRecord(keywords, record, QStringLiteral("real-long-session-live-soft-speech.png")));
    const QString raw = rawSectionOf(record);
    QString bare = bareWhisperCliText(softLecture, peerFile(QStringLiteral("whisper/ggml-tiny.bin")),
        QDir(workDir).filePath(QStringLiteral("soft-lecture")));
    bare += u' ' + bareWhisperCliText(softMeeting, peerFile(QStringLiteral("whisper/ggml-tiny.bin")),
        QDir(workDir).filePath(QStringLiteral("soft-meeting")));

    const QStringList ours = wordsOf(raw);
    const QStringList theirs = wordsOf(bare);
    const auto heard = [](const QStringList& words, const QStringList& keys) {
        return std::ranges::any_of(keys, [&](const QString& key) { return words.contains(key.toLower()); });
    };
    QMap<QString, std::array<int, 5>> byPart; // keywords, kept ours, kept theirs; sentences lost ours, theirs
    QStringList lost;
    for (const Sentence& sentence : spoken) {
        std::array<int, 5>& figures = byPart[sentence.part];
        figures[0] += int(sentence.keywords.size());
        figures[1] += int(sentence.keywords.size() - missingKeywords(sentence.keywords, raw).size());
        figures[2] += int(sentence.keywords.size() - missingKeywords(sentence.keywords, bare).size());
        figures[3] += heard(ours, sentence.keywords) ? 0 : 1;
        figures[4] += heard(theirs, sentence.keywords) ? 0 : 1;
        if (heard(theirs, sentence.keywords) && !heard(ours, sentence.keywords))
            lost << sentence.text;
    }
    for (auto it = byPart.cbegin(); it != byPart.cend(); ++it)
        std::printf("[ FIGURE ] %s: keywords kept %d of %d, whisper-cli %d; sentences lost %d, whisper-cli %d\n",
            qPrintable(it.key()), it.value()[1], it.value()[0], it.value()[2], it.value()[3], it.value()[4]);
    for (const PublishedSegment& segment : publishedSegments(directory))
        std::printf("[ FIGURE ] segment: %s\n", qPrintable(segment.published));
    QStringList texts;
    for (const Sentence& sentence : spoken)
        texts << sentence.text;
    const QStringList beyond = wordsBeyond(raw, { texts.join(u' '), bare });
    std::printf("[ FIGURE ] soft speech: %lld words beyond the speech and whisper-cli's text: %s; session %lld ms\n"
                "[ FIGURE ] record: %s\n[ FIGURE ] whisper-cli: %s\n",
        static_cast<long long>(beyond.size()), qPrintable(beyond.join(u' ')),
        static_cast<long long>(session.elapsed()), qPrintable(raw.simplified()), qPrintable(bare.simplified()));
    std::fflush(stdout);
    EXPECT_TRUE(lost.isEmpty()) << "lost: " << lost.join(u'\n').toStdString() << "\nrecord: " << raw.toStdString();
}

TEST(RealSoftSpeechRun, RecordsSpeechAtMicrophoneLevelsOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealSoftSpeech.*"), 1, 600000);
}

TEST(RealLongSessionWordsRun, RecordsSilenceAndContinuousTalkOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealLongSessionWords.*"), 2, 600000);
}

TEST(RealLongSessionRun, RecordsASpokenMeetingOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealLongSession.*"), 1, 300000);
}

} // namespace
} // namespace velmora::test
