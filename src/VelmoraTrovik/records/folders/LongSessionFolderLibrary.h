#pragma once

#include "VelmoraTrovik/records/folders/LongSessionFolderProfile.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace velmora {

// The stored form of the folder profiles and the icon rules they follow.
// Pure functions; safe from any thread.
class LongSessionFolderLibrary {
public:
    using Profiles = std::map<QString, LongSessionFolderProfile>;

    // The profiles blob: a JSON object from folder name (unchanged) to
    // profile. Empty or unreadable bytes give no profiles. Profiles are read
    // one by one: a bad one is left out (with a log line) and the others are
    // kept; bad rules or an unknown purpose only drop those. Every profile
    // comes back sanitised: a validated icon and normalised, distinct
    // keywords.
    static Profiles decode(const QByteArray& data);
    // Whether stored bytes are not a JSON object at all, so that decoding
    // them keeps nothing and overwriting them would lose whatever they hold.
    // Empty bytes are not unreadable.
    static bool isUnreadable(const QByteArray& data);
    // Compact JSON with sorted keys, every profile sanitised; empty bytes if
    // it cannot be written.
    static QByteArray encode(const Profiles& profiles);
    // The stored profile of exactly `name`, else the name's default profile.
    static LongSessionFolderProfile profile(const QString& name, const QByteArray& data);
    // The default icon of the name, no keywords, rules or purpose.
    static LongSessionFolderProfile defaultProfile(const QString& name);

    // The icon of a well-known folder name (exact match), else "📁".
    static QString defaultIcon(const QString& name);
    // The trimmed icon when it is one emoji, the emoji of a legacy symbol
    // name, else "📁".
    static QString validatedIconName(const QString& icon);
    // Whether the trimmed text is exactly one emoji (a lone digit, letter,
    // "#" or "*" is not).
    static bool isEmojiIcon(const QString& text);
    // A readable name of the icon: the fixed names of the common folder
    // icons, else the Unicode name of its first named scalar in title case
    // ("Grinning Face"), else the value itself.
    static QString iconDisplayName(const QString& icon, AppLanguage language);
    // The folder's label in the home rail: the trimmed name, or the inbox
    // label for a blank one.
    static QString railDisplayLabel(const QString& name, AppLanguage language);
    // The distinct non-empty names, those of `savedOrder` first in its order,
    // the rest after them in the file browser's order (case-insensitive,
    // digits by value).
    static QStringList orderedFolderNames(const QStringList& names, const QStringList& savedOrder);

    // The terms of free text: split at "," "，" ";" "；", line feed, carriage
    // return and tab; inner whitespace collapsed; at most 120 characters;
    // the first spelling of terms equal up to case, width and diacritics.
    static QStringList parsedKeywords(const QString& text);
    // Every keyword's text, enabled or not, joined with ", ".
    static QString joinedKeywordsText(const QList<LongSessionFolderProfile::Keyword>& keywords);
    // The keywords of the edited text: a term that matches a current keyword
    // (up to case, width and diacritics) keeps its id and enabled state; new
    // terms are enabled with a fresh id.
    static QList<LongSessionFolderProfile::Keyword> replacingKeywords(
        const QString& text, const QList<LongSessionFolderProfile::Keyword>& current);
    // The key under which two terms count as the same.
    static QString keywordComparisonKey(const QString& term);
};

} // namespace velmora
