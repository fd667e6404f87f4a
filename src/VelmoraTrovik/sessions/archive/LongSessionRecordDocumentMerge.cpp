/*
 * Combines the file's reading of a record with the application's into one document. Both merges
 * start from a copy of the external document and replace single components in it, so whatever no
 * rule picks out stays as the file has it, including the metadata line and the language. With
 * baselines, the choice rests on section hashes, each side measured against its own baseline;
 * without them, it rests on the content itself.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/text/Normalization.h"

namespace velmora::LongSessionRecordDocument {

namespace {

void takeTitle(Document& result, const Document& from)
{
    // Value and line must move together: the record text is written from the block, so a title
    // changed alone would not reach the file.
    result.semantic.title = from.semantic.title;
    result.titleBlock = from.titleBlock;
}

// A section's value and block travel together; a side without the block
// takes it out of the result.
void takeSection(Document& result, const Document& from, Section section)
{
    switch (section) {
    case Section::overview:
        result.semantic.overview = from.semantic.overview;
        break;
    case Section::insights:
        result.semantic.insights = from.semantic.insights;
        break;
    case Section::structured:
        result.semantic.structuredText = from.semantic.structuredText;
        break;
    case Section::raw:
        result.semantic.rawText = from.semantic.rawText;
        break;
    }
    // Erasing matters when the application has dropped a section: its old heading and body would
    // otherwise still be written although the value is gone.
    if (const auto found = from.sectionBlocks.find(section); found != from.sectionBlocks.end())
        result.sectionBlocks[section] = found->second;
    else
        result.sectionBlocks.erase(section);
}

bool sameTitle(const QString& a, const QString& b)
{
    // An accented letter stored as one code point or as letter plus combining mark gives the same
    // title, so such a difference is not reported as a change.
    return Normalization::canonicallyEqual(a, b);
}

// The file shows a title the application does not have.
bool showsForeignTitle(const Document& result, const Document& external, const Document& app)
{
    return sameTitle(result.semantic.title, external.semantic.title)
        && !sameTitle(external.semantic.title, app.semantic.title);
}

bool hasContent(const Document& document, Section section)
{
    // Insights have no optional around them, so an empty list counts as absent. The transcript
    // case leaves the switch and is answered by the last return.
    switch (section) {
    case Section::overview:
        return document.semantic.overview.has_value();
    case Section::insights:
        return !document.semantic.insights.isEmpty();
    case Section::structured:
        return document.semantic.structuredText.has_value();
    case Section::raw:
        break;
    }
    return document.semantic.rawText.has_value();
}

} // namespace

MergeResult merge(const Document& external, const Document& app, const SectionHashes& externalBaseline,
    const SectionHashes& appBaseline)
{
    const SectionHashes externalNow = external.sectionHashes();
    const SectionHashes appNow = app.sectionHashes();
    MergeResult result { external, externalNow != externalBaseline, false };

    // With external hash E0 still at its baseline and the application gone from A0 to A1, the
    // application's title is taken. If the file has moved to E1 as well, the file's title stays.
    if (externalNow.title == externalBaseline.title && appNow.title != appBaseline.title)
        takeTitle(result.document, app);
    for (Section section : kAllSections) {
        if (externalNow.hash(section) == externalBaseline.hash(section)
            && appNow.hash(section) != appBaseline.hash(section))
            takeSection(result.document, app, section);
    }
    // The second test needs the merged title, so it runs after the components are chosen. It also
    // reports a file title that matches its baseline but differs from the application's.
    result.externalTitleChanged
        = externalNow.title != externalBaseline.title || showsForeignTitle(result.document, external, app);
    return result;
}

bool hasConcurrentEdits(const Document& external, const Document& app, const SectionHashes& externalBaseline,
    const SectionHashes& appBaseline)
{
    const SectionHashes externalNow = external.sectionHashes();
    const SectionHashes appNow = app.sectionHashes();
    const auto conflicting = [](const QString& externalHash, const QString& externalBase,
                                 const QString& appHash, const QString& appBase) {
        // Two sides that both went from H0 to H1 agree and do not conflict; H1 against H2 does.
        return externalHash != externalBase && appHash != appBase && externalHash != appHash;
    };
    if (conflicting(externalNow.title, externalBaseline.title, appNow.title, appBaseline.title))
        return true;
    for (Section section : kAllSections) {
        if (conflicting(externalNow.hash(section), externalBaseline.hash(section), appNow.hash(section),
                appBaseline.hash(section)))
            return true;
    }
    return false;
}

MergeResult mergeLegacyExternalEdit(
    const Document& external, const Document& app, const QDateTime& startedAt, const Calendar& calendar)
{
    MergeResult result { external, true, false };
    // When both titles are meaningless defaults, the file's stays.
    if (LongSessionL10n::isMeaninglessDefaultSessionTitle(external.semantic.title, startedAt, calendar)
        && !LongSessionL10n::isMeaninglessDefaultSessionTitle(app.semantic.title, startedAt, calendar))
        takeTitle(result.document, app);
    for (Section section : { Section::overview, Section::insights, Section::structured }) {
        // If the application lacks the section too, this still removes a bare heading the file
        // held for it.
        if (!hasContent(external, section))
            takeSection(result.document, app, section);
    }
    result.externalTitleChanged = showsForeignTitle(result.document, external, app);
    return result;
}

} // namespace velmora::LongSessionRecordDocument
