#pragma once

#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmora {

// The one pronunciation lexicon of the process, loaded once from the embedded
// compiled dictionary and accepted only when its SHA-256 is the one fixed at
// build time.
class ASRPronunciationResources {
public:
    // The first call anywhere loads the lexicon (a concurrent caller waits for
    // that load); a failed load is not retried.
    static const ASRPronunciationLexicon& lexicon();

    // Loads the lexicon on a worker thread ahead of need; never fails.
    static QCoro::Task<> prepare();

    // The lexicon of one dictionary text file, or the unavailable lexicon when
    // the path is absent, unreadable, not `expectedSha256` or not UTF-8.
    static ASRPronunciationLexicon loadLexicon(
        const std::optional<QString>& dictionaryPath, const QString& expectedSha256);
    // The same for a compiled dictionary (ASRPronunciationLexicon::compiled()),
    // which must also be well formed.
    static ASRPronunciationLexicon loadCompiledLexicon(
        const std::optional<QString>& compiledPath, const QString& expectedSha256);

    // The SHA-256 of the embedded compiled dictionary; empty when the build
    // embedded none.
    static QString expectedSha256();
    static const QString& resourcePath();
};

} // namespace velmora
