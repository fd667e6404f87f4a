/*
 * Runs single pieces through appendPublishedPiece, which trims a piece, drops its line breaks and
 * adds it to the transcript in place, with a space only where English text needs one.
 */
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PublishedTranscriptAssembler, JoinsPiecesWithASpaceOnlyBetweenEnglishWords)
{
    struct Case {
        const char* name;
        QString transcript;
        QString piece;
        QString expected;
    };
    // The character on each side of the join decides. "version" and "2" give "version 2" because a
    // digit counts as part of a word, while "word" and "été" join directly because é is not ASCII.
    // Trimming also removes the ideographic space U+3000.
    const Case cases[] = {
        { "two English pieces", "hello", "world", "hello world" },
        { "Chinese then English", u"我们"_qs, "next", u"我们next"_qs },
        { "English then Chinese", "next", u"我们"_qs, u"next我们"_qs },
        { "a digit after a letter", "version", "2", "version 2" },
        { "after a full stop", "Done.", "Next", "Done. Next" },
        { "after a closing parenthesis", "(a)", "b", "(a) b" },
        { "after an apostrophe", "the users'", "files", "the users' files" },
        { "after an opening parenthesis", "(", "a", "(a" },
        { "after Chinese punctuation", u"好。"_qs, "OK", u"好。OK"_qs },
        { "a piece starting with punctuation", "word", ", more", "word, more" },
        { "a piece starting with a non-ASCII letter", "word", u"été"_qs, u"wordété"_qs },
        { "the piece is trimmed", "a", u" \n b \u3000"_qs, "a b" },
        { "inner line breaks go without a space", u"开始"_qs, u"第一行\r\n第二行\n第三行\r完"_qs,
            u"开始第一行第二行第三行完"_qs },
        { "a blank piece adds nothing", "a", " \n\t ", "a" },
        { "into an empty transcript", "", "  first ", "first" },
        { "after an astral character", u"𠀀"_qs, "a", u"𠀀a"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call edits its second argument, so it works on a copy and the table stays const.
        QString transcript = c.transcript;
        PublishedTranscriptAssembler::appendPublishedPiece(c.piece, transcript);
        EXPECT_EQ(transcript, c.expected);
    }
}

} // namespace
} // namespace velmora
