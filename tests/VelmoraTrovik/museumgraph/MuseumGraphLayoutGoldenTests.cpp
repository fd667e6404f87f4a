/*
 * Compares the layout's node positions with stored values, exactly and without a tolerance. Three
 * graphs are covered: one with two separate components, one with two project domains and a bridge,
 * and the first again with one node pinned. Each test checks that a layout came back before
 * expectGolden() reads it.
 */
#include "MuseumGraphTestSupport.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;

// Positions are compared bit for bit: the layout must give the same doubles
// on every run and build. A change of these values is a change of every
// saved layout's look.
void expectGolden(const char* name, const MuseumPositions& actual, const MuseumPositions& expected)
{
    EXPECT_EQ(actual, expected) << name;
    // On a mismatch the positions actually given are printed in full, so that they can be set
    // beside the stored ones.
    if (actual != expected) {
        std::printf("%s:\n", name);
        graphtest::printPositions(actual);
    }
}

// Two keywords over three records, and a pair apart: two components.
MuseumGraph singleScopeGraph()
{
    MuseumSnapshot snapshot;
    // The records y and z tie a and b together, while c has only w, which no other keyword shares.
    addTopic(snapshot, "a", { { "x" }, { "y" }, { "z" } });
    addTopic(snapshot, "b", { { "y" }, { "z" } });
    addTopic(snapshot, "c", { { "w" } });
    return buildAll(snapshot);
}

TEST(MuseumGraphLayoutGolden, SingleScope)
{
    // The empty arguments stand where the pinned test passes known positions and pinned ids, so
    // here nothing is held in place.
    const auto positions = MuseumGraphLayout::clusteredPositions(singleScopeGraph(), {}, {}, 100);
    ASSERT_TRUE(positions);
    // Hexadecimal literals write a double's bits exactly, with no rounding from decimal digits.
    expectGolden("single scope", *positions,
        {
            { "k:a", { 0x1.5c22e6f0007bep+7, 0x1.0d9eee133c3ap+5 } },
            { "k:b", { -0x1.016338d4748a3p+7, -0x1.21f6ea011d9cp+5 } },
            { "k:c", { 0x1.0ffd8dca1c12fp+9, 0x1.2317def327d7dp+7 } },
            { "r:w", { 0x1.ea4fbfd3b005cp+8, 0x1.856ca05dcfa33p+7 } },
            { "r:x", { 0x1.e31d8a51cf834p+6, 0x1.4a1476f6844c3p+6 } },
            { "r:y", { -0x1.8de88546f214cp+7, -0x1.0a246236e67e2p+4 } },
            { "r:z", { -0x1.3ec5cbfffbc7cp+7, -0x1.98c992e748eacp+6 } },
        });
}

TEST(MuseumGraphLayoutGolden, TwoDomainsWithABridge)
{
    const auto positions = MuseumGraphLayout::clusteredPositions(graphtest::twoDomainGraph(), {}, {}, 100);
    ASSERT_TRUE(positions);
    // Work's records lie at negative x and Home's at positive x, with the bridge k:shared between
    // them at about 137.
    expectGolden("two domains", *positions,
        {
            { "k:budget", { -0x1.63881ed59e9ap+8, -0x1.ceed50b4c52cep+5 } },
            { "k:garden", { 0x1.c36c04cc7bf2p+8, 0x1.8a7f9e90f12e6p+7 } },
            { "k:plan", { -0x1.a628779b20b8p+5, 0x1.82a21d7e52a44p+3 } },
            { "k:shared", { 0x1.13040b31a6fa1p+7, 0x1.166a14623f67cp+7 } },
            { "r:h1", { 0x1.7d132b08976e3p+8, 0x1.b30786f6268d9p+7 } },
            { "r:h2", { 0x1.a4dfb2922598cp+8, 0x1.05e84e1eaf7a6p+7 } },
            { "r:w1", { -0x1.a83c7f5bc1d08p+6, 0x1.e732873961078p+5 } },
            { "r:w2", { -0x1.a9cac50edd5f5p+8, -0x1.320897cf1adp+5 } },
            { "r:w3", { -0x1.8239686b6238dp+8, -0x1.ef44c6411cb33p+6 } },
        });
}

TEST(MuseumGraphLayoutGolden, PinnedAnchor)
{
    // The node is named twice: once with its position, once in the set of those that must stay.
    const auto positions = MuseumGraphLayout::clusteredPositions(
        singleScopeGraph(), { { "r:y", { 400, -250 } } }, { "r:y" }, 100);
    ASSERT_TRUE(positions);
    // Checked on its own first, so that a moved anchor shows up apart from other differences. The
    // table repeats it in hexadecimal: 0x1.9p+8 is 1.5625 times 256, or 400.
    EXPECT_EQ(positions->at("r:y"), MuseumPoint({ 400, -250 }));
    expectGolden("pinned anchor", *positions,
        {
            { "k:a", { 0x1.6dd96ea30964p+9, -0x1.4f12b86f26216p+7 } },
            { "k:b", { 0x1.b5309a642af7dp+8, -0x1.9583e562527a3p+7 } },
            { "k:c", { -0x1.34b47796511d1p+7, 0x1.dc311426f947p+6 } },
            { "r:w", { -0x1.a00b2f17615d5p+7, 0x1.506d4b7e246eep+7 } },
            { "r:x", { 0x1.5334663143357p+9, -0x1.dae070f16613ap+6 } },
            { "r:y", { 0x1.9p+8, -0x1.f4p+7 } },
            { "r:z", { 0x1.a1c14a625784dp+8, -0x1.2149054a54cdcp+8 } },
        });
}

} // namespace
} // namespace velmora
