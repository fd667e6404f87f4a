#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

class UserDefaults;

// The emoji a folder icon can be chosen from: the catalogue built from the
// Unicode emoji properties, its tabs, search, and the recently chosen emoji.
// The lists are built once, on first use, from any thread; recents live in
// the user defaults.
class FolderEmojiCatalog {
public:
    // The picker's tabs, in tab order.
    enum class Group { recent, smileys, people, nature, food, activity, travel, objects, symbols, flags };
    static constexpr std::array<Group, 10> kGroups { Group::recent, Group::smileys, Group::people, Group::nature,
        Group::food, Group::activity, Group::travel, Group::objects, Group::symbols, Group::flags };

    static inline const QString kRecentsKey = QStringLiteral("longSessionFolderEmojiRecents");
    static constexpr qsizetype kMaxRecents = 24;

    // The raw value ("recent", "smileys", ...) and back; an unknown one gives none.
    static QString toString(Group group);
    static std::optional<Group> groupFromString(const QString& raw);
    static QString title(Group group, AppLanguage language);
    // The emoji on the group's tab.
    static QString mark(Group group);

    // Every offered emoji, in catalogue order: the emoji of the scalar ranges
    // (with U+FE0F where the scalar is not shown as emoji by default, never a
    // skin tone or a lone regional indicator), a few sequences, the region
    // flags and the keycaps.
    static const QStringList& all();
    // The region flags, in region code order.
    static const QStringList& flags();
    // The tab an emoji belongs in (never `recent`); flags by their regional
    // indicators or tags, everything else by its first scalar other than
    // U+FE0F.
    static Group groupContaining(const QString& emoji);
    // A tab's emoji: the recents, the region flags, or the catalogue's members
    // of the group.
    static QStringList emojis(Group group, const UserDefaults& defaults);
    // All emoji for a blank query; the query itself when it is one emoji; the
    // tab whose title in `language` contains it; else the emoji whose text
    // contains it or whose Unicode names contain its folded form.
    static QStringList search(const QString& query, AppLanguage language, const UserDefaults& defaults);

    // The stored recent emoji, newest first, that are still single emoji.
    static QStringList recents(const UserDefaults& defaults);
    // Puts a single emoji at the front of the recents (at most 24); anything
    // else is ignored. The value is stored as given, untrimmed.
    static void remember(const QString& emoji, UserDefaults& defaults);
};

} // namespace velmora
