/*
 * Loads and saves the presentation index, running both operations on one serial executor so they
 * do not overlap. Each load reads the file again, and the revision it returns is what a caller
 * hands to save() as the expected one. Conflict versions are not merged: the current content is
 * used, and load() only reports that others exist.
 */
#include "VelmoraRecords/store/RecordPresentationIndexStore.h"

#include <variant>

namespace velmora {
namespace {

std::expected<RecordPresentationIndex, Error> decoded(QByteArrayView bytes)
{
    auto index = RecordPresentationIndex::decode(bytes);
    // Either kind of decoding failure, a broken rule or a JSON error, becomes the common Error
    // type.
    if (!index)
        return std::visit([](const auto& error) { return std::unexpected(Error(error)); }, index.error());
    return std::move(*index);
}

// The current index; a conflict version that is no index file could not be
// settled by writing over it, so it blocks with conflict until resolved.
std::expected<RecordPresentationIndex, Error> decodeCurrent(const RecordConfigurationContents& contents)
{
    auto current = decoded(contents.bytes);
    if (!current)
        return current;
    for (const RecordConflictVersion& version : contents.versions) {
        // Only whether a version decodes matters; its records are dropped.
        if (!RecordPresentationIndex::decode(version.bytes))
            return std::unexpected(RecordLibraryError::conflict());
    }
    return current;
}

} // namespace

RecordPresentationIndexStore::RecordPresentationIndexStore(
    LibraryLocation location, const CloudDrive& drive, const RootAccess& root)
    : m_access(RecordPresentationIndex::file(), std::move(location), drive, root)
{
}

std::expected<std::optional<RecordPresentationIndexSnapshot>, Error> RecordPresentationIndexStore::load()
{
    return m_executor.sync([this]() -> std::expected<std::optional<RecordPresentationIndexSnapshot>, Error> {
        const auto contents = m_access.read();
        if (!contents)
            return std::unexpected(contents.error());
        // Nothing to read is a success without a snapshot, which callers must tell apart from an
        // error.
        if (!*contents)
            return std::nullopt;
        auto index = decodeCurrent(**contents);
        if (!index)
            return std::unexpected(index.error());
        return RecordPresentationIndexSnapshot { std::move(*index), (*contents)->revision,
            !(*contents)->versions.empty() };
    });
}

std::expected<RecordPresentationIndexSnapshot, Error> RecordPresentationIndexStore::save(
    const RecordPresentationIndex& index, const std::optional<QString>& expectedRevision)
{
    // Capturing by reference works because sync() blocks until the work is done, so the arguments
    // outlive it.
    return m_executor.sync([&]() -> std::expected<RecordPresentationIndexSnapshot, Error> {
        // Comes before encoding, so a location problem is reported even when the index is invalid
        // too.
        if (auto checked = m_access.checkLocation(); !checked)
            return std::unexpected(checked.error());
        const auto bytes = index.encoded();
        if (!bytes)
            return std::unexpected(bytes.error());
        // The callback judges the contents about to be replaced: if they or a conflict version do
        // not decode, its error refuses the write.
        const auto revision = m_access.write(*bytes, expectedRevision,
            [](const RecordConfigurationContents& current) -> std::expected<void, Error> {
                if (const auto valid = decodeCurrent(current); !valid)
                    return std::unexpected(valid.error());
                return {};
            });
        if (!revision)
            return std::unexpected(revision.error());
        // Built from the caller's index without reading back, as encoding does not alter it.
        return RecordPresentationIndexSnapshot { index, *revision, false };
    });
}

} // namespace velmora
