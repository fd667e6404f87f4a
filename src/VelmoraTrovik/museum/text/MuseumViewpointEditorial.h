#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

// Display clean-up of the viewpoints language models write: reported-speech
// framing removed, a one-sentence preview where the point reads as a label,
// long list-like titles shortened. Lengths count user-perceived characters.
// Pure; safe from any thread.
namespace MuseumViewpointEditorial {

// The point without the speaker framing at its start ("讲者认为…"), stripped
// at most twice and never down to fewer than 4 characters.
QString cleanPoint(QStringView point);
// The first sentence of the detail, when the cleaned point alone reads as a
// label and the sentence says more than the point; at most 66 characters
// and "…".
std::optional<QString> microPreview(QStringView point, QStringView detail);
// A long list title as its first item and " +N" for the others.
QString compactCanvasTitle(QStringView title);
// The text without the speaker framing at the start of any of its sentences
// ("讲者认为：…"), as the detail of a viewpoint is shown.
QString withoutInlineSentenceMeta(const QString& text);

} // namespace MuseumViewpointEditorial

// The compact form of terms and the terms of a keyword strong enough to
// match on their own. Pure; safe from any thread.
namespace MuseumAliasPolicy {

// The folded form without spaces, hyphen-minus signs and low lines.
QString normalizedCompact(QStringView term);
// The name, then every alias that is not a weak fragment of the name (a
// short or generic piece of it).
QStringList strongTerms(const QString& name, const QStringList& aliases);

} // namespace MuseumAliasPolicy

} // namespace velmora
