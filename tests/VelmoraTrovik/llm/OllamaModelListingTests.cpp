/*
 * Checks how an Ollama model listing is read from the JSON body of the tags endpoint and what it
 * then answers about names, sizes and order. Tests that need a listing turn a body into one
 * through a shared helper, which leaves it in the state after a completed fetch. Name matching,
 * byte formatting and filtering are static functions and are called without a listing. No daemon
 * or network is involved.
 */
#include "VelmoraTrovik/llm/OllamaModelListing.h"

#include <gtest/gtest.h>

using namespace velmora;
using Availability = OllamaModelAvailability;

namespace {

// A body that does not parse is recorded as a failure without ending the test: the listing then
// comes back empty but marked as fetched, so the caller can go on without reading an empty
// optional.
OllamaModelListing listed(const QByteArray& body)
{
    const auto parsed = OllamaModelListing::parseTags(body);
    EXPECT_TRUE(parsed);
    OllamaModelListing listing;
    if (parsed) {
        listing.modelNames = parsed->names;
        listing.modelSizesBytes = parsed->sizes;
    }
    listing.hasCompletedFetch = true;
    return listing;
}

} // namespace

TEST(OllamaModelListing, NameMatchingIsOneWay)
{
    struct Case {
        const char* installed;
        const char* requested;
        bool match;
    };
    // The installed name may be more specific than the request, never less: "qwen3:4b" serves
    // "qwen3", but not the other way round. A name without a tag equals its ":latest" form in both
    // directions. The family must match whole, so "qwen3.5:4b" does not serve "qwen3".
    const Case cases[] = {
        { "Qwen3:4B", "qwen3:4b", true },
        { "llama3:latest", "llama3", true },
        { "llama3", "llama3:latest", true },
        { "qwen3:4b-instruct-q4_K_M", "qwen3:4b", true },
        { "qwen3:4b", "qwen3", true },
        { "qwen3", "qwen3:4b", false },
        { "qwen3:4b", "  ", false },
        { "qwen3.5:4b", "qwen3", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OllamaModelListing::modelNamesMatch(c.installed, c.requested), c.match)
            << c.installed << " / " << c.requested;
}

TEST(OllamaModelListing, ByteFormatting)
{
    // Units are powers of 1000, and the unit is picked before rounding, so 999'999 becomes "1000
    // KB" and not "1 MB". Gigabytes show one decimal below ten, without a trailing zero; 9.96
    // rounds up to "10 GB".
    const std::pair<qint64, const char*> cases[] = {
        { -5, "-5 B" },
        { 999, "999 B" },
        { 1000, "1 KB" },
        { 999'999, "1000 KB" },
        { 950'000'000, "950 MB" },
        { 1'100'000'000, "1.1 GB" },
        { 2'000'000'000, "2 GB" },
        { 9'960'000'000, "10 GB" },
        { 12'400'000'000, "12 GB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(OllamaModelListing::formatByteCount(bytes), QString(text)) << bytes;
}

TEST(OllamaModelListing, ParsesTheListingAndRejectsBadBodies)
{
    // Names are trimmed and blank ones dropped. A missing, zero or null size keeps the name but
    // adds no size entry, and a ":latest" model has its size stored under the bare name too.
    const OllamaModelListing listing = listed(R"({"models":[
        {"name":" qwen3:4b \n","size":2500000000},
        {"name":"llama3:latest","size":4700000000},
        {"name":"  ","size":1},
        {"name":"nosize"},
        {"name":"zero","size":0},
        {"name":"nulled","size":null}]})");
    EXPECT_EQ(listing.modelNames, QStringList({ "qwen3:4b", "llama3:latest", "nosize", "zero", "nulled" }));
    EXPECT_EQ(listing.modelSizesBytes,
        (QMap<QString, qint64> {
            { "qwen3:4b", 2500000000 }, { "llama3:latest", 4700000000 }, { "llama3", 4700000000 } }));

    // One malformed entry rejects the whole body; a size given as a string is such an entry,
    // though null is not.
    for (const char* bad : { R"({"models":[{"size":1}]})", R"({"other":[]})", "not json",
             R"({"models":[{"name":3}]})", R"({"models":[{"name":"a","size":"big"}]})" })
        EXPECT_FALSE(OllamaModelListing::parseTags(bad)) << bad;
    EXPECT_EQ(listed(R"({"models":[]})").availability("qwen3:4b"), Availability::missing);
}

TEST(OllamaModelListing, AvailabilityAcrossFetchStates)
{
    // Before a completed fetch an absent name is unknown, since nothing is known of the daemon.
    // After a fetch it is missing, until a refresh fails and makes absence uncertain again.
    OllamaModelListing fresh;
    EXPECT_EQ(fresh.availability("qwen3:4b"), Availability::unknown);
    EXPECT_EQ(fresh.installedName("qwen3:4b"), std::nullopt);

    OllamaModelListing listing = listed(R"({"models":[{"name":"qwen3:4b"}]})");
    EXPECT_EQ(listing.availability("gemma4:e2b"), Availability::missing);
    // A failed refresh keeps the last names.
    listing.lastFetchFailed = true;
    EXPECT_EQ(listing.availability("qwen3:4b"), Availability::installed);
    EXPECT_EQ(listing.availability("gemma4:e2b"), Availability::unknown);
}

TEST(OllamaModelListing, SizeLabelsAndBytes)
{
    // The "~" marks an estimate, used when the listing has no size for the model; a model with
    // neither gets no label.
    const OllamaModelListing listing = listed(R"({"models":[{"name":"qwen3:4b","size":2500000000},
        {"name":"qwen3:8b","size":5200000000}]})");
    EXPECT_EQ(listing.sizeLabel("qwen3:4b"), "2.5 GB");
    EXPECT_EQ(OllamaModelListing().sizeLabel("qwen3:4b"), "~2.5 GB");
    EXPECT_EQ(listing.sizeLabel("gemma4:e2b-it-q8_0"), "~950 MB");
    EXPECT_EQ(listing.sizeBytes("gemma4:e2b-it-q8_0"), 950'000'000);
    EXPECT_EQ(listing.sizeLabel("unknown:1b"), std::nullopt);
    // A family name gets the label of an installed member but no byte size.
    const OllamaModelListing only8b = listed(R"({"models":[{"name":"qwen3:8b","size":5200000000}]})");
    EXPECT_EQ(only8b.sizeLabel("qwen3"), "5.2 GB");
    EXPECT_EQ(only8b.sizeBytes("qwen3"), std::nullopt);
}

TEST(OllamaModelListing, OrderingAndFiltering)
{
    // "qwen3:0.6b" is not in the listing, yet it sorts between 100 bytes and 9 GB by its estimate.
    // Names without a size come last, in numeric order and regardless of case: 2, 3, 10.
    const OllamaModelListing listing = listed(R"({"models":[{"name":"big","size":9000000000},
        {"name":"small","size":100}]})");
    EXPECT_EQ(listing.sortedBySizeAscending({ "model10", "big", "model2", "qwen3:0.6b", "Model3", "small" }),
        QStringList({ "small", "qwen3:0.6b", "big", "model2", "Model3", "model10" }));
    // Duplicates are found regardless of case and the first spelling stays; "qwen3:4b" goes
    // because the family name covers it.
    EXPECT_EQ(
        OllamaModelListing::filterOtherInstalledModels({ "Llama3", "llama3", " ", "qwen3:4b" }, { "qwen3" }),
        QStringList { "Llama3" });
    const OllamaModelListing many
        = listed(R"({"models":[{"name":"qwen3:4b"},{"name":"qwen3:1.7b"},{"name":"qwen3"}]})");
    EXPECT_EQ(many.matchedInstalledNames(" qwen3 "), QStringList({ "qwen3", "qwen3:1.7b", "qwen3:4b" }));
}
