#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The language a record's own words (headings, default title) are written
// in. It has no default: whoever makes a record's content says which.
class LongSessionRecordLanguage {
public:
    constexpr explicit LongSessionRecordLanguage(AppLanguage language) : m_language(language) { }

    constexpr operator AppLanguage() const { return m_language; }

    bool operator==(const LongSessionRecordLanguage&) const = default;

private:
    AppLanguage m_language;
};

// What the Markdown record of one long session holds: the one content that
// the record folder moves, the record write and the records submission pass
// on. Made with the language named, e.g.
//     LongSessionRecordContent content { .language = LongSessionRecordLanguage(lang) };
struct LongSessionRecordContent {
    // None: the place an unnamed folder stands for.
    std::optional<QString> configuredFolderName {};
    LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting;
    QString title {};
    QDateTime startedAt {};
    std::optional<QString> overview {};
    QList<LongSessionInsightItem> insights {};
    QString structuredText {};
    QString rawText {};
    LongSessionRecordLanguage language;
    // Decide Chinese or English file and folder names.
    QStringList preferredLanguages {};

    bool operator==(const LongSessionRecordContent&) const = default;
};

} // namespace velmora
