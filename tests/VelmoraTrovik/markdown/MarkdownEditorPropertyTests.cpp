#include "MarkdownEditorFixture.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <climits>
#include <cstdio>
#include <limits>
#include <random>

namespace velmora::test {
namespace {

// The editor driven as a person does, on documents as other programs write
// them: after every edit the Markdown written back, opened in a fresh
// editor, shows what the editor showed, and the lines the edit did not touch
// keep their bytes. A fixed seed and a budget of about ten seconds; a failure
// prints the seed and the smallest case found.
// VELMORA_MARKDOWN_PROPERTY_SEED and _BUDGET_MS explore further by hand.
constexpr unsigned kSeed = 161;
constexpr qint64 kBudgetMilliseconds = 10000;
// The same edits on every machine: a faster one stops here.
constexpr int kMostEdits = 1500;

unsigned seed()
{
    bool ok = false;
    const unsigned value = qEnvironmentVariable("VELMORA_MARKDOWN_PROPERTY_SEED").toUInt(&ok);
    return ok ? value : kSeed;
}

qint64 budget()
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable("VELMORA_MARKDOWN_PROPERTY_BUDGET_MS").toLongLong(&ok);
    return ok ? value : kBudgetMilliseconds;
}

bool isBlank(const QString& unit)
{
    return unit == u" " || unit == u"\t";
}

// What is drawn of one displayed unit: bold and italic of spaces draw
// nothing and are left out.
QString describe(const QString& unit, const QTextCharFormat& format)
{
    QStringList parts;
    // A line break draws nothing.
    if (unit == u"\n")
        return QString();
    const QVariant level = format.property(Markdown::headingLevelKey);
    const bool heading = level.typeId() == QMetaType::Int;
    if (heading)
        parts << QStringLiteral("h%1").arg(level.toInt());
    const QVariant marker = format.property(Markdown::blockMarkerKey);
    if (marker.typeId() == QMetaType::QString)
        parts << QStringLiteral("marker:") + marker.toString();
    const bool hasFont
        = format.hasProperty(QTextFormat::FontWeight) || format.hasProperty(QTextFormat::FontItalic);
    const bool bold = format.hasProperty(Markdown::inlineBoldKey)
        || (!heading && marker.typeId() != QMetaType::QString && hasFont && format.font().bold());
    const bool italic
        = format.hasProperty(Markdown::inlineItalicKey) || (!heading && hasFont && format.font().italic());
    if (!isBlank(unit)) {
        if (bold)
            parts << QStringLiteral("bold");
        if (italic)
            parts << QStringLiteral("italic");
    }
    if (format.hasProperty(Markdown::inlineCodeKey))
        parts << QStringLiteral("code");
    if (format.hasProperty(Markdown::strikethroughKey))
        parts << QStringLiteral("struck");
    if (format.hasProperty(Markdown::linkURLKey))
        parts << QStringLiteral("link:") + format.property(Markdown::linkURLKey).toString();
    if (format.hasProperty(Markdown::codeFenceKey))
        parts << QStringLiteral("fence:") + format.property(Markdown::codeFenceLanguageKey).toString();
    if (format.property(Markdown::taskStateKey).typeId() == QMetaType::Bool)
        parts << QStringLiteral("task:%1").arg(format.property(Markdown::taskStateKey).toBool());
    if (format.hasProperty(Markdown::imageMarkdownKey))
        parts << QStringLiteral("image:") + format.property(Markdown::imageMarkdownKey).toString();
    return parts.join(u',');
}

// Per displayed UTF-16 unit: the unit and what is drawn of it. A surrogate
// without its partner is shown as U+FFFD, which is what can be saved.
QStringList drawn(const QTextDocument& document)
{
    const Shown s = shown(document);
    QStringList out;
    for (qsizetype i = 0; i < s.text.size(); ++i) {
        QString unit(s.text[i]);
        const bool paired
            = (s.text[i].isHighSurrogate() && i + 1 < s.text.size() && s.text[i + 1].isLowSurrogate())
            || (s.text[i].isLowSurrogate() && i > 0 && s.text[i - 1].isHighSurrogate());
        if (s.text[i].isSurrogate() && !paired)
            unit = QString(QChar(QChar::ReplacementCharacter));
        out << unit + u'|' + describe(unit, s.formats[i]);
    }
    return out;
}

// The lines of a Markdown text, each with its own line end.
QStringList markdownLines(const QString& markdown)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        if (markdown[i] != u'\n' && markdown[i] != u'\r')
            continue;
        if (markdown[i] == u'\r' && i + 1 < markdown.size() && markdown[i + 1] == u'\n')
            ++i;
        lines << markdown.mid(start, i + 1 - start);
        start = i + 1;
    }
    if (start < markdown.size())
        lines << markdown.mid(start);
    return lines;
}

bool hasUnclosedFence(const QString& markdown)
{
    bool open = false;
    for (const QString& line : markdownLines(markdown)) {
        if (line.startsWith(QStringLiteral("```")))
            open = !open;
    }
    return open;
}

// Random documents: LF, CRLF, lone CR or mixed line ends; English, Chinese
// and emoji words among the dialect's marks, and bold and italic as other
// editors write them ("__bold__", spaces inside the marks); list, quote,
// task, heading and fenced lines; now and then a long line with a mark every
// 16 characters or a lone surrogate.
class Documents {
public:
    explicit Documents(std::mt19937& random) : m_random(random) { }

    int number(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }
    template <typename T> const T& pick(const QList<T>& from)
    {
        return from[number(0, int(from.size()) - 1)];
    }

    QString word()
    {
        static const QStringList words { QStringLiteral("hello"), QStringLiteral("会议纪要"),
            QStringLiteral("语音"), QStringLiteral("\U0001F600"), QStringLiteral("snake_case"),
            QStringLiteral("a_b"), QStringLiteral("x"), QStringLiteral("12"), QStringLiteral("[00:12]"),
            QStringLiteral("e\u0301"), QStringLiteral("中文"), QStringLiteral("__bold__"),
            QStringLiteral("___x___"), QStringLiteral("__init__.py"), QStringLiteral("*a *b"),
            QStringLiteral("*word *rest"), QStringLiteral("** x **") };
        static const QStringList marks { QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("_"),
            QStringLiteral("~~"), QStringLiteral("`"), QStringLiteral("["), QStringLiteral("](u)"),
            QStringLiteral(")"), QStringLiteral("#"), QStringLiteral("\\"), QStringLiteral("!"),
            QStringLiteral("1. "), QStringLiteral("- "), QStringLiteral("> "), QStringLiteral("\u2610 "),
            QStringLiteral("- [ ] "), QStringLiteral("\uFFFC"), QStringLiteral("  "), QStringLiteral("__") };
        if (number(0, 60) == 0)
            return QStringLiteral("x") + QChar(char16_t(0xD800 + number(0, 0x7FF)));
        return number(0, 2) == 0 ? pick(marks) : pick(words);
    }

    QString line()
    {
        static const QStringList prefixes { QString(), QString(), QString(), QStringLiteral("# "),
            QStringLiteral("## "), QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("- [ ] "),
            QStringLiteral("- [x] "), QStringLiteral("> "), QStringLiteral("1. "),
            QStringLiteral("\u2611 ") };
        if (number(0, 40) == 0) {
            // A long line with a mark every 16 characters.
            QString text;
            static const QStringList every { QStringLiteral("!"), QStringLiteral("*"), QStringLiteral("["),
                QStringLiteral("_"), QStringLiteral("~") };
            const QString& mark = pick(every);
            while (text.size() < 2000)
                text += QStringLiteral("dictation 语音转").left(15) + mark;
            return text;
        }
        QString text = pick(prefixes);
        const int count = number(0, 6);
        for (int i = 0; i < count; ++i)
            text += word() + (number(0, 2) == 0 ? QString() : QStringLiteral(" "));
        return text;
    }

    QString document()
    {
        static const QStringList breaks { QStringLiteral("\n"), QStringLiteral("\r\n"),
            QStringLiteral("\r") };
        const int mode = number(0, 3);
        const auto lineEnd = [&] { return mode < 3 ? breaks[mode] : pick(breaks); };
        for (;;) {
            QString out;
            const int lines = number(1, 12);
            for (int i = 0; i < lines; ++i) {
                if (number(0, 9) == 0) {
                    out += QStringLiteral("```js") + lineEnd() + line() + lineEnd() + QStringLiteral("```")
                        + lineEnd();
                    continue;
                }
                out += line();
                if (i + 1 < lines || number(0, 1) == 0)
                    out += lineEnd();
            }
            if (!hasUnclosedFence(out))
                return out;
        }
    }

private:
    std::mt19937& m_random;
};

// One thing a person does: select, then type, delete, break a line, format,
// paste, undo or click a checkbox.
struct Edit {
    enum Kind { type, backspace, del, enter, bold, italic, strike, code, link, block, paste, undo, task };
    Kind kind = type;
    int anchor = 0;
    int position = 0;
    QString text;
    int style = 0;
    // How many Markdown lines the edit may change.
    int reach = 0;

    QString describe() const
    {
        static const char* names[] = { "type", "backspace", "delete", "return", "bold", "italic", "strike",
            "code", "link", "block", "paste", "undo", "task" };
        return QStringLiteral("%1 at %2..%3 text \"%4\" style %5")
            .arg(QString::fromLatin1(names[kind]))
            .arg(anchor)
            .arg(position)
            .arg(text)
            .arg(style);
    }
};

class MarkdownEditorPropertyTest : public MarkdownEditorTest {
protected:
    // A caret never stands between the characters of a list marker: the
    // marker is one unit, as a person places the caret before or after it.
    int outsideMarker(int position) const
    {
        const QTextBlock block = edit().document()->findBlock(position);
        // Nor inside a character: the caret moves by whole characters.
        if (const QTextLayout* layout = block.layout()) {
            while (position > block.position() && !layout->isValidCursorPosition(position - block.position()))
                --position;
        }
        int markerEnd = block.position();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().hasProperty(Markdown::blockMarkerKey))
                break;
            markerEnd = fragment.position() + fragment.length();
        }
        return position > block.position() && position < markerEnd ? markerEnd : position;
    }

    bool isMarkerAt(int position) const
    {
        QTextCursor cursor(edit().document());
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        return cursor.charFormat().hasProperty(Markdown::blockMarkerKey);
    }

    bool selectionHasLink() const
    {
        const QTextCursor cursor = edit().textCursor();
        for (int i = cursor.selectionStart(); i < cursor.selectionEnd(); ++i) {
            QTextCursor probe(edit().document());
            probe.setPosition(i + 1);
            if (probe.charFormat().hasProperty(Markdown::linkURLKey))
                return true;
        }
        return false;
    }

    Edit randomEdit(Documents& random) const
    {
        Edit edit;
        edit.kind = Edit::Kind(random.number(0, 12));
        const int length = displayLength();
        edit.anchor = outsideMarker(random.number(0, length));
        edit.position = random.number(0, 2) == 0 ? edit.anchor : outsideMarker(random.number(0, length));
        static const QStringList typed { QStringLiteral("a"), QStringLiteral("中文"), QStringLiteral("x y"),
            QStringLiteral("*"), QStringLiteral("_"), QStringLiteral("#"), QStringLiteral("\\"),
            QStringLiteral("["), QStringLiteral("](u)"), QStringLiteral("- "), QStringLiteral("1. "),
            QStringLiteral("\u2610 "), QStringLiteral("~"), QStringLiteral("`"), QStringLiteral("!"),
            QStringLiteral(" "), QStringLiteral("\U0001F600"), QString(QChar(0xD83D)), QStringLiteral("> ") };
        static const QStringList pasted { QStringLiteral("a\r\nb"), QStringLiteral("\uFFFC"),
            QStringLiteral("x\ry\nz"), QStringLiteral("- [ ] t") };
        edit.text = edit.kind == Edit::paste ? random.pick(pasted) : random.pick(typed);
        edit.style = random.number(0, 6);
        return edit;
    }

    void apply(const Edit& change)
    {
        select(change.anchor, change.position);
        VelmoraFormattedTextEdit& view = edit();
        switch (change.kind) {
        case Edit::type:
            // One key per character, as a keyboard or an input method sends it.
            for (const TextRange& range : Graphemes::clusters(change.text)) {
                const QString text = change.text.mid(range.location, range.length);
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
                QApplication::sendEvent(&view, &press);
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
                QApplication::sendEvent(&view, &release);
            }
            settle();
            break;
        case Edit::backspace: {
            // A marker goes as a whole.
            const int at = view.textCursor().position();
            if (!view.textCursor().hasSelection() && at > 0 && isMarkerAt(at - 1)) {
                const QTextBlock block = view.document()->findBlock(at - 1);
                select(block.position(), at);
            }
            press(Qt::Key_Backspace);
            break;
        }
        case Edit::del: {
            const int at = view.textCursor().position();
            if (!view.textCursor().hasSelection() && at < displayLength() && isMarkerAt(at))
                select(at, outsideMarker(at + 1));
            press(Qt::Key_Delete);
            break;
        }
        case Edit::enter:
            press(Qt::Key_Return);
            break;
        case Edit::bold:
            press(Qt::Key_B, Qt::ControlModifier);
            break;
        case Edit::italic:
            press(Qt::Key_I, Qt::ControlModifier);
            break;
        case Edit::strike:
            view.toggleMarkdownInlineStyle(VelmoraMarkdownInlineStyle::strikethrough, QStringLiteral("s"));
            settle();
            break;
        case Edit::code:
            // Code in a link label is a normalisation of its own: the label
            // is not parsed, so its backticks show after the next open.
            if (selectionHasLink())
                break;
            view.toggleMarkdownInlineStyle(VelmoraMarkdownInlineStyle::inlineCode, QStringLiteral("c"));
            settle();
            break;
        case Edit::link:
            view.insertMarkdownLink();
            settle();
            break;
        case Edit::block: {
            const VelmoraMarkdownBlockStyle styles[] = { VelmoraMarkdownBlockStyle::heading(1),
                VelmoraMarkdownBlockStyle::heading(3), VelmoraMarkdownBlockStyle::body(),
                VelmoraMarkdownBlockStyle::task(), VelmoraMarkdownBlockStyle::bullet(),
                VelmoraMarkdownBlockStyle::numbered(), VelmoraMarkdownBlockStyle::quote() };
            view.applyMarkdownBlock(styles[change.style]);
            settle();
            break;
        }
        case Edit::paste:
            QGuiApplication::clipboard()->setText(change.text);
            view.paste();
            settle();
            break;
        case Edit::undo:
            view.undo();
            settle();
            break;
        case Edit::task:
            for (int i = 0; i < displayLength(); ++i) {
                if (view.toggleTask(i))
                    break;
            }
            settle();
            break;
        }
    }

    // How many Markdown lines an edit may change: those of the blocks its
    // selection covers and of their neighbours (a line break deleted at
    // either end joins them), and the hidden lines of a fence beside them.
    // Undo and a checkbox click reach any line.
    int reachOf(const Edit& change) const
    {
        if (change.kind == Edit::undo || change.kind == Edit::task)
            return std::numeric_limits<int>::max();
        const QTextDocument& document = *edit().document();
        const int from = std::max(0, std::min(change.anchor, change.position) - 1);
        const int to = std::min(displayLength(), std::max(change.anchor, change.position) + 1);
        int lines = 2;
        QVariant fence;
        for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
             block = block.next()) {
            ++lines;
            // Each fenced block met has an opening and a closing line.
            const QTextCharFormat format
                = block.next().isValid() ? block.next().charFormat() : QTextCharFormat();
            const QVariant id = format.property(Markdown::codeFenceBlockIDKey);
            if (id.isValid() && id != fence)
                lines += 2;
            fence = id;
        }
        return lines + 2;
    }

    // What went wrong after `change`, or nothing; `previous` is the
    // Markdown before it.
    std::optional<QString> check(const QString& previous, const Edit& change)
    {
        const QString saved = markdown;
        const QString whole = Markdown::serialize(*edit().document());
        if (saved != whole)
            return QStringLiteral("written back %1, the document serializes to %2")
                .arg(quoted(saved), quoted(whole));
        const QStringList showed = drawn(*edit().document());
        QString reopened = saved;
        VelmoraMarkdownEditorView fresh(
            VLBinding<QString> { [&] { return reopened; }, [&](const QString& v) { reopened = v; } },
            defaults, [] { return AppLanguage::en; });
        fresh.update();
        QStringList again = drawn(*fresh.textEdit().document());
        // A fenced block ends in a line break: one that ends the document
        // gains it, as an unclosed fence gains its closing line.
        const QTextBlock last = edit().document()->lastBlock();
        if (again.size() == showed.size() + 1 && again.last() == u"\n|" && last.begin() != last.end()
            && last.begin().fragment().charFormat().hasProperty(Markdown::codeFenceKey))
            again.removeLast();
        if (again != showed) {
            qsizetype i = 0;
            while (i < showed.size() && i < again.size() && showed[i] == again[i])
                ++i;
            return QStringLiteral("saved %1 reopens differently at %2: showed %3, shows %4")
                .arg(quoted(saved))
                .arg(i)
                .arg(quoted(showed.mid(i, 3).join(u' ')), quoted(again.mid(i, 3).join(u' ')));
        }
        if (Markdown::serialize(*fresh.textEdit().document()) != saved)
            return QStringLiteral("saved %1 is not saved again unchanged").arg(quoted(saved));
        // The lines the edit did not reach keep their bytes.
        const QStringList old = markdownLines(previous);
        const QStringList now = markdownLines(saved);
        qsizetype head = 0;
        while (head < old.size() && head < now.size() && old[head] == now[head])
            ++head;
        qsizetype tail = 0;
        while (tail < old.size() - head && tail < now.size() - head
            && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
            ++tail;
        const qsizetype changed = old.size() - head - tail;
        if (changed > change.reach)
            return QStringLiteral("%1 lines of %2 changed, the edit reached %3: now %4")
                .arg(changed)
                .arg(quoted(previous))
                .arg(change.reach)
                .arg(quoted(saved));
        return std::nullopt;
    }

    static QString quoted(const QString& text)
    {
        QString shown = text.left(400);
        shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
        return u'"' + shown + u'"';
    }

    // Loads `document`, applies `change`, checks: the failure or nothing.
    std::optional<QString> replay(const QString& document, Edit change)
    {
        load(document);
        markdown = Markdown::serialize(*edit().document());
        const QString previous = markdown;
        change.reach = reachOf(change);
        apply(change);
        return check(previous, change);
    }

    // Drops whole Markdown lines while the same edit still fails, finding
    // the edit's selection again by the text around it.
    std::pair<QString, Edit> shrink(QString document, Edit change)
    {
        bool smaller = true;
        while (smaller) {
            smaller = false;
            const QStringList lines = markdownLines(document);
            for (qsizetype i = lines.size() - 1; i >= 0 && lines.size() > 1; --i) {
                QStringList fewer = lines;
                fewer.removeAt(i);
                const QString candidate = fewer.join(QString());
                if (hasUnclosedFence(candidate))
                    continue;
                const std::optional<Edit> moved = relocate(document, candidate, change);
                if (!moved || !replay(candidate, *moved))
                    continue;
                document = candidate;
                change = *moved;
                smaller = true;
                break;
            }
        }
        return { document, change };
    }

    std::optional<Edit> relocate(const QString& from, const QString& to, const Edit& change)
    {
        load(from);
        const QString text = shown(*edit().document()).text;
        load(to);
        const QString target = shown(*edit().document()).text;
        const int low = std::min(change.anchor, change.position);
        const int high = std::max(change.anchor, change.position);
        const int before = std::min(low, 6);
        const QString context = text.mid(low - before, high - low + before + 6);
        const qsizetype at = target.indexOf(context);
        if (at < 0)
            return std::nullopt;
        Edit moved = change;
        const int shift = int(at) + before - low;
        moved.anchor += shift;
        moved.position += shift;
        return moved;
    }
};

TEST_F(MarkdownEditorPropertyTest, WhatTheEditorShowsIsWhatIsSaved)
{
    const unsigned fixedSeed = seed();
    const qint64 limit = budget();
    const int mostEdits
        = qEnvironmentVariableIsSet("VELMORA_MARKDOWN_PROPERTY_BUDGET_MS") ? INT_MAX : kMostEdits;
    std::mt19937 random(fixedSeed);
    Documents documents(random);
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    int documentsTried = 0;
    while (clock.elapsed() < limit && steps < mostEdits) {
        const QString original = documents.document();
        ++documentsTried;
        load(original);
        // The first save normalises what other programs write; from then on
        // every save must keep what the editor shows.
        markdown = Markdown::serialize(*edit().document());
        for (int i = 0; i < 12 && clock.elapsed() < limit && steps < mostEdits; ++i, ++steps) {
            const QString previous = markdown;
            Edit change = randomEdit(documents);
            change.reach = reachOf(change);
            apply(change);
            if (const std::optional<QString> failure = check(previous, change)) {
                const auto [smallest, edit] = shrink(previous, change);
                const std::optional<QString> why = replay(smallest, edit);
                FAIL() << "seed " << fixedSeed << ", document " << documentsTried << ", step " << steps
                       << ": " << qPrintable(*failure) << "\nsmallest case: " << qPrintable(quoted(smallest))
                       << ", " << qPrintable(edit.describe()) << "\n  "
                       << qPrintable(why.value_or(QStringLiteral("(passes alone)")));
            }
        }
    }
    std::printf("seed %u: %d edits on %d documents in %lld ms\n", fixedSeed, steps, documentsTried,
        static_cast<long long>(clock.elapsed()));
}

} // namespace
} // namespace velmora::test
