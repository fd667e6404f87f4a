#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

namespace velmora {

class LongSessionCommands;
class LongSessionWorkbenchState;

// What becomes of the items of an audio drop on the recorder. Each item
// completes twice, independently and in any order: once with the item
// itself (a URL, its encoded data or a text) or a failure, once with a URL
// object or nothing. Only a local regular file of an importable audio or
// video type (a link resolved once, playlists refused) reaches the
// importer; anything else ends in the drop message, kept as a message so
// that it is worded in the language of the moment. Main thread only.
class LongSessionDroppedItems final {
public:
    struct Environment {
        LongSessionWorkbenchState& state;
        LongSessionCommands& commands;
        std::function<void(const QList<QUrl>&)> acceptDroppedAudioURLs;
    };

    // The URL an item carries: a URL as it is, data decoded as an encoded
    // URL, a text beginning with "file:" that parses, or with "/" as a
    // path; nothing otherwise.
    static std::optional<QUrl> urlFromDropItem(const QVariant& item);
    // A local regular file ("file://" without a host; a link is followed
    // once and its target must be one) of an importable type, not a
    // playlist.
    static bool isImportableLocalFile(const QUrl& url);

    static QString dropFailedMessage(AppLanguage language);
    static QString unreadableDropMessage(AppLanguage language);

    explicit LongSessionDroppedItems(Environment environment);

    // The item load finished: with `failed`, or with `item`.
    void itemLoaded(const QVariant& item, bool failed);
    // The URL object load finished; nothing does nothing.
    void urlLoaded(const std::optional<QUrl>& url);

private:
    void hand(const QUrl& url);

    Environment m_env;
};

} // namespace velmora
