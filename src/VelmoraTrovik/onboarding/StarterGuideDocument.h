#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The built-in guide record: a text-only manual note of the long-session
// store under a fixed session id, whose transcript explains the five main
// features and links the guide pictures by "velmora-guide://" addresses. The
// record archive seeds it once per records root; reconcile, adoption and the
// library migration tell an untouched guide from one the user changed.
//
// Everything it knows is constant; the file operations block, so keep them
// off the main thread.
class StarterGuideDocument {
public:
    // 00000000-0000-4000-8000-56454C4D4F31; the guide folder is named by its
    // upper-case text.
    static QUuid sessionUUID();
    // "zhCN", "zhTW" or "en": the language part of the picture addresses.
    static QString languageCode(AppLanguage language);
    static QString displayTitle(AppLanguage language);
    static QString previewText(AppLanguage language);
    // The guide's text in the language, with its five picture links. It does
    // not end with a line feed.
    static QString markdownBody(AppLanguage language);

    // The title, trimmed, is one of the built-in titles (letter case and
    // inner spacing count).
    static bool isUnmodifiedBuiltInTitle(const std::optional<QString>& title);

    // The folder is the guide folder (its name in any letter case) and
    // still as seeded in any of the three languages: no recording,
    // structured text or title change, the text equal to a body up to CRLF
    // endings and white space at both ends. Loads the folder once through
    // the store first, which completes an interrupted edit. Every failure
    // answers false.
    static bool isUnmodifiedLocalStarterSession(
        const QString& directory, const LongSessionTranscriptStore::Environment& store);

    // Writes the guide folder in the language, filed in `personalFolderName`,
    // unless anything exists under its name: true when it wrote it. The
    // folder is built whole under a hidden sibling name and moved in without
    // replacing, so an interrupted seed leaves no half guide behind; the
    // next seed removes that sibling through the deletion gate. The store's
    // errors are passed on.
    static Result<bool> seedIfNeeded(AppLanguage language, const QString& personalFolderName,
        const QString& sessionsBaseDirectory, const LongSessionTranscriptStore::Environment& store);

    // The hidden sibling the guide is built in.
    static QString seedingFolderName();

    // What the record archive and the library migration call. `store` must
    // outlive the record.
    static LongSessionRecordArchive::StarterGuideOperations operations(
        const LongSessionTranscriptStore::Environment& store);
};

} // namespace velmora
