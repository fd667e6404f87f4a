#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"
#include "VelmoraTrovik/museum/index/MuseumReading.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

// Which pieces of the records a chain or a history check shows the model:
// candidates gathered from reading cards or around a seed viewpoint, then
// deduplicated, ranked, capped, put in date order and numbered "M1", "M2", ….
// Lengths count user-perceived characters. Pure; safe from any thread.
namespace MuseumChainMaterials {

inline constexpr qsizetype kMaterialCap = 60;
inline constexpr qsizetype kTextLimit = 220;
inline constexpr qsizetype kQuoteLimit = 160;
inline constexpr int kRelevanceThreshold = 2;

// A material before numbering.
struct Candidate {
    MuseumSource source;
    MuseumChainMaterial::Kind kind = MuseumChainMaterial::Kind::viewpoint;
    std::optional<QString> role;
    // Already cut to the text limit.
    QString text;
    std::optional<QString> quote;
    QDateTime date;
    bool isSeed = false;

    bool operator==(const Candidate&) const = default;
};

struct Finalized {
    QList<MuseumChainMaterial> materials;
    // Distinct candidates left out by the cap.
    int omitted = 0;
    std::optional<QString> seedID;

    bool operator==(const Finalized&) const = default;
};

struct SeedTerms {
    // The strong terms of every enabled keyword found in the seed, in
    // keyword order (a term two keywords share is listed twice).
    QStringList keywords;
    MuseumStringSet nouns;

    bool operator==(const SeedTerms&) const = default;
};

// Trimmed, and cut to `limit − 1` characters and "…" when longer.
QString clipped(QStringView text, qsizetype limit);
// The cleaned point, "：" and the detail without speaker framing, clipped.
QString viewpointText(const MuseumReadingInsight& insight);
// Lower ranks first: 0 for conditions, questions, decisions and pending
// items, 1 for points and actions, 2 for reasons, context, discussion and
// no role, 3 for any other word. Case-sensitive.
int priority(const std::optional<QString>& role);
// 2 when a keyword term occurs in the text, plus 1 for each noun the folded
// text contains. One matcher serves a whole search.
int relevance(QStringView text, const MuseumConceptMatcher& keywordTerms, const MuseumStringSet& nouns);

// The viewpoints of the cards (or the first passage of a card without
// any); alias-only cards only when nothing else is left, unorganized
// fallback cards never.
QList<Candidate> candidates(const QList<MuseumReadingCard>& cards);

SeedTerms seedTerms(
    const QString& point, const QString& detail, const QList<MuseumKeyword>& keywords, WordTagger& tagger);
// The seed, its neighbours in its own record (two either side), then the
// related viewpoints of other records that are not short recordings. Needs
// no tagger, so it may run off the main thread.
QList<Candidate> candidates(const MuseumReadingInsight& seed, const MuseumSource& seedSource,
    const QList<MuseumSource>& sources, const SeedTerms& terms);

// Removes repeats, keeps the seed and the best 60, orders by date and
// numbers from `idOffset` + 1.
Finalized finalize(const QList<Candidate>& candidates, AppLanguage language, int idOffset);
// The SHA-256 of each material's source, role and text, one line each.
QString hash(const QList<MuseumChainMaterial>& materials);
// The candidates a saved chain does not hold yet, without repeats, in
// input order.
QList<Candidate> newCandidates(const QList<Candidate>& candidates, const MuseumThinkingChainResult& result);

// The source's id, "|" and the folded text.
QString materialKey(const QString& sourceID, QStringView text);

} // namespace MuseumChainMaterials

} // namespace velmora
