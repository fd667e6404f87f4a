// The clean-up of an open record end to end: the structure button starts the
// coordinator's real run against a model server on the loopback interface,
// and each kind of answer reaches the draft pane, Replace Original and the
// record's transcript file as it should.

#include "VelmoraTrovik/workbench/StructureModelTestSupport.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Face = LongSessionStructureDraftPanel::Face;
using Tab = LongSessionWorkbenchState::MinimalDocumentTab;

const QString kTranscript = QStringLiteral(
    "嗯，我们今天确认第12项检查由第3组负责。嗯，下周三完成第一版，周五前把安装包交给测试团队。"
    "嗯，文档由小王更新，问题当天同步给开发。");

// Distinct numbered sentences, each opened by a filler a sound clean-up
// drops: one segment of the record, long enough to be a chunk of its own.
QString numberedSegment(int segment, int sentences)
{
    QString text;
    for (int i = 1; i <= sentences; ++i)
        text += QStringLiteral("嗯，第%1项检查由第%2组负责，今天下午确认结果。").arg(segment * 100 + i).arg(segment);
    return text;
}

QString cleaned(const QString& chunk)
{
    return QString(chunk).remove(QStringLiteral("嗯，"));
}

// Whether the document holds an image or anything that would load a
// resource.
bool holdsImage(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
    }
    return false;
}

class StructureModelAnswerTest : public StructureModelTest {
protected:
    LongSessionStructureDraftPanel& draftPanel() const { return *view->recordPage()->structureDraft(); }
    LongSessionDocumentTabs& tabs() const { return *view->recordPage()->documentTabs(); }
};

} // namespace

TEST_F(StructureModelAnswerTest, eachKindOfAnswerReachesTheDraftReplaceOriginalAndTheTranscriptAsItShould)
{
    // The answer the server gives a chunk, and the piece of the draft that
    // chunk should become (none: the run has no draft).
    using Answer = std::function<ScriptedResponse(const QString& chunk)>;
    using Piece = std::function<std::optional<QString>(const QString& chunk)>;
    struct Row {
        const char* name;
        Answer answer;
        // The draft each first-seen chunk becomes; none: only what the draft
        // must hold is checked (a cut answer makes the run cut its chunks
        // smaller).
        std::optional<Piece> piece;
        StructureUIPhase phase;
        // What the draft must not hold.
        QString absent = {};
    };
    // The chunks run across the segments: the last one holds the third
    // segment's sentences alone.
    const auto lastChunk = [](const QString& chunk) {
        return !chunk.contains(QStringLiteral("第1组")) && !chunk.contains(QStringLiteral("第2组"));
    };
    const auto good = [](const QString& chunk) { return ScriptedResponse::json(compatAnswer(cleaned(chunk))); };
    // The last chunk answered badly: the user's own words stand for it.
    const auto lastBadly = [=](std::function<ScriptedResponse(const QString&)> bad) -> Answer {
        return [=](const QString& chunk) { return lastChunk(chunk) ? bad(chunk) : good(chunk); };
    };
    const Piece keptLast = [=](const QString& chunk) -> std::optional<QString> {
        return lastChunk(chunk) ? LongSessionCleanGuard::conservativeFallbackText(chunk, {}) : cleaned(chunk);
    };
    const Piece none = [](const QString&) { return std::optional<QString>(); };
    const QString markup = QStringLiteral(" <img src=\"file:///etc/hostname\"> ![x](file:///etc/passwd)");
    const std::vector<Row> rows {
        { "a good answer", good, [](const QString& chunk) { return std::optional(cleaned(chunk)); },
            StructureUIPhase::completed },
        { "an answer cut mid-sentence",
            lastBadly([](const QString& chunk) {
                return ScriptedResponse::json(compatAnswer(cleaned(chunk).left(cleaned(chunk).size() / 2), "length"));
            }),
            std::nullopt, StructureUIPhase::partial },
        { "broken JSON",
            lastBadly([](const QString&) { return ScriptedResponse::json(QByteArray("{\"choices\": [")); }),
            keptLast, StructureUIPhase::partial },
        { "an empty body", lastBadly([](const QString&) { return ScriptedResponse::json(QByteArray()); }),
            keptLast, StructureUIPhase::partial },
        { "an invented quote",
            lastBadly([](const QString& chunk) {
                return ScriptedResponse::json(
                    compatAnswer(cleaned(chunk) + QStringLiteral("老板说：“我们3月15日全部上线，不用测试。”")));
            }),
            keptLast, StructureUIPhase::partial, QStringLiteral("老板") },
        { "another language",
            lastBadly([](const QString&) {
                return ScriptedResponse::json(compatAnswer(QStringLiteral(
                    "Every check of group 3 is confirmed this afternoon and reported to the developers.")));
            }),
            keptLast, StructureUIPhase::partial, QStringLiteral("Every check") },
        { "HTML and image markup",
            [=](const QString& chunk) {
                return ScriptedResponse::json(compatAnswer(cleaned(chunk) + (lastChunk(chunk) ? markup : QString())));
            },
            [=](const QString& chunk) {
                return std::optional(cleaned(chunk) + (lastChunk(chunk) ? markup : QString()));
            },
            StructureUIPhase::completed },
        { "HTTP 500", [](const QString&) { return ScriptedResponse::json(QByteArray("{}"), 500); },
            none, StructureUIPhase::failed },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        answerWith(row.answer);
        const size_t seen = server.requests().size();
        Store store = createdStore(utc(2026, 1, 2, 3, ++n));
        ASSERT_TRUE(store.upsertSegments({ segment(0, numberedSegment(1, 30)), segment(1, numberedSegment(2, 30)),
            segment(2, numberedSegment(3, 30)) }));
        ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, n, 30), 600, 14, QStringLiteral("complete")));
        if (!view) {
            shownView();
            navigation.setPage(WorkbenchPage::workspace);
        }
        bindToView(store);
        const QString raw = rawOnDisk(store);
        ASSERT_FALSE(raw.isEmpty());

        LongSessionStructureButton& button = *view->recordPage()->headerStructureButton();
        ASSERT_FALSE(button.isHidden());
        ASSERT_TRUE(button.actionButton()->isEnabled());
        EXPECT_EQ(button.actionButton()->text(), QStringLiteral("Clean up"));
        button.actionButton()->click();
        settle();
        waitForRun();
        ASSERT_EQ(viewModel.structurePhase(), row.phase)
            << viewModel.structureStatusLabel().toStdString() << " / "
            << viewModel.structureError().value_or(QString()).toStdString();
        EXPECT_EQ(fields().minimalDocumentTab, Tab::structured);
        // The transcript file holds the user's own words until Replace
        // Original.
        EXPECT_EQ(rawOnDisk(store), raw);

        QStringList chunks;
        const std::vector<RecordedRequest> requests = server.requests();
        for (size_t i = seen; i < requests.size(); ++i) {
            if (!chunks.contains(chunkOf(requests[i])))
                chunks.append(chunkOf(requests[i]));
        }
        const bool hasDraft = row.phase != StructureUIPhase::failed;
        const QString draft = viewModel.structuredText();
        if (row.piece) {
            QStringList pieces;
            for (const QString& chunk : chunks.mid(0, 3)) {
                if (const std::optional<QString> piece = (*row.piece)(chunk))
                    pieces.append(*piece);
            }
            EXPECT_EQ(draft, pieces.join(QStringLiteral("\n\n")));
        }
        if (hasDraft) {
            // Nothing the user said is lost, whatever the model answered.
            for (int segment = 1; segment <= 3; ++segment) {
                for (int item = 1; item <= 30; ++item)
                    EXPECT_TRUE(draft.contains(u"第%1项"_qs.arg(segment * 100 + item))) << segment << '/' << item;
            }
            if (!row.absent.isEmpty()) {
                EXPECT_FALSE(draft.contains(row.absent));
            }
            ASSERT_EQ(draftPanel().face(), Face::editor);
            // A finished run reads as done and shows no status line; a partial one says so.
            EXPECT_EQ(draftPanel().statusLine()->isVisibleTo(&draftPanel()), row.phase == StructureUIPhase::partial)
                << viewModel.structureStatusLabel().toStdString();
            // The model's text shows as characters: no image, nothing loaded.
            const QTextDocument& shown = *draftPanel().editor()->textEdit().document();
            EXPECT_FALSE(holdsImage(shown));
            if (row.name == std::string("HTML and image markup")) {
                EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("<img src=\"file:///etc/hostname\">")))
                    << shown.toPlainText().toStdString();
            }
        } else {
            EXPECT_EQ(draftPanel().face(), Face::live);
            EXPECT_TRUE(draftPanel().statusLine()->isVisibleTo(&draftPanel()));
            EXPECT_FALSE(draftPanel().statusLine()->text().isEmpty());
            EXPECT_EQ(tabs().badge()->text(), QStringLiteral("· Failed"));
        }
        const bool partial = row.phase == StructureUIPhase::partial;
        EXPECT_EQ(tabs().badge()->isVisibleTo(&tabs()), partial || !hasDraft);
        EXPECT_EQ(tabs().replaceButton()->isVisibleTo(&tabs()), hasDraft);
        if (hasDraft) {
            tabs().replaceButton()->click();
            waitForActionSaves();
            settle();
            EXPECT_EQ(rawOnDisk(store), draft);
            EXPECT_EQ(viewModel.formattedRawText(), draft);
            EXPECT_EQ(fields().minimalDocumentTab, Tab::raw);
            EXPECT_TRUE(fields().structuredEditDraft.isEmpty());
        } else {
            view->recordPage()->structureActions()->replaceOriginalWithStructured();
            settle();
            EXPECT_EQ(rawOnDisk(store), raw);
        }
        waitForRun();
    }
}

TEST_F(StructureModelAnswerTest, aHungRequestCutByCancelEndsCancelledAndLeavesTheTranscript)
{
    hangRequests();
    const Store store = openRecord(kTranscript);
    const QString raw = rawOnDisk(store);
    pressStructure();
    ASSERT_TRUE(waitForHeldRequest());
    ASSERT_EQ(viewModel.structurePhase(), StructureUIPhase::running);
    EXPECT_TRUE(draftPanel().progressCard()->isVisibleTo(&draftPanel()));
    LongSessionStructureButton& button = *view->recordPage()->headerStructureButton();
    ASSERT_TRUE(button.cancelButton()->isVisibleTo(&button));
    button.cancelButton()->click();
    settle();
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::cancelled);
    release();
    waitForRun();
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::cancelled);
    EXPECT_FALSE(draftPanel().progressCard()->isVisibleTo(&draftPanel()));
    EXPECT_EQ(tabs().badge()->text(), QStringLiteral("· Cancelled"));
    EXPECT_FALSE(tabs().replaceButton()->isVisibleTo(&tabs()));
    EXPECT_TRUE(draftPanel().statusLine()->isVisibleTo(&draftPanel()) || viewModel.structureStatusLabel().isEmpty());
    EXPECT_EQ(rawOnDisk(store), raw);
}

} // namespace velmora::test
