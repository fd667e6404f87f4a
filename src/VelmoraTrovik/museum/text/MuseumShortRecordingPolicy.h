#pragma once

#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

// Which kinds of record feed the museum. Stored by its raw string.
enum class MuseumSourceFilter { all, documents, shortRecordings, none };

inline constexpr std::array<MuseumSourceFilter, 4> kAllMuseumSourceFilters { MuseumSourceFilter::all,
    MuseumSourceFilter::documents, MuseumSourceFilter::shortRecordings, MuseumSourceFilter::none };

QString toString(MuseumSourceFilter filter);
// Exactly "all", "documents", "shortRecordings" or "none"; nothing else.
std::optional<MuseumSourceFilter> museumSourceFilterFromString(QStringView raw);
// A record is a short recording when its folder is exactly "短录音".
bool isMuseumShortRecordingFolder(QStringView folder);
bool admits(MuseumSourceFilter filter, QStringView folder);

// A cheap local reading of a short dictation: whether it states a thought or
// only confirms, fills or instructs, and its most telling sentence as a
// label. Pure; safe from any thread.
namespace MuseumShortRecordingPolicy {

struct Assessment {
    enum class Decision { include, exclude, uncertain };
    Decision decision = Decision::uncertain;
    // The museum text that explains the decision.
    MuseumL10n::Key reason = MuseumL10n::Key::uncertainReason;

    bool operator==(const Assessment&) const = default;
};

Assessment assess(QStringView text);
// At most 80 characters: the first sentence that states a thought, or else
// the first sentence, without its leading fillers.
QString preview(QStringView text);

} // namespace MuseumShortRecordingPolicy

} // namespace velmora
