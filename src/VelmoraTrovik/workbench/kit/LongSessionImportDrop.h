#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QList>
#include <QUrl>

#include <functional>

class QMimeData;

namespace velmora {

class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class WorkbenchNavigation;

// What the import page and the open record's drop zone do with a file: a
// drop, the catcher's file list, and the start of the staged file. Only a
// local regular file of an import type that is no playlist is staged;
// anything else is refused on the page's error line. It keeps no state of
// its own: it reads and writes the window's view state (whether a drag
// hovers), the long session's screen state and the window's page. Main
// thread only.
class LongSessionImportDrop final {
public:
    struct Dependencies {
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        LongSessionCommands* commands = nullptr;
        WorkbenchNavigation* navigation = nullptr;
        LanguageProvider language;
    };

    explicit LongSessionImportDrop(Dependencies dependencies);

    // Stages the first of `urls`; the others are left alone. Refused while
    // a live session records, pauses or drains.
    void acceptDroppedAudioURLs(const QList<QUrl>& urls);
    // A drop that the catcher did not take: the first of its URLs, else a
    // URL under a type whose name holds "url", goes on as a dropped file;
    // of two drops the later one stays staged. False when it carried
    // nothing to take.
    bool handleAudioDrop(const QMimeData& data);
    // The start button and Return: the staged file is handed to the
    // import and the window shows the record.
    void beginPendingImport();
    // The remove button: the staged file is forgotten, nothing else.
    void removeStagedFile();
    // A file is staged when both its path and its name are known.
    bool isStaged() const;
    void setDropTargeted(bool targeted);

private:
    AppLanguage language() const;
    // Stages `url` when it may be, else says why.
    void stage(const QUrl& url);

    Dependencies m_dependencies;
};

} // namespace velmora
