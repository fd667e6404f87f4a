/*
 * Shows the text of the open session in one of four bodies: the live transcript, an editor, a
 * read-only view or the AI draft, with a header of tools above and a few overlays on top.
 * refresh() is the central pass: it reads the view model and the workbench state, picks the body
 * and brings the header, the messages and the overlays in line with it. Input runs the other way,
 * into the shared state, the drafts or the commands, and reaches the widgets again on a later
 * pass. The tabs, the draft panel, the empty state and a foreign place for the tools are handed in
 * after construction, and the passes work without them. The editor is made late and belongs to one
 * record at a time.
 */
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTaskProgress.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraEditHistoryButtons.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatMenu.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionLiveRawText.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/LongSessionStructureControls.h"
#include "VelmoraTrovik/workbench/LongSessionStructureDraftPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace P = LongSessionWorkbenchPredicates;

// Turns ranges given by their two ends into start and length: lower 3 and upper 8 become 3 and 5.
// A reversed range gets length 0 instead of a negative one.
QList<GraphemeIndex::Range> graphemeRanges(const QList<LongSessionWorkbenchState::IntRange>& ranges)
{
    QList<GraphemeIndex::Range> out;
    for (const auto& r : ranges)
        out.append(GraphemeIndex::Range { r.lower, qMax(0, r.upper - r.lower) });
    return out;
}

// Sets just what does not change later. Icons, tooltips and accessible names depend on the palette
// and the language, so the refresh methods supply them.
QToolButton* makeToolButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(14, 14));
    return button;
}

// A name the symbol set does not know is drawn as a warning triangle, so a missing symbol shows up
// on screen instead of leaving an empty button. The pixmap is drawn at twice its size in pixels,
// whatever the screen's ratio is.
QIcon symbol(const QString& name, const QColor& color, int size)
{
    const QString known = VLSymbols::contains(name) ? name : QStringLiteral("exclamationmark.triangle.fill");
    return QIcon(VLSymbols::pixmap(known, color, size, 2.0));
}

} // namespace

// Builds each page and overlay once and ends with a refresh(), so whatever refresh() touches
// without a null check has to exist before the last line. The editor is the exception:
// ensureEditor() makes it when an editable record is shown.
LongSessionTranscriptPanel::LongSessionTranscriptPanel(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("long-session-raw-panel"));
    m_appearance = new VLSystemAppearance(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(m_header);

    m_editError = new QLabel(this);
    m_editError->setObjectName(QStringLiteral("long-session-raw-edit-error"));
    // Messages and titles are set as plain text throughout the panel, so characters such as < in
    // them are shown and not read as markup.
    m_editError->setTextFormat(Qt::PlainText);
    m_editError->setWordWrap(true);
    m_editError->setContentsMargins(12, 8, 12, 8);
    m_editError->hide();
    column->addWidget(m_editError);
    buildRefusingFileVersion();
    // The card sits in a host widget that gives it its margins. Hiding the card alone would leave
    // the host's margins as an empty strip, so the refresh hides both.
    auto* fileVersionHost = new QWidget(this);
    auto* fileVersionPad = new QVBoxLayout(fileVersionHost);
    fileVersionPad->setContentsMargins(12, 0, 12, 8);
    fileVersionPad->addWidget(m_fileVersion);
    column->addWidget(fileVersionHost);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("long-session-status-banner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->setSpacing(8);
    m_bannerIcon = new QLabel(m_banner);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    auto* dismiss = makeToolButton(QStringLiteral("long-session-status-dismiss"), m_banner);
    dismiss->setFixedSize(20, 20);
    // The click does not hide the banner itself; refreshBanner() does so on the pass that finds no
    // error message any more.
    connect(dismiss, &QToolButton::clicked, this, [this] { m_env.commands.dismissError(); });
    bannerRow->addWidget(m_bannerIcon, 0, Qt::AlignTop);
    bannerRow->addWidget(m_bannerText, 1);
    bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
    auto* bannerHost = new QWidget(this);
    auto* bannerPad = new QVBoxLayout(bannerHost);
    bannerPad->setContentsMargins(16, 6, 16, 0);
    bannerPad->addWidget(m_banner);
    column->addWidget(bannerHost);
    m_banner->hide();

    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    // Starts out empty. ensureEditor() puts an editor in here and replaces it when another record
    // is bound.
    m_editorPage = new QWidget(m_stack);
    auto* editorColumn = new QVBoxLayout(m_editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_editorPage);
    m_readOnly = new LongSessionTextScrollView(*m_appearance, m_env.language(), m_stack);
    m_readOnly->setObjectName(QStringLiteral("long-session-raw-read-only"));
    m_stack->addWidget(m_readOnly);

    m_livePage = new QWidget(m_stack);
    auto* liveColumn = new QVBoxLayout(m_livePage);
    liveColumn->setContentsMargins(0, 0, 0, 0);
    liveColumn->setSpacing(0);
    m_live = new LongSessionTextScrollView(*m_appearance, m_env.language(), m_livePage);
    m_live->setObjectName(QStringLiteral("long-session-raw-live"));
    m_live->setReadOnly(true);
    liveColumn->addWidget(m_live, 1);
    m_follow = new LongSessionFollowLatestMonitor(m_env.clock, m_live->viewport());
    // The monitor reads and sets rawFollowsLatest through this binding. scrollRawToLatest() asks
    // the same field, so while it is false new text does not move the view.
    m_follow->update(VLBinding<bool> { [this] { return m_env.state.fields().rawFollowsLatest; },
        [this](const bool& follows) {
            m_env.state.update([follows](Fields& f) { f.rawFollowsLatest = follows; });
        } });
    // Text set during refresh() can change the selection too. The m_refreshing test keeps that
    // from counting as a click, which would drop a highlight at the moment it is being shown.
    connect(m_live, &QTextEdit::selectionChanged, this, [this] {
        // A click into the live text lets a located passage go.
        if (!m_refreshing && !m_env.state.fields().rawHighlightRanges.isEmpty())
            clearOriginalFocus();
    });
    m_activity = new QWidget(m_livePage);
    m_activity->setObjectName(QStringLiteral("long-session-transcription-activity"));
    // The row keeps its height all the time; refreshActivityRow() hides just the bar and the label
    // in it, so the transcript above does not jump when activity starts or stops.
    m_activity->setFixedHeight(24);
    auto* activityRow = new QHBoxLayout(m_activity);
    activityRow->setContentsMargins(16, 0, 16, 0);
    activityRow->setSpacing(8);
    m_activityProgress = new QProgressBar(m_activity);
    m_activityProgress->setFixedWidth(44);
    m_activityProgress->setFixedHeight(4);
    m_activityProgress->setTextVisible(false);
    m_activityText = new QLabel(m_activity);
    m_activityText->setTextFormat(Qt::PlainText);
    activityRow->addWidget(m_activityProgress);
    activityRow->addWidget(m_activityText);
    activityRow->addStretch(1);
    liveColumn->addWidget(m_activity);
    m_stack->addWidget(m_livePage);

    // A child of the panel outside its layout, laid over the editor by placeOverlays().
    m_placeholder = new QLabel(this);
    m_placeholder->setObjectName(QStringLiteral("long-session-manual-note-placeholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    // Clicks go through to the editor beneath, so a click on the hint still sets the cursor.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->hide();

    // Also outside the layout: it covers the whole body while shown, and takes both dropped files
    // and clicks there.
    m_drop = new LongSessionAudioDropCatcher(this);
    m_drop->setObjectName(QStringLiteral("long-session-audio-drop"));
    m_drop->hide();
    connect(m_drop, &LongSessionAudioDropCatcher::targetedChanged, this, [this](bool targeted) {
        m_env.state.update([targeted](Fields& f) { f.isDropTargeted = targeted; });
    });
    // The handler is optional; without one a drop has no effect.
    connect(m_drop, &LongSessionAudioDropCatcher::filesDropped, this, [this](const QList<QUrl>& urls) {
        if (m_env.acceptDroppedAudioURLs)
            m_env.acceptDroppedAudioURLs(urls);
    });
    // A click on the drop area is the other way to a file. The drop mark is taken back first, so
    // it does not stay on while the file is being chosen.
    connect(m_drop, &LongSessionAudioDropCatcher::clicked, this, [this] {
        m_env.state.update([](Fields& f) { f.isDropTargeted = false; });
        m_env.commands.chooseAndTranscribeFile();
    });

    auto* find = new QShortcut(QKeySequence::Find, this);
    // The shortcut answers when the focus is in this panel or one of its children, which leaves
    // the key free for other parts of the window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    m_findShortcut = find;
    connect(find, &QShortcut::activated, this, &LongSessionTranscriptPanel::openFindFromShortcut);
    // The read-only view reports its own find request by signal. It ends in the same method, which
    // checks again whether the document shown can be edited.
    connect(m_readOnly, &LongSessionTextScrollView::findRequested, this,
        &LongSessionTranscriptPanel::openFindFromShortcut);
    refresh();
}

// The child widgets are deleted by the QWidget base, after this body has run and the panel's own
// members are gone. A signal from the editor at that point would run lambdas that use those
// members.
LongSessionTranscriptPanel::~LongSessionTranscriptPanel()
{
    // The editor's last focus change must not reach the state any more.
    if (m_editor)
        m_editor->disconnect(this);
}

// Creates every arrangement of the tools up front; refreshHeader() then just shows and hides them.
// Nothing is created or moved when the pane changes its width.
void LongSessionTranscriptPanel::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("long-session-raw-header"));
    m_header->setMinimumHeight(52);
    m_header->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(4);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("long-session-raw-title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_count = new QLabel(m_header);
    m_count->setObjectName(QStringLiteral("long-session-raw-count"));
    m_count->setTextFormat(Qt::PlainText);
    QFont countFont = m_count->font();
    countFont.setPixelSize(12);
    countFont.setWeight(QFont::Medium);
    m_count->setFont(countFont);
    row->addWidget(m_title);
    row->addWidget(m_count);
    row->addStretch(1);
    // The pane's tools on a glass capsule: the formatting toolbar, or where
    // it does not fit the formatting menu, then undo and redo (in the menu
    // at the narrowest), the clear-highlight button and the find toggle.
    m_capsule = new VLDocumentGlassCapsule(false, m_header);
    m_capsule->setObjectName(QStringLiteral("long-session-raw-tools"));
    m_capsule->setFixedHeight(34);
    auto* tools = new QHBoxLayout(m_capsule);
    tools->setContentsMargins(6, 0, 6, 0);
    tools->setSpacing(4);
    m_formatToolbar = new VelmoraMarkdownFormatToolbar(m_env.rawBridge, m_env.language, true, m_capsule);
    m_formatMenu = new VelmoraMarkdownFormatMenu(m_env.rawBridge, m_env.language, false, false, m_capsule);
    m_formatMenuWithHistory
        = new VelmoraMarkdownFormatMenu(m_env.rawBridge, m_env.language, true, false, m_capsule);
    m_editHistory = new VelmoraEditHistoryButtons(m_env.rawBridge, m_env.language, m_capsule);
    m_clearHighlight = makeToolButton(QStringLiteral("long-session-raw-clear-highlight"), m_capsule);
    connect(m_clearHighlight, &QToolButton::clicked, this, &LongSessionTranscriptPanel::clearOriginalFocus);
    m_findToggle = makeToolButton(QStringLiteral("long-session-raw-find-toggle"), m_capsule);
    m_findToggle->setCheckable(true);
    connect(m_findToggle, &QToolButton::clicked, this, &LongSessionTranscriptPanel::toggleRawFind);
    // The list type is spelled out because the four pointers have different types, from which a
    // bare brace list could not deduce one.
    for (QWidget* tool : std::initializer_list<QWidget*> {
             m_formatToolbar, m_formatMenu, m_formatMenuWithHistory, m_editHistory })
        tools->addWidget(tool);
    // The draft's tools exist only if a bridge to the draft was given. All four are made together,
    // so a test of m_draftFormatToolbar stands for the whole set.
    if (VelmoraFormattedTextBridge* draft = m_env.structuredBridge) {
        m_draftFormatToolbar = new VelmoraMarkdownFormatToolbar(*draft, m_env.language, true, m_capsule);
        m_draftFormatMenu = new VelmoraMarkdownFormatMenu(*draft, m_env.language, false, false, m_capsule);
        m_draftFormatMenuWithHistory
            = new VelmoraMarkdownFormatMenu(*draft, m_env.language, true, false, m_capsule);
        m_draftEditHistory = new VelmoraEditHistoryButtons(*draft, m_env.language, m_capsule);
        for (QWidget* tool : std::initializer_list<QWidget*> { m_draftFormatToolbar, m_draftFormatMenu,
                 m_draftFormatMenuWithHistory, m_draftEditHistory }) {
            // Hidden until refreshHeader() finds the draft on screen; otherwise both sets would
            // stand side by side at first.
            tool->hide();
            tools->addWidget(tool);
        }
    }
    // Added last, so that these two stand behind whichever set of formatting tools is showing.
    tools->addWidget(m_clearHighlight);
    tools->addWidget(m_findToggle);
    row->addWidget(m_capsule);
}

// Hands in the tabs and the draft panel, once: the assertion stops a second call in debug builds.
// Until then m_draft is null and refresh() does not choose the structured body. The header and the
// stack become the parents of the two widgets and so their owners.
void LongSessionTranscriptPanel::setStructureViews(
    LongSessionDocumentTabs* tabs, LongSessionStructureDraftPanel* draft)
{
    Q_ASSERT(!m_tabs && !m_draft);
    m_tabs = tabs;
    m_draft = draft;
    tabs->setParent(m_header);
    // The cast relies on buildHeader() having given the header a QHBoxLayout. Index 0 puts the
    // tabs in front of the title, which they replace when shown.
    static_cast<QHBoxLayout*>(m_header->layout())->insertWidget(0, tabs);
    tabs->hide();
    m_stack->addWidget(draft);
    refresh();
}

// Lends the tools to a layout elsewhere, or takes them back into the pane's header when host is
// null. addWidget() removes the capsule from its former layout and gives it the new layout's
// parent widget, so no separate removal is needed.
void LongSessionTranscriptPanel::setToolCapsuleHost(QBoxLayout* host)
{
    if (host == m_capsuleHost)
        return;
    // The filter comes off the old line before the pointer changes; afterwards that widget could
    // no longer be reached from here, and its events would keep arriving.
    if (m_capsuleHost && m_capsuleHost->parentWidget())
        m_capsuleHost->parentWidget()->removeEventFilter(this);
    m_capsuleHost = host;
    if (host) {
        host->addWidget(m_capsule);
        // The tools follow the room the header's line leaves them.
        if (host->parentWidget())
            host->parentWidget()->installEventFilter(this);
    } else if (auto* row = qobject_cast<QBoxLayout*>(m_header->layout()))
        row->addWidget(m_capsule);
    // The room is measured differently in a lent place than in the pane, so the arrangement has to
    // be chosen anew.
    refreshHeader(m_env.inputs());
}

// Takes over a widget to show while there is no text. It must not be null, as it is used at once.
// The panel becomes its parent; refresh() decides on its visibility and placeOverlays() lays it
// over the body.
void LongSessionTranscriptPanel::setEmptyState(QWidget* emptyState)
{
    m_emptyState = emptyState;
    m_emptyState->setParent(this);
    refresh();
}

QWidget* LongSessionTranscriptPanel::toolCapsule() const
{
    return m_capsule;
}

// Counts the characters that are not blank. For an editable record the draft is counted, unsaved
// words included; otherwise it is the view model's count plus the partial text that is still being
// recognised.
qsizetype LongSessionTranscriptPanel::rawCharCount()
{
    const LongSessionViewModel& s = m_env.screen;
    if (!s.isLiveActive() && s.rawEditingAllowed()) {
        LongSessionRawDraftProjection& projection = m_env.drafts.rawDraftProjection();
        const QString& draft = m_env.state.fields().rawEditDraft;
        // prepare() has to come first, as it ties the projection to this draft before the stored
        // length is read. The whole text is counted only when no length is stored, which matters
        // because refreshHeader() asks on each resize.
        projection.prepare(draft);
        if (const std::optional<qsizetype> cached = projection.contentLength())
            return *cached;
        const qsizetype count = TextMetrics::nonBlankScalarCount(draft);
        projection.setContentLength(count);
        return count;
    }
    return s.rawCharCount() + TextMetrics::nonBlankScalarCount(s.partialText());
}

// Tells whether the empty state belongs on screen. An editable record has its editor instead, and
// a session that is recording or draining counts as filled even before its first word. In the
// remaining cases both the raw and the partial text must be blank.
bool LongSessionTranscriptPanel::showFileOrRecordEmptyChrome() const
{
    const LongSessionViewModel& s = m_env.screen;
    if (!s.isLiveActive() && s.rawEditingAllowed())
        return false;
    if (s.phase() == LongSessionPhase::recording || s.phase() == LongSessionPhase::draining)
        return false;
    return TextTrimming::isBlank(s.rawText()) && TextTrimming::isBlank(s.partialText());
}

void LongSessionTranscriptPanel::clearOriginalFocus()
{
    // Both fields go in a single update, so no one who watches the state sees an active insight
    // without its highlighted passage or the reverse.
    m_env.state.update([](Fields& f) {
        f.activeInsightSeq.reset();
        f.rawHighlightRanges.clear();
    });
}

// Opening goes through openFindFromShortcut() and so shares its check and its clean start. Closing
// needs no check, so the bar can be closed even after the document has stopped being editable.
void LongSessionTranscriptPanel::toggleRawFind()
{
    if (!m_env.state.fields().rawFindOpen) {
        openFindFromShortcut();
        return;
    }
    m_env.state.update([](Fields& f) {
        f.rawFindOpen = false;
        f.rawFindField.reset();
        f.rawFindFocusQuery = false;
    });
}

void LongSessionTranscriptPanel::openFindFromShortcut()
{
    // The shortcut is disabled over a document that cannot be edited, but the read-only view's
    // signal and the toggle button arrive here as well, so the rule is checked again.
    if (!P::activeDocumentCanEdit(m_env.state.fields(), m_env.inputs()))
        return;
    // The located passage is let go first, so that the matches are not mixed with its highlight;
    // refreshEditor() would pass both to the editor.
    clearOriginalFocus();
    m_env.state.update([](Fields& f) {
        f.rawFindField.reset();
        f.rawFindOpen = true;
        f.rawFindFocusQuery = true;
    });
}

// Moves the live view to its end if the reader is following. Without force it does so when the
// length differs from that of the last scroll: a partial text changing from "abc" to "abd" stays
// at 3 and does not scroll, while "abcd" does. With force the length is not compared.
void LongSessionTranscriptPanel::scrollRawToLatest(bool force)
{
    const Fields& f = m_env.state.fields();
    if (!f.rawFollowsLatest)
        return;
    const int length = int(TextMetrics::graphemeCount(m_env.screen.rawText())
        + TextMetrics::graphemeCount(m_env.screen.partialText()));
    if (!force && f.lastAutoScrolledRawLength == length)
        return;
    // The length is noted for a forced scroll too, so an unforced call right after it with the
    // same text does nothing.
    m_env.state.update([length](Fields& fields) { fields.lastAutoScrolledRawLength = length; });
    ++m_liveScrolls;
    QScrollBar* bar = m_live->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Brings the whole panel in line with the view model and the state. Steps in here write to the
// state themselves, for example the noted scroll length, and that may lead back to this method.
// The flag drops such a nested call; it is not made up for later.
void LongSessionTranscriptPanel::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const LongSessionViewModel& s = m_env.screen;
    const LongSessionWorkbenchInputs in = m_env.inputs();
    // The order of the tests is the order of precedence. A chosen AI draft wins even over a
    // running session, then comes the editor, then the read-only text. Live is what remains, so an
    // idle session without text that cannot be edited lands there as well, under the empty state.
    Body body = Body::live;
    if (m_draft && P::activeDocumentIsStructured(m_env.state.fields(), in))
        body = Body::structured;
    else if (!s.isLiveActive() && s.rawEditingAllowed())
        body = Body::editor;
    else if (!s.isLiveActive() && !s.rawText().isEmpty())
        body = Body::readOnly;
    // Compared before m_body is overwritten; the live branch below needs to know whether its page
    // has just come up.
    const bool bodyChanged = body != m_body;
    m_body = body;
    refreshHeader(in);
    refreshBanner();
    const AppLanguage language = m_env.language();
    const std::optional<QString> editError = s.rawEditError();
    // An edit error concerns the editor, so it stays hidden over the other bodies even while the
    // view model still holds one.
    m_editError->setVisible(body == Body::editor && editError && !editError->isEmpty());
    m_editError->setText(editError.value_or(QString()));
    refreshRefusingFileVersion(body == Body::editor || body == Body::structured);
    if (body == Body::structured) {
        m_stack->setCurrentWidget(m_draft);
        m_draft->refresh();
    } else if (body == Body::editor) {
        m_stack->setCurrentWidget(m_editorPage);
        refreshEditor();
    } else if (body == Body::readOnly) {
        m_stack->setCurrentWidget(m_readOnly);
        LongSessionReadOnlyTextView view;
        view.text = s.formattedRawText();
        // A reader who was following the live text finds the end of it when the session turns into
        // a read-only one.
        view.scrollToEndOnLoad = m_env.state.fields().rawFollowsLatest;
        view.highlightRanges = graphemeRanges(m_env.state.fields().rawHighlightRanges);
        m_readOnly->apply(view);
    } else {
        m_stack->setCurrentWidget(m_livePage);
        refreshLive();
        // A live page that has just come up goes to its end even if the length is the one last
        // scrolled to. A highlighted passage prevents this, since the scroll would carry it out of
        // view.
        if (bodyChanged) {
            if (m_env.state.fields().rawHighlightRanges.isEmpty())
                scrollRawToLatest(true);
        }
    }
    // The hint shows over an empty note in the editor. The bridge is asked as well as the draft,
    // because the editor can display text that the draft does not hold yet, and the hint would lie
    // across it.
    const bool emptyNote = body == Body::editor && s.isManualNote()
        && m_env.state.fields().rawEditDraft.isEmpty() && !m_env.rawBridge.hasAnyDisplayText();
    m_placeholder->setText(LongSessionRecordTexts::manualNotePlaceholder(language));
    m_placeholder->setVisible(emptyNote);
    const bool chrome = showFileOrRecordEmptyChrome();
    // The drop area is meant for a file session that has no file waiting. Once an import is
    // pending the empty state stands alone.
    const bool waitsForFile = s.mode() == LongSessionMode::file && !s.pendingImportURL();
    m_drop->setVisible(chrome && waitsForFile);
    m_drop->setEnabled(!s.isLiveActive());
    if (m_emptyState)
        m_emptyState->setVisible(chrome);
    // Placed after the visibility is settled and the rows above the stack have been shown or
    // hidden.
    placeOverlays();
    // The flag is cleared on the last line, so a return added anywhere above without resetting it
    // would block each later refresh.
    m_refreshing = false;
}

// Sets the header's texts, colours and tool arrangement. Besides refresh(), it is run by resizing,
// palette changes and events of the line that hosts the tools, so it has to bear being repeated
// and must end in the same result for the same input.
void LongSessionTranscriptPanel::refreshHeader(const LongSessionWorkbenchInputs& in)
{
    const AppLanguage language = m_env.language();
    const Fields& f = m_env.state.fields();
    m_title->setText(LongSessionRecordTexts::transcriptTitle(language));
    // The editing tools pick their labels when the text changes; a language
    // switched meanwhile reaches them here.
    if (m_toolsLanguage != language) {
        m_toolsLanguage = language;
        for (VelmoraMarkdownFormatToolbar* toolbar : { m_formatToolbar, m_draftFormatToolbar }) {
            if (toolbar)
                toolbar->refresh();
        }
        for (VelmoraEditHistoryButtons* buttons : { m_editHistory, m_draftEditHistory }) {
            if (buttons)
                buttons->refresh();
        }
        if (m_editor)
            m_editor->refreshTools();
    }
    // Once the record has an AI draft or a clean-up, the tabs stand where
    // the title was.
    const bool tabs = m_tabs && !in.isManualNote && P::showStructurePanel(in);
    m_title->setVisible(!tabs);
    if (m_tabs)
        m_tabs->setVisible(tabs);
    // The count belongs to the raw transcript. With the tabs up it is set to 0, which empties the
    // label and hides it further down.
    const qsizetype count = tabs ? 0 : rawCharCount();
    m_count->setText(count > 0 ? LongSessionL10n::charCount(language, count) : QString());
    m_title->setAccessibleName(LongSessionRecordTexts::transcriptTitle(language));
    // The text areas are named by what they hold: a note or the transcript.
    const QString body = in.isManualNote ? LongSessionRecordTexts::manualNote(language)
                                         : LongSessionRecordTexts::transcriptTitle(language);
    m_readOnly->setAccessibleName(body);
    m_live->setAccessibleName(body);
    if (m_editor)
        m_editor->textEdit().setAccessibleName(body);
    m_title->setAccessibleDescription(count > 0 ? LongSessionL10n::charCount(language, count) : QString());
    const QColor tool = VLColor::vlTextSecondary().resolve(this);
    const bool highlighted = !f.rawHighlightRanges.isEmpty();
    m_clearHighlight->setIcon(symbol(QStringLiteral("xmark"), tool, 10));
    m_clearHighlight->setToolTip(LongSessionRecordTexts::cancel(language));
    m_clearHighlight->setAccessibleName(LongSessionRecordTexts::cancel(language));
    const bool canEdit = P::activeDocumentCanEdit(f, in);
    const bool titlebar = P::usesDocumentTitlebar(in);
    // Ctrl+F is there only over a pane that may be edited.
    if (m_findShortcut)
        m_findShortcut->setEnabled(canEdit);
    // A checkable button flips by itself when clicked. The state decides whether the bar is open,
    // so the button is set to match it here.
    m_findToggle->setChecked(f.rawFindOpen);
    m_findToggle->setIcon(symbol(
        QStringLiteral("magnifyingglass"), f.rawFindOpen ? VLColor::vlPrimary().resolve(this) : tool, 11));
    m_findToggle->setToolTip(LongSessionRecordTexts::findAndReplace(language));
    m_findToggle->setAccessibleName(LongSessionRecordTexts::findAndReplace(language));
    // Adds up the preferred widths plus 4 for each tool, the spacing of the capsule's layout. Size
    // hints are used because most of the tools measured are hidden at that moment and have no
    // useful width.
    const auto widthOf = [](std::initializer_list<QWidget*> widgets) {
        int width = 0;
        for (QWidget* widget : widgets)
            width += widget->sizeHint().width() + 4;
        return width;
    };
    // The widest arrangement that fits: the toolbar (editable only), then
    // the menu with undo and redo as buttons, then the menu holding them and
    // no count.
    // The header spans the pane, also before it was first laid out.
    const int available = width() - 28;
    // The room taken on the left: the tabs or the title with the row's spacing of 4, and the count
    // if there is one.
    const int titleWidth = (tabs ? m_tabs->sizeHint().width() : m_title->sizeHint().width()) + 4
        + (count > 0 ? m_count->sizeHint().width() : 0);
    // The pane's own buttons take 28 plus 4 spacing each, and the capsule's side margins 6 plus 6.
    // With a highlight in an editable document that is 32 + 32 + 12 = 76.
    const int pane = (highlighted ? 32 : 0) + (canEdit ? 32 : 0) + 12;
    // Starts from the narrowest arrangement and takes a wider one if it fits. With a title of 100,
    // toolbar and history at 300 and 76 for the pane, 100 + 8 + 300 + 76 = 484 is needed. The
    // header's margins take 28, so a pane 512 wide gets arrangement 0 and one of 511 does not.
    int paneArrangement = 2;
    if (canEdit && titleWidth + 8 + widthOf({ m_formatToolbar, m_editHistory }) + pane <= available)
        paneArrangement = 0;
    else if (titleWidth + 8 + (canEdit ? widthOf({ m_formatMenu, m_editHistory }) : 0) + pane <= available)
        paneArrangement = 1;
    // Holds unless the tools are lent out, in which case it is chosen again below. paneArrangement
    // stays as it is, because the count remains in the pane's header.
    m_headerArrangement = paneArrangement;
    if (m_capsuleHost) {
        // In the document header's line: the widest tools that fit beside
        // what the line holds before them (the tabs, the metadata), the
        // pane's own tools after them.
        int room = QWIDGETSIZE_MAX;
        // Without a parent widget there is nothing to measure; the room stays at Qt's largest
        // widget size and the widest tools are taken.
        if (QWidget* line = m_capsuleHost->parentWidget()) {
            room = line->width() - 8;
            for (QWidget* other : line->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != m_capsule && other->isVisibleTo(line))
                    room -= other->sizeHint().width() + 12;
            }
        }
        const int tools = (highlighted ? 32 : 0) + (canEdit ? 32 : 0) + 12;
        // Again the narrowest is the fallback. With 368 of room, toolbar and history at 300 plus
        // 44 for the find button and margins fit; a highlight adds 32, makes it 376 and moves the
        // choice on to the menu.
        m_headerArrangement = 2;
        if (widthOf({ m_formatToolbar, m_editHistory }) + tools <= room)
            m_headerArrangement = 0;
        else if (widthOf({ m_formatMenu, m_editHistory }) + tools <= room)
            m_headerArrangement = 1;
    }
    // Each tool is shown or hidden once per pass: a widget that flips asks
    // its line for a layout, and the line's layout runs this pass again.
    // The tools act on the document shown: the AI draft's own when it is.
    const bool draft = m_draftFormatToolbar && P::activeDocumentIsStructured(f, in);
    const int shape = m_headerArrangement;
    // Of the three formatting tools exactly one shows for an editable document, and none for one
    // that cannot be edited. Undo and redo have their own buttons in shapes 0 and 1; in shape 2
    // the menu contains them.
    m_formatToolbar->setVisible(!draft && canEdit && shape == 0);
    m_formatMenu->setVisible(!draft && canEdit && shape == 1);
    m_formatMenuWithHistory->setVisible(!draft && canEdit && shape == 2);
    m_editHistory->setVisible(!draft && canEdit && shape < 2);
    if (m_draftFormatToolbar) {
        m_draftFormatToolbar->setVisible(draft && canEdit && shape == 0);
        m_draftFormatMenu->setVisible(draft && canEdit && shape == 1);
        m_draftFormatMenuWithHistory->setVisible(draft && canEdit && shape == 2);
        m_draftEditHistory->setVisible(draft && canEdit && shape < 2);
    }
    // With the document title bar the count is up there, and the tools too
    // unless they are lent to the header's line.
    const bool toolsShown = !titlebar || m_capsuleHost;
    // The count goes by the pane's arrangement and not by that of lent tools, since it stands in
    // the pane's header. It is the first thing given up when the pane is narrow.
    m_count->setVisible(count > 0 && paneArrangement != 2 && !titlebar);
    m_clearHighlight->setVisible(highlighted && toolsShown);
    m_findToggle->setVisible(canEdit && toolsShown);
    // Hidden when no tool in it would show, so that no empty glass capsule is left behind.
    m_capsule->setVisible(toolsShown && (canEdit || highlighted));
    m_header->setVisible(!(titlebar && P::isMinimalLongSession(in)));
    // Colours are resolved on each pass, so a changed appearance is picked up. They are set on the
    // header and the label, not on the panel: a palette change of the panel itself would bring
    // changeEvent() back to this method.
    QPalette palette = m_header->palette();
    palette.setColor(QPalette::Window, VLColor::vlLongSessionPanelHeader().resolve(this));
    m_header->setPalette(palette);
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
    m_count->setPalette(countPalette);
}

// Builds the card that shows the record file's own version of the text next to the one being
// edited, with two ways to settle the difference. Texts and colours come from
// refreshRefusingFileVersion(), so the card starts hidden and blank.
void LongSessionTranscriptPanel::buildRefusingFileVersion()
{
    m_fileVersion = new QWidget(this);
    m_fileVersion->setObjectName(QStringLiteral("long-session-refusing-file-version"));
    m_fileVersion->setAttribute(Qt::WA_StyledBackground);
    auto* box = new QVBoxLayout(m_fileVersion);
    box->setContentsMargins(12, 10, 12, 10);
    box->setSpacing(6);
    m_fileVersionHeading = new QLabel(m_fileVersion);
    m_fileVersionHeading->setObjectName(QStringLiteral("long-session-refusing-file-heading"));
    m_fileVersionHeading->setTextFormat(Qt::PlainText);
    QFont heading = m_fileVersionHeading->font();
    heading.setBold(true);
    m_fileVersionHeading->setFont(heading);
    box->addWidget(m_fileVersionHeading);
    m_fileVersionTitle = new QLabel(m_fileVersion);
    m_fileVersionTitle->setObjectName(QStringLiteral("long-session-refusing-file-title"));
    m_fileVersionTitle->setTextFormat(Qt::PlainText);
    m_fileVersionTitle->setWordWrap(true);
    box->addWidget(m_fileVersionTitle);
    m_fileVersionText = new QPlainTextEdit(m_fileVersion);
    m_fileVersionText->setObjectName(QStringLiteral("long-session-refusing-file-text"));
    m_fileVersionText->setReadOnly(true);
    // Longer text scrolls inside the card instead of pushing the editor out of the pane.
    m_fileVersionText->setMaximumHeight(150);
    box->addWidget(m_fileVersionText);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_saveWordsAsCopy = new QPushButton(m_fileVersion);
    m_saveWordsAsCopy->setObjectName(QStringLiteral("long-session-refusing-save-copy"));
    // Both buttons hand over to the drafts and leave the card as it is. It disappears on a refresh
    // that finds no file version in the state.
    connect(
        m_saveWordsAsCopy, &QPushButton::clicked, this, [this] { m_env.drafts.saveRefusedWordsAsCopy(); });
    m_takeFileVersion = new QPushButton(m_fileVersion);
    m_takeFileVersion->setObjectName(QStringLiteral("long-session-refusing-take-file"));
    connect(m_takeFileVersion, &QPushButton::clicked, this, [this] { m_env.drafts.takeRecordFileVersion(); });
    buttons->addWidget(m_saveWordsAsCopy);
    buttons->addWidget(m_takeFileVersion);
    buttons->addStretch(1);
    box->addLayout(buttons);
    m_fileVersion->hide();
}

// Three things must hold for the card to show: the editor or the AI draft is on screen, the state
// holds a file version, and that version belongs to the active record.
void LongSessionTranscriptPanel::refreshRefusingFileVersion(bool editorShown)
{
    const std::optional<Fields::RefusingFileVersion>& file = m_env.state.fields().refusingFileVersion;
    const std::optional<QString>& active = m_env.screen.activeSessionDirectory();
    // The active directory is brought to standard form before the comparison, as two spellings of
    // one path would otherwise count as different records. A version left from another record
    // stays hidden.
    const bool shown = editorShown && file && active
        && LongSessionWorkbenchDrafts::isSameRecord(
            file->sessionDirectory, CanonicalPath::standardized(*active));
    m_fileVersion->setVisible(shown);
    m_fileVersion->parentWidget()->setVisible(shown);
    if (!shown)
        return;
    const AppLanguage language = m_env.language();
    m_fileVersionHeading->setText(LongSessionRecordTexts::refusingFileVersionHeading(language));
    m_fileVersionTitle->setVisible(file->title.has_value());
    m_fileVersionTitle->setText(
        file->title ? LongSessionRecordTexts::refusingFileVersionTitle(language, *file->title) : QString());
    // Setting the text again would lose the selection and the scroll position, so a refresh with
    // the same text leaves the field alone while someone reads or copies from it.
    if (m_fileVersionText->toPlainText() != file->rawText)
        m_fileVersionText->setPlainText(file->rawText);
    m_fileVersionText->setAccessibleName(LongSessionRecordTexts::refusingFileTextName(language));
    m_saveWordsAsCopy->setText(LongSessionRecordTexts::saveWordsAsCopy(language));
    m_saveWordsAsCopy->setAccessibleDescription(LongSessionRecordTexts::saveWordsAsCopyDescription(language));
    m_takeFileVersion->setText(LongSessionRecordTexts::takeFileVersion(language));
    m_takeFileVersion->setAccessibleDescription(LongSessionRecordTexts::takeFileVersionDescription(language));
    // Both buttons are off while a choice is being carried out or the record is being left, so a
    // second click cannot start another one in between.
    const bool idle = !m_env.state.fields().resolvingRefusal && !m_env.drafts.isLeaving();
    m_saveWordsAsCopy->setEnabled(idle);
    m_takeFileVersion->setEnabled(idle);
    QColor fill = VLColor::vlTextSecondary().resolve(this);
    fill.setAlphaF(0.08);
    // The rule names the card by its object name, so the fill and the round corners do not spread
    // to the labels and buttons inside. Renaming the widget means changing it here too.
    m_fileVersion->setStyleSheet(QStringLiteral(
        "#long-session-refusing-file-version { background: rgba(%1,%2,%3,%4); border-radius: 10px; }")
                                     .arg(fill.red())
                                     .arg(fill.green())
                                     .arg(fill.blue())
                                     .arg(fill.alphaF()));
}

// Shows the view model's error message; no message and an empty one both hide the banner together
// with the host that gives it its margins.
void LongSessionTranscriptPanel::refreshBanner()
{
    const LongSessionViewModel& s = m_env.screen;
    const std::optional<QString> message = s.errorMessage();
    const bool shown = message && !message->isEmpty();
    m_banner->setVisible(shown);
    m_banner->parentWidget()->setVisible(shown);
    if (!shown)
        return;
    // A message in the phase incomplete or failed is shown as a grey notice with an info symbol.
    // In other phases the same banner has a red alert symbol and red text; the fill does not
    // change.
    m_bannerNotice = s.phase() == LongSessionPhase::incomplete || s.phase() == LongSessionPhase::failed;
    m_bannerText->setText(*message);
    const QColor foreground = m_bannerNotice ? VLColor::vlTextSecondary().resolve(this) : QColor(Qt::red);
    // The round alert symbol is tried first and the triangle stands in if the symbol set lacks it.
    // The pixmap follows the screen's pixel ratio.
    m_bannerIcon->setPixmap(
        VLSymbols::pixmap(m_bannerNotice ? QStringLiteral("info.circle.fill")
                                         : (VLSymbols::contains(QStringLiteral("exclamationmark.circle.fill"))
                                                 ? QStringLiteral("exclamationmark.circle.fill")
                                                 : QStringLiteral("exclamationmark.triangle.fill")),
            foreground, 13, devicePixelRatioF()));
    // The banner's style sheet would override a palette colour.
    m_bannerText->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name(QColor::HexArgb)));
    QColor fill = VLColor::vlDanger().resolve(this);
    fill.setAlphaF(0.08);
    m_banner->setStyleSheet(
        QStringLiteral("#long-session-status-banner { background: rgba(%1,%2,%3,%4); border-radius: 10px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alphaF()));
    const QString cancel = LongSessionRecordTexts::cancel(m_env.language());
    // The dismiss button is not kept as a member but found again by the object name given in the
    // constructor. If the two names differ, the button stays without icon and tooltip and nothing
    // reports it.
    if (auto* dismiss = m_banner->findChild<QToolButton*>(QStringLiteral("long-session-status-dismiss"))) {
        dismiss->setToolTip(cancel);
        dismiss->setAccessibleName(cancel);
        dismiss->setIcon(symbol(QStringLiteral("xmark"), VLColor::vlTextSecondary().resolve(this), 10));
    }
}

// Makes sure the editor on the page belongs to the bound record. An editor for the same directory
// is kept, with its cursor and its undo steps; for another one it is deleted and built anew. Call
// it before m_editor is used in the editor body.
void LongSessionTranscriptPanel::ensureEditor()
{
    const std::optional<QString>& directory = m_env.state.fields().rawEditDirectory;
    if (m_editor && m_editorDirectory == directory)
        return;
    // Another session gets a fresh editor.
    delete m_editor;
    m_editorDirectory = directory;
    // An editor still on screen after another record was bound (it commits
    // its text when it loses focus or is moved) speaks for the record it was
    // made for: what it hands back never becomes the new record's draft.
    const auto ownsDraft = [this, made = directory] {
        // made is a copy from the time the editor was built, while the state's directory is read
        // at each call. After a switch from record A to B the old editor compares A with B, and
        // its late text is dropped.
        return LongSessionWorkbenchDrafts::isSameRecord(made, m_env.state.fields().rawEditDirectory);
    };
    // The two-way link between editor and draft: the editor reads the draft through the first
    // function and writes through the second, which refuses text from an editor of another record.
    VLBinding<QString> text { [this] { return m_env.state.fields().rawEditDraft; },
        [this, ownsDraft](const QString& value) {
            if (ownsDraft())
                m_env.state.update([&](Fields& f) { f.rawEditDraft = value; });
        } };
    m_editor = new VelmoraMarkdownEditorView(
        text, m_env.defaults, m_env.language, &m_env.rawBridge, m_appearance, m_editorPage);
    m_editor->setObjectName(QStringLiteral("long-session-raw-editor"));
    m_editor->textEdit().setAccessibleName(m_env.screen.isManualNote()
            ? LongSessionRecordTexts::manualNote(m_env.language())
            : LongSessionRecordTexts::transcriptTitle(m_env.language()));
    m_editorPage->layout()->addWidget(m_editor);
    // The draft is stored before the change is marked, so whatever the mark sets off finds the new
    // words in the state already.
    connect(
        m_editor, &VelmoraMarkdownEditorView::textChanged, this, [this, ownsDraft](const QString& markdown) {
            if (!ownsDraft())
                return;
            m_env.state.update([&](Fields& f) { f.rawEditDraft = markdown; });
            m_env.drafts.markHumanDraftMutation();
        });
    // Getting the focus uses up the request to focus a new note. If it stayed, refreshEditor()
    // would go on asking for the focus on later passes.
    connect(m_editor, &VelmoraMarkdownEditorView::focusChanged, this, [this](bool editing) {
        m_env.state.update([editing](Fields& f) {
            f.rawEditorFocused = editing;
            if (editing)
                f.manualNoteFocusDirectory.reset();
        });
    });
    // Shown with nothing unsaved: the session's current text.
    const Fields& f = m_env.state.fields();
    // A draft equal to its baseline holds nothing unsaved, so it may be replaced by the session's
    // present text. A draft that differs is left as it is, because replacing it would lose the
    // user's words.
    if (f.rawEditDraft == f.rawEditBaseline)
        m_env.drafts.synchronizeRawDraft(m_env.screen.formattedRawText(), std::nullopt);
}

// Collects the highlights, find matches and focus wish from the state and hands them to the editor
// in one go. The options are built from scratch each time, so something no longer in the state is
// absent and its marking goes.
void LongSessionTranscriptPanel::refreshEditor()
{
    ensureEditor();
    const Fields& f = m_env.state.fields();
    VelmoraFormattedTextOptions options;
    // The first test is needed because two empty optionals compare equal: without it, no request
    // and no active record together would ask for the focus.
    options.focusOnLoad
        = f.manualNoteFocusDirectory && f.manualNoteFocusDirectory == m_env.screen.activeSessionDirectory();
    // These ranges keep their two ends, unlike the start and length that graphemeRanges() makes
    // for the text views.
    for (const auto& r : f.rawHighlightRanges)
        options.highlightRanges.append({ r.lower, r.upper });
    // A closed bar highlights nothing.
    if (f.rawFindOpen)
        for (const auto& r : m_env.drafts.rawDraftProjection().matchRanges(f.rawEditDraft, f.rawFindQuery))
            options.findMatchRanges.append({ r.lower, r.upper });
    if (!options.findMatchRanges.isEmpty()) {
        // The index may run outside the matches; it wraps from either end.
        const int count = int(options.findMatchRanges.size());
        // With 5 matches an index of -1 gives -1 % 5 = -1, plus 5 is 4, the last match; an index
        // of 5 gives 0, the first. Adding count is needed because % keeps the sign in C++. The
        // emptiness test above rules out a division by zero.
        options.currentFindIndex = ((f.rawFindIndex % count) + count) % count;
    }
    options.findSelectionNonce = f.rawFindSelectionNonce;
    options.displayThemeRevision = f.rawDisplayThemeRevision;
    m_editor->update(options);
}

// Shows the recognised text with the partial text as its tail, then decides whether to follow.
// What was shown last time is kept in members, and the comparisons with them decide which steps
// are needed.
void LongSessionTranscriptPanel::refreshLive()
{
    const LongSessionViewModel& s = m_env.screen;
    const Fields& f = m_env.state.fields();
    const QString partial = s.displayPartialText();
    // A blank partial text is passed as none, so that it does not count as a tail.
    const LongSessionLiveRawText live = selectableLiveRawText(
        s.formattedRawText(), TextTrimming::isBlank(partial) ? std::nullopt : std::optional(partial));
    const QList<GraphemeIndex::Range> highlights = graphemeRanges(f.rawHighlightRanges);
    // The text is set again only if it or the highlights changed, which spares the reader's
    // selection and position on other passes. m_lastHighlights still holds the previous ranges
    // here; it is updated further down.
    if (live.text != m_shownLive || highlights != graphemeRanges(m_lastHighlights)) {
        m_live->setText(live.text, false, highlights);
        m_shownLive = live.text;
        // The tail is set apart in the secondary colour.
        if (live.tailStart)
            m_live->setTailForeground(*live.tailStart, VLColor::vlTextSecondary().resolve(this));
    }
    // What makes the live view follow: new text or tail scrolls when the
    // length changed; the waiting queue or a retry status always.
    const bool activityChanged = refreshActivityRow();
    // The three comparisons have to come before the members are overwritten below, or no change
    // would be seen.
    const bool rawChanged = m_lastRawText != s.rawText();
    const bool partialChanged = m_lastPartial != s.partialText();
    const bool highlightChanged = m_lastHighlights != f.rawHighlightRanges;
    m_lastRawText = s.rawText();
    m_lastPartial = s.partialText();
    m_lastHighlights = f.rawHighlightRanges;
    // A newly located passage ends the pass here, since following the text to its end would take
    // the passage out of view.
    if (highlightChanged && !f.rawHighlightRanges.isEmpty()) {
        m_live->setText(live.text, false, highlights);
        return;
    }
    if (activityChanged)
        scrollRawToLatest(true);
    else if (rawChanged || partialChanged)
        scrollRawToLatest(false);
}

void LongSessionTranscriptPanel::refreshActivity()
{
    // The row lies in the live view; a refresh under way sets it itself.
    if (m_refreshing || m_body != Body::live)
        return;
    // A short way for a change in the activity alone: the text and the header are left untouched,
    // and the view scrolls if the queue or the retry status changed.
    if (refreshActivityRow())
        scrollRawToLatest(true);
}

// Updates the activity row and tells whether the waiting queue or the retry status differs from
// the last call. The new values are stored at once, so a change is reported a single time and the
// caller has to act on it.
bool LongSessionTranscriptPanel::refreshActivityRow()
{
    const LongSessionViewModel& s = m_env.screen;
    const bool activity = s.showsInlineLiveTranscriptionActivity();
    m_activityProgress->setVisible(activity);
    m_activityText->setVisible(activity);
    const std::optional<QString> retry = s.recognitionRetryStatus();
    // A retry status takes the place of the usual text for as long as there is one.
    m_activityText->setText(retry ? *retry : LongSessionRecordTexts::transcribing(m_env.language()));
    // Without a reduceMotion function the moving look is used.
    const LongSessionTaskProgress::Look look
        = LongSessionTaskProgress::inlineLook(0, 0, m_env.reduceMotion ? m_env.reduceMotion() : false);
    // A range from 0 to 0 makes QProgressBar show its busy animation. Otherwise the range is 1000
    // and the look's value is scaled to it, so 0.35 becomes 350.
    m_activityProgress->setRange(0, look.indeterminate && !look.staticCapsule ? 0 : 1000);
    m_activityProgress->setValue(int(look.value * 1000));
    const bool changed = m_lastPending != s.hasPendingLiveTranscription() || m_lastRetry != retry;
    m_lastPending = s.hasPendingLiveTranscription();
    m_lastRetry = retry;
    return changed;
}

// Lays the widgets that are outside the layout over the body. The stack is a direct child of the
// panel, so its geometry can be used as it is. The order of the raise() calls matters: the drop
// area has to lie above the empty state to receive drops and clicks.
void LongSessionTranscriptPanel::placeOverlays()
{
    const QRect body = m_stack->geometry();
    if (m_emptyState) {
        m_emptyState->setGeometry(body);
        m_emptyState->raise();
    }
    m_drop->setGeometry(body);
    m_drop->raise();
    // Centres a column 620 wide, with at least 16 at the side: a body of 900 gives (900 - 620) / 2
    // = 140, one of 640 gives 10 and so 16, and one below 620 gives a negative value and also 16.
    const int inset = std::max(int(std::floor((body.width() - 620) * 0.5)), 16);
    // Reaches from the inset to the right edge; the lower bound keeps the width from going
    // negative in a very narrow body.
    m_placeholder->setGeometry(body.x() + inset, body.y() + 12, std::max(0, body.width() - inset), 24);
    QPalette palette = m_placeholder->palette();
    palette.setColor(QPalette::WindowText, VLColor::vlTextMuted().resolve(this));
    m_placeholder->setPalette(palette);
    m_placeholder->raise();
}

void LongSessionTranscriptPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The header's icons are pixmaps drawn in a resolved colour and do not follow a palette by
    // themselves, so they are drawn again here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshHeader(m_env.inputs());
}

// Watches the line that hosts the lent tools. A resize changes the room, and a layout request
// arrives when a neighbour appears, disappears or wants another size. The event is not consumed,
// so the line still gets it.
bool LongSessionTranscriptPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (m_capsuleHost && watched == m_capsuleHost->parentWidget()
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        refreshHeader(m_env.inputs());
    return QWidget::eventFilter(watched, event);
}

void LongSessionTranscriptPanel::resizeEvent(QResizeEvent* event)
{
    // The layout has already placed the children when a resize event is handled, so the overlays
    // take the stack's new geometry, and the header then chooses its tools for the new width.
    QWidget::resizeEvent(event);
    placeOverlays();
    refreshHeader(m_env.inputs());
}

} // namespace velmora
