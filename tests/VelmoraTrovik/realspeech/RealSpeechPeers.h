#pragma once

#include "support/RealPeers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmora::test {

// A file the peers' preparation leaves, or a failure that says how to make
// it: these cases need the real models and recordings, and CI can make them.
inline QString requiredPeerFile(const QString& relative)
{
    const QString path = realPeerFile(relative);
    if (path.isEmpty()) {
        ADD_FAILURE() << (realPeersDirectory() + QLatin1Char('/') + relative).toStdString()
                      << " is missing: run bash tests/support/peers/prepare.sh (VELMORA_PEERS_DIR chooses "
                         "another folder than the cache's velmora/peers)";
    }
    return path;
}

// The Whisper model converted from the model hub's openai/whisper-<size>.
inline QString realWhisperModel(const QString& size)
{
    return requiredPeerFile(QStringLiteral("whisper/ggml-%1.bin").arg(size));
}

// One spoken sentence: what was said, the words its recognition must
// contain, and where it is in its recording, in seconds.
struct SpokenSentence {
    QString text;
    QStringList keywords;
    QString voice;
    double start = 0;
    double end = 0;
};

// A short recording of one sentence.
struct SpokenClip {
    QString id;
    QString path;
    SpokenSentence sentence;
};

// The session recording and its sentences in order.
struct SpokenSession {
    QString path;
    double duration = 0;
    std::vector<SpokenSentence> sentences;
};

inline std::optional<QJsonDocument> readPeerJson(const QString& relative)
{
    const QString path = requiredPeerFile(relative);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return std::nullopt;
    }
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        ADD_FAILURE() << path.toStdString() << ": " << error.errorString().toStdString();
        return std::nullopt;
    }
    return document;
}

inline SpokenSentence spokenSentence(const QJsonObject& object)
{
    SpokenSentence sentence;
    sentence.text = object.value(QStringLiteral("text")).toString();
    for (const QJsonValue& word : object.value(QStringLiteral("keywords")).toArray())
        sentence.keywords.append(word.toString());
    sentence.voice = object.value(QStringLiteral("voice")).toString();
    sentence.start = object.value(QStringLiteral("start")).toDouble();
    sentence.end = object.value(QStringLiteral("end")).toDouble();
    return sentence;
}

// A clip of speech/clips.json by its id; none (and a failure) when the peer
// or the clip is missing.
inline std::optional<SpokenClip> spokenClip(const QString& id)
{
    const std::optional<QJsonDocument> clips = readPeerJson(QStringLiteral("speech/clips.json"));
    if (!clips)
        return std::nullopt;
    for (const QJsonValue& value : clips->array()) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("id")).toString() != id)
            continue;
        const QString path
            = requiredPeerFile(QStringLiteral("speech/") + object.value(QStringLiteral("file")).toString());
        if (path.isEmpty())
            return std::nullopt;
        return SpokenClip { id, path, spokenSentence(object) };
    }
    ADD_FAILURE() << "speech/clips.json has no clip " << id.toStdString()
                  << ": run bash tests/support/peers/prepare.sh";
    return std::nullopt;
}

// A spoken session of the speech peer by its name: "meeting" (two minutes),
// "lecture" (ten minutes of distinct sentences in two voices) or "seam"
// (fifteen minutes with pauses placed around the file import's first cut).
inline std::optional<SpokenSession> spokenSession(const QString& name = QStringLiteral("meeting"))
{
    const std::optional<QJsonDocument> manifest
        = readPeerJson(QStringLiteral("speech/%1.json").arg(name));
    if (!manifest)
        return std::nullopt;
    const QJsonObject object = manifest->object();
    const QString path
        = requiredPeerFile(QStringLiteral("speech/") + object.value(QStringLiteral("file")).toString());
    if (path.isEmpty())
        return std::nullopt;
    SpokenSession session { path, object.value(QStringLiteral("duration")).toDouble(), {} };
    for (const QJsonValue& sentence : object.value(QStringLiteral("sentences")).toArray())
        session.sentences.push_back(spokenSentence(sentence.toObject()));
    return session;
}

// The words of a text, lower case, without punctuation: "Sunday," and
// "sunday" are one word, "4,000" stays one number and "children's" keeps
// its apostrophe.
inline QStringList normalisedWords(const QString& text)
{
    QString folded = text.toLower();
    static const QRegularExpression digitGroup(QStringLiteral("(?<=\\d)[,.](?=\\d)"));
    folded.remove(digitGroup);
    folded.replace(QChar(u'’'), QChar(u'\''));
    static const QRegularExpression notWord(QStringLiteral("[^\\p{L}\\p{N}']+"));
    QStringList words = folded.split(notWord, Qt::SkipEmptyParts);
    for (QString& word : words) {
        while (word.startsWith(QChar(u'\'')))
            word.remove(0, 1);
        while (word.endsWith(QChar(u'\'')))
            word.chop(1);
    }
    words.removeAll(QString());
    return words;
}

// The keywords the recognised text lacks.
inline QStringList missingKeywords(const QStringList& keywords, const QString& recognised)
{
    const QStringList words = normalisedWords(recognised);
    QStringList missing;
    for (const QString& keyword : keywords) {
        if (!words.contains(keyword.toLower()))
            missing.append(keyword);
    }
    return missing;
}

// Word error rate of `recognised` against `reference`: the word edits
// (substitutions, insertions, deletions) that turn one into the other, over
// the reference's word count.
inline double wordErrorRate(const QString& reference, const QString& recognised)
{
    const QStringList ref = normalisedWords(reference);
    const QStringList hyp = normalisedWords(recognised);
    if (ref.isEmpty())
        return hyp.isEmpty() ? 0 : 1;
    std::vector<int> previous(size_t(hyp.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[size_t(j)]
                = std::min({ substitution, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1 });
        }
        std::swap(previous, current);
    }
    return double(previous.back()) / double(ref.size());
}

// How much of a session a recognised text kept: the text is aligned to all
// the session's words by the fewest word edits; a sentence is lost when
// fewer than half of its words are matched in that alignment.
struct SessionScore {
    std::vector<int> lostSentences; // indexes, in order
    // For each sentence, whether its first and its last word are matched.
    std::vector<bool> edgesHeard;
    double wordErrorRate = 1;
};

inline SessionScore scoreAgainst(const std::vector<SpokenSentence>& sentences, const QString& recognised)
{
    QStringList reference;
    std::vector<int> owner;
    std::vector<std::pair<qsizetype, qsizetype>> ranges; // first word, past the last
    for (size_t index = 0; index < sentences.size(); ++index) {
        const QStringList words = normalisedWords(sentences[index].text);
        ranges.emplace_back(reference.size(), reference.size() + words.size());
        for (const QString& word : words) {
            reference.append(word);
            owner.push_back(int(index));
        }
    }
    const QStringList heard = normalisedWords(recognised);
    const size_t n = size_t(reference.size());
    const size_t m = size_t(heard.size());
    // The whole table, to walk back one cheapest alignment.
    std::vector<int> cost((n + 1) * (m + 1));
    const auto at = [&](size_t i, size_t j) -> int& { return cost[i * (m + 1) + j]; };
    for (size_t i = 0; i <= n; ++i)
        at(i, 0) = int(i);
    for (size_t j = 0; j <= m; ++j)
        at(0, j) = int(j);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            at(i, j) = std::min({ at(i - 1, j - 1) + (reference[qsizetype(i - 1)] == heard[qsizetype(j - 1)] ? 0 : 1),
                at(i - 1, j) + 1, at(i, j - 1) + 1 });
        }
    }
    std::vector<bool> matched(n, false);
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        if (reference[qsizetype(i - 1)] == heard[qsizetype(j - 1)] && at(i, j) == at(i - 1, j - 1)) {
            matched[i - 1] = true;
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j - 1) + 1) {
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j) + 1) {
            --i;
        } else {
            --j;
        }
    }
    SessionScore score;
    score.wordErrorRate = n == 0 ? (m == 0 ? 0 : 1) : double(at(n, m)) / double(n);
    for (size_t index = 0; index < sentences.size(); ++index) {
        const auto [first, end] = ranges[index];
        qsizetype hits = 0;
        for (qsizetype w = first; w < end; ++w)
            hits += matched[size_t(w)] ? 1 : 0;
        if (2 * hits < end - first)
            score.lostSentences.push_back(int(index));
        score.edgesHeard.push_back(end > first && matched[size_t(first)] && matched[size_t(end - 1)]);
    }
    return score;
}

} // namespace velmora::test
