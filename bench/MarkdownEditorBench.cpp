// Times the formatted Markdown editor offscreen on the texts of long records.
// First, a two-hour record's transcript (about 130,000 mixed Chinese and
// English characters in timestamped paragraphs, some bold, with a heading per
// quarter hour) from handing the editor the Markdown to its first paint of
// the visible page (budget 500 ms). Then, in a 200,000-character document,
// 200 keys typed in the middle, each from the key event to the Markdown
// written through the binding (budget 16 ms at the 99th percentile). Both
// again with the record's lines ended by CRLF, as another editor writes it.
// Then one line of 130,000 characters with a mark every 16 characters:
// loaded into the editor (budget 60 ms) and a find update, from a new query
// to its matches placed as highlights and painted (budget 16 ms).
// Then 10,000 task items (budget 100 ms parsed into a document, 500 ms to
// the first paint) beside 10,000 bullets, and one line of 130,000
// characters with a run of backticks every 16 (budget 60 ms parsed) beside
// the line of marks.
// With the tests' support built, last, a stored two-hour record opened
// through the coordinator into the workbench's transcript pane, from the call
// to the first paint (budget 500 ms, warm), and keys typed into that pane
// (budget 16 ms).
// Build in Release.
//
// Usage: velmora_markdown_editor_bench [render characters] [document characters] [keys]

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/LongSessionRawDraftProjection.h"
#if VELMORA_MARKDOWN_BENCH_RECORD_OPEN
#include "MarkdownEditorRecordOpen.h"
#endif

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

const QStringList kSentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
    QStringLiteral("The review is next Tuesday, so please send the **notes** before Monday. "),
    QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
    QStringLiteral("OK, let's move on to the hiring plan and the *budget* for Q3. ") };

QString record(qsizetype characters, const QString& lineEnd = QStringLiteral("\n"))
{
    QStringList paragraphs;
    QString paragraph;
    qsizetype count = 0;
    int second = 0;
    for (int i = 0; count < characters; ++i) {
        const QString& sentence = kSentences[i % kSentences.size()];
        if (paragraph.size() + sentence.size() > 280) {
            if (second % 900 < 20)
                paragraphs.append(QStringLiteral("## %1 分钟").arg(second / 60));
            paragraphs.append(QStringLiteral("[%1:%2:%3] ")
                                  .arg(second / 3600, 2, 10, QLatin1Char('0'))
                                  .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(second % 60, 2, 10, QLatin1Char('0'))
                + paragraph);
            paragraph.clear();
            second += 20;
        }
        paragraph += sentence;
        count += sentence.size();
    }
    paragraphs.append(paragraph);
    return paragraphs.join(lineEnd);
}

// One line without a break, a mark of the dialect every 16 characters.
QString longLine(qsizetype characters)
{
    static const QString marks = QStringLiteral("![*_");
    QString line;
    line.reserve(characters);
    for (int i = 0; line.size() < characters; ++i)
        line += QStringLiteral("dictation 语音转写 ").left(15) + marks[i % marks.size()];
    return line;
}

// A list of `items` lines: tasks, open and done in turn, or bullets; each
// with a bold word.
QString list(int items, bool tasks)
{
    QStringList lines;
    lines.reserve(items);
    for (int i = 0; i < items; ++i) {
        const QString marker = !tasks ? QStringLiteral("- ")
            : i % 2 == 0              ? QStringLiteral("- [ ] ")
                                      : QStringLiteral("- [x] ");
        lines.append(marker + QStringLiteral("第 %1 项 follow up with the **team** 语音转写").arg(i + 1));
    }
    return lines.join(u'\n');
}

// One line without a break, a run of one to three backticks every 16
// characters, the last one left open.
QString backtickLine(qsizetype characters)
{
    QString line;
    line.reserve(characters + 4);
    for (int i = 0; line.size() < characters; ++i)
        line += QStringLiteral("dictation 语音转写 ").left(15) + QString(i % 3 + 1, u'`');
    return line + QStringLiteral(" `");
}

double milliseconds(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(double(values.size()) * share));
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype renderCharacters = argc > 1 ? std::atoll(argv[1]) : 130000;
    const qsizetype documentCharacters = argc > 2 ? std::atoll(argv[2]) : 200000;
    const int keys = argc > 3 ? std::atoi(argv[3]) : 200;

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    QString markdown;
    Steady::time_point written;
    VLBinding<QString> binding { [&] { return markdown; },
        [&](const QString& value) {
            markdown = value;
            written = Steady::now();
        } };
    VelmoraMarkdownEditorView editor(binding, defaults, [] { return AppLanguage::zhCN; });
    editor.resize(1000, 760);
    editor.show();
    QCoreApplication::processEvents();

    VelmoraFormattedTextEdit& edit = editor.textEdit();
    for (const auto& [name, lineEnd] : qEnvironmentVariableIsSet("VELMORA_BENCH_LONG_LINE_ONLY")
            ? QList<std::pair<QString, QString>> {}
            : QList<std::pair<QString, QString>> { std::pair(QStringLiteral("LF"), QStringLiteral("\n")),
                std::pair(QStringLiteral("CRLF"), QStringLiteral("\r\n")) }) {
        // Render to first paint, a few texts in turn.
        std::vector<double> renders;
        for (int round = 0; round < 5; ++round) {
            markdown = QStringLiteral("# 第 %1 次 Round %1").arg(round) + lineEnd
                + record(renderCharacters, lineEnd);
            const Steady::time_point start = Steady::now();
            editor.update();
            QCoreApplication::processEvents();
            edit.viewport()->repaint();
            renders.push_back(milliseconds(Steady::now() - start));
        }
        std::printf(
            "render %s: %lld characters, to first paint median %.1f ms, max %.1f ms (budget 500 ms)\n",
            qPrintable(name), static_cast<long long>(markdown.size()), percentile(renders, 0.5),
            percentile(renders, 1.0));

        // Keys in the middle of a long document.
        markdown = record(documentCharacters, lineEnd);
        editor.update();
        QCoreApplication::processEvents();
        edit.setFocus();
        QTextCursor middle(edit.document());
        middle.setPosition(edit.document()->characterCount() / 2);
        edit.setTextCursor(middle);
        std::vector<double> typed;
        for (int i = 0; i < keys; ++i) {
            const QString text = QString(QChar(u'a' + i % 26));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, text);
            const Steady::time_point start = Steady::now();
            QCoreApplication::sendEvent(&edit, &press);
            typed.push_back(milliseconds(written - start));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&edit, &release);
            QCoreApplication::processEvents();
        }
        std::printf("typing %s: %lld characters, %d keys, key to binding median %.2f ms, p99 %.2f ms (budget "
                    "16 ms)\n",
            qPrintable(name), static_cast<long long>(markdown.size()), keys, percentile(typed, 0.5),
            percentile(typed, 0.99));
    }

    // One long line: its document built, the editor loading it, then find
    // updates as the query changes.
    std::vector<double> builds;
    std::vector<double> loads;
    std::vector<double> paints;
    for (int round = 0; round < 5; ++round) {
        markdown = longLine(renderCharacters) + QString::number(round);
        const VelmoraInlineMarkdown::Presentation presentation = edit.presentation();
        const Steady::time_point built = Steady::now();
        VelmoraInlineMarkdown::parse(markdown, presentation);
        builds.push_back(milliseconds(Steady::now() - built));
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_PARTS")) {
            const QString other = markdown + u'x';
            const Steady::time_point parsed = Steady::now();
            VelmoraInlineMarkdown::displayText(other);
            std::printf("  displayed text alone %.1f ms\n", milliseconds(Steady::now() - parsed));
        }
        const Steady::time_point start = Steady::now();
        editor.update();
        loads.push_back(milliseconds(Steady::now() - start));
        QCoreApplication::processEvents();
        edit.viewport()->repaint();
        paints.push_back(milliseconds(Steady::now() - start));
    }
    std::printf(
        "long line: %lld characters, a mark every 16, loaded into its document median %.1f ms, max %.1f ms "
        "(budget 60 ms); into the editor median %.1f ms, to first paint median %.1f ms\n",
        static_cast<long long>(markdown.size()), percentile(builds, 0.5), percentile(builds, 1.0),
        percentile(loads, 0.5), percentile(paints, 0.5));
    LongSessionRawDraftProjection projection;
    VelmoraFormattedTextOptions options = editor.options();
    std::vector<double> finds;
    std::vector<double> searches;
    std::vector<double> placements;
    std::vector<double> painted;
    const QStringList queries { QStringLiteral("dictation"), QStringLiteral("语音"),
        QStringLiteral("tion 语"), QStringLiteral("写"), QStringLiteral("n") };
    for (int round = 0; round < 20; ++round) {
        const QString& query = queries[round % queries.size()];
        const Steady::time_point start = Steady::now();
        options.findMatchRanges.clear();
        for (const LongSessionRawDraftProjection::Range& range : projection.matchRanges(markdown, query))
            options.findMatchRanges.append({ range.lower, range.upper });
        options.currentFindIndex = 0;
        const Steady::time_point found = Steady::now();
        editor.update(options);
        const Steady::time_point placed = Steady::now();
        edit.viewport()->repaint();
        finds.push_back(milliseconds(Steady::now() - start));
        searches.push_back(milliseconds(found - start));
        placements.push_back(milliseconds(placed - found));
        painted.push_back(milliseconds(Steady::now() - placed));
    }
    std::printf(
        "find on the long line: %lld matches of the last query, update to paint median %.2f ms, max %.2f ms "
        "(budget 16 ms)\n",
        static_cast<long long>(options.findMatchRanges.size()), percentile(finds, 0.5),
        percentile(finds, 1.0));
    std::printf("  of which the search of the displayed text median %.2f ms, the highlights placed %.2f ms, "
                "painted %.2f ms\n",
        percentile(searches, 0.5), percentile(placements, 0.5), percentile(painted, 0.5));

    // Long lists of tasks beside bullets, and one line of backtick runs
    // beside the line of marks: parsed into a document, and into the
    // editor to its first paint.
    const VelmoraInlineMarkdown::Presentation presentation = edit.presentation();
    const auto parseAndPaint = [&](const QString& name, const QString& text, const char* budgets) {
        std::vector<double> parses;
        std::vector<double> firstPaints;
        for (int round = 0; round < 5; ++round) {
            markdown = text + QString::number(round);
            const Steady::time_point parsed = Steady::now();
            VelmoraInlineMarkdown::parse(markdown, presentation);
            parses.push_back(milliseconds(Steady::now() - parsed));
            const Steady::time_point start = Steady::now();
            editor.update();
            QCoreApplication::processEvents();
            edit.viewport()->repaint();
            firstPaints.push_back(milliseconds(Steady::now() - start));
        }
        std::printf("%s: %lld characters, parsed median %.1f ms, max %.1f ms; to first paint median %.1f ms, "
                    "max %.1f ms (%s)\n",
            qPrintable(name), static_cast<long long>(markdown.size()), percentile(parses, 0.5),
            percentile(parses, 1.0), percentile(firstPaints, 0.5), percentile(firstPaints, 1.0), budgets);
    };
    parseAndPaint(QStringLiteral("10,000 task items"), list(10000, true),
        "budget 100 ms parsed, 500 ms to first paint");
    parseAndPaint(QStringLiteral("10,000 bullets"), list(10000, false), "for comparison");
    parseAndPaint(QStringLiteral("backtick line"), backtickLine(renderCharacters), "budget 60 ms parsed");
    parseAndPaint(QStringLiteral("line of marks"), longLine(renderCharacters), "for comparison");

#if VELMORA_MARKDOWN_BENCH_RECORD_OPEN
    return runStoredRecordOpenBench(renderCharacters, keys);
#else
    return 0;
#endif
}
