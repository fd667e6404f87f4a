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

// The spoken session of speech/meeting.json.
inline std::optional<SpokenSession> spokenSession()
{
    const std::optional<QJsonDocument> manifest = readPeerJson(QStringLiteral("speech/meeting.json"));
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

} // namespace velmora::test
