/*
 * Fills the Draft pane from the workbench state and the view model. refresh() drives it: it shows
 * or hides the progress band, picks the live page or the editor page, updates the status and error
 * lines and then fills the chosen page. The view model's structuredText decides which page shows,
 * while the editor reads and writes the state's structuredEditDraft. The follow flag is shared
 * through the state too: the scroll monitor writes it and refreshLive reads it. Colours go their
 * own way, set in the constructor and again on palette or style changes.
 */
#include "VelmoraTrovik/workbench/LongSessionStructureDraftPanel.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionStructureProgressView.h"
#include "VelmoraTrovik/workbench/LongSessionStructureTexts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace P = LongSessionWorkbenchPredicates;

// The progress card's band: the panel header's colour at 0.6 with a faint
// primary hairline along its bottom edge.
class ProgressBand final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor fill = VLColor::vlLongSessionPanelHeader().resolve(this);
        fill.setAlphaF(fill.alphaF() * 0.6f);
        painter.fillRect(rect(), fill);
        QColor hairline = VLColor::vlPrimary().resolve(this);
        hairline.setAlphaF(0.08f);
        painter.setPen(QPen(hairline, 0.5));
        // The 0.5 pen is centred on its line, so drawing at height - 0.25 covers the last half
        // unit, from height - 0.5 to height. Drawn at height itself, half of it would fall outside
        // the widget.
        painter.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
    }
};

// Shared by the status, error and hint labels. The plain text format matters because QLabel by
// default guesses whether a text is rich, and a message holding tags would then be rendered as
// markup. The labels start hidden until a refresh finds something to show.
QLabel* plainLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

} // namespace

bool LongSessionStructureDraftPanel::showsStatusLine(
    StructureUIPhase phase, const QString& label, AppLanguage language)
{
    // A label that reads as done shows no line: the stored status, the done
    // badge, or the completed label of a finished run with its provider.
    const QString completed = LongSessionL10n::structureCompleted(language, QString());
    // The completed label is built with an empty provider name and compared as a prefix, so the
    // same label with a provider after it also gives false.
    return phase != StructureUIPhase::running && !label.isEmpty() && label != QStringLiteral("completed")
        && label != LongSessionStructureTexts::doneBadge(language) && !label.startsWith(completed);
}

// environment.inputs must be set, since refresh() calls it unchecked once the editor page shows;
// findMatches and findIndex may be empty. The colours and the first refresh come last because they
// touch the labels, pages and views built above them.
LongSessionStructureDraftPanel::LongSessionStructureDraftPanel(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("long-session-structure-panel"));
    m_appearance = new VLSystemAppearance(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_progressHost = new ProgressBand(this);
    m_progressHost->setObjectName(QStringLiteral("structure-progress"));
    auto* band = new QVBoxLayout(m_progressHost);
    band->setContentsMargins(16, 12, 16, 12);
    m_progress = new LongSessionStructureProgressView(m_env.clock, m_env.language(), m_progressHost);
    band->addWidget(m_progress);
    m_progressHost->hide();
    column->addWidget(m_progressHost);

    m_messages = new QWidget(this);
    auto* messages = new QVBoxLayout(m_messages);
    messages->setContentsMargins(16, 10, 16, 0);
    messages->setSpacing(4);
    m_status = plainLabel(QStringLiteral("long-session-structure-status"), m_messages);
    m_error = plainLabel(QStringLiteral("long-session-structure-error"), m_messages);
    messages->addWidget(m_status);
    messages->addWidget(m_error);
    column->addWidget(m_messages);

    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    m_livePage = new QWidget(m_stack);
    auto* liveColumn = new QVBoxLayout(m_livePage);
    liveColumn->setContentsMargins(0, 0, 0, 0);
    liveColumn->setSpacing(0);
    m_hint = plainLabel(QStringLiteral("long-session-structure-empty-hint"), m_livePage);
    m_hint->setContentsMargins(16, 16, 16, 0);
    m_hint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    liveColumn->addWidget(m_hint);
    m_live = new LongSessionTextScrollView(*m_appearance, m_env.language(), m_livePage);
    m_live->setObjectName(QStringLiteral("long-session-structure-live"));
    m_live->setReadOnly(true);
    liveColumn->addWidget(m_live, 1);
    // When the live view is hidden for an empty draft, this stretch takes the free height and
    // keeps the hint at the top.
    liveColumn->addStretch(0);
    m_follow = new LongSessionFollowLatestMonitor(m_env.clock, m_live->viewport());
    m_follow->update(VLBinding<bool> { [this] { return m_env.state.fields().structureFollowsLatest; },
        [this](const bool& follows) {
            m_env.state.update([follows](Fields& f) { f.structureFollowsLatest = follows; });
        } });
    m_stack->addWidget(m_livePage);
    m_editorPage = new QWidget(m_stack);
    auto* editorColumn = new QVBoxLayout(m_editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_editorPage);
    refreshColours();
    refresh();
}

// Child widgets are deleted by the QWidget destructor, when m_env is already destroyed, so a
// focusChanged sent at that point would run its lambda over dead members.
LongSessionStructureDraftPanel::~LongSessionStructureDraftPanel()
{
    // The editor's last focus change must not reach the state any more.
    if (m_editor)
        m_editor->disconnect(this);
}

void LongSessionStructureDraftPanel::refresh()
{
    // A call that arrives while a refresh is under way is dropped, not queued, so the pass is not
    // entered again with the face or the editor half changed.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const LongSessionViewModel& s = m_env.screen;
    const bool running = s.structurePhase() == StructureUIPhase::running;
    m_progressHost->setVisible(running);
    if (running)
        m_progress->setProgress(s.structureProgressCurrent(), s.structureProgressTotal(), m_env.language());
    // Any character counts as a draft, white space too.
    m_face = !running && !s.structuredText().isEmpty() ? Face::editor : Face::live;
    refreshMessages();
    if (m_face == Face::editor) {
        m_stack->setCurrentWidget(m_editorPage);
        ensureEditor();
        const Fields& f = m_env.state.fields();
        const LongSessionWorkbenchInputs in = m_env.inputs();
        VelmoraFormattedTextOptions options;
        // Match ranges are passed only while the find applies to the draft. The options are built
        // afresh at each refresh, so otherwise the editor gets an empty range list and no index is
        // set here.
        if (P::activeDocumentIsStructured(f, in) && m_env.findMatches) {
            for (const Range& r : m_env.findMatches())
                options.findMatchRanges.append({ r.lower, r.upper });
            if (m_env.findIndex)
                options.currentFindIndex = m_env.findIndex();
        }
        options.findSelectionNonce = f.rawFindSelectionNonce;
        options.displayThemeRevision = f.rawDisplayThemeRevision;
        m_editor->update(options);
    } else {
        m_stack->setCurrentWidget(m_livePage);
        refreshLive(running);
    }
    m_refreshing = false;
}

void LongSessionStructureDraftPanel::refreshMessages()
{
    const LongSessionViewModel& s = m_env.screen;
    const AppLanguage language = m_env.language();
    const QString label = s.structureStatusLabel();
    const bool status = showsStatusLine(s.structurePhase(), label, language);
    m_status->setText(status ? label : QString());
    m_status->setVisible(status);
    const std::optional<QString> error = s.structureError();
    const bool hasError = error && !error->isEmpty();
    m_error->setText(hasError ? *error : QString());
    m_error->setVisible(hasError);
    m_messages->setVisible(status || hasError);
    const QFont font = VLFont::system(12, VLFontWeight::regular, language);
    m_status->setFont(font);
    m_error->setFont(font);
    // The editor's tools pick their labels when its text changes; a language
    // switched meanwhile reaches them here.
    if (m_editor && m_toolsLanguage != language)
        m_editor->refreshTools();
    m_toolsLanguage = language;
    // The draft's text areas are named by what they hold.
    const QString draft = LongSessionStructureTexts::draftSegment(language);
    m_live->setAccessibleName(draft);
    if (m_editor)
        m_editor->textEdit().setAccessibleName(draft);
}

void LongSessionStructureDraftPanel::refreshLive(bool running)
{
    const QString& text = m_env.screen.structuredText();
    const AppLanguage language = m_env.language();
    m_hint->setText(LongSessionStructureTexts::emptyHint(language));
    m_hint->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_hint->setVisible(text.isEmpty() && !running);
    m_live->setVisible(!text.isEmpty());
    // Equal text stops here, after the hint and the visibility are up to date, so a refresh about
    // something else does not reset or scroll the view. m_shownLive holds no value at first, so
    // even an empty draft gets past this check once.
    if (m_shownLive == text)
        return;
    m_shownLive = text;
    // The end is followed while the user stays there: a scroll away stops
    // it until the end is reached again.
    const bool follows = m_env.state.fields().structureFollowsLatest;
    m_live->setText(text, follows, {});
    // An empty text is not counted: with following on, going from "" to "ab" to "abc" adds two
    // scrolls.
    if (follows && !text.isEmpty())
        ++m_liveScrolls;
}

// Keeps the editor while the record's directory is unchanged, so a refresh within one record does
// not rebuild it. Two unset directories count as equal.
void LongSessionStructureDraftPanel::ensureEditor()
{
    const std::optional<QString>& directory = m_env.state.fields().structuredEditDirectory;
    if (m_editor && m_editorDirectory == directory)
        return;
    // Another record gets a fresh editor.
    delete m_editor;
    m_editorDirectory = directory;
    // What an editor left over from another record hands back is that
    // record's, never the new one's draft.
    const auto ownsDraft = [this, made = directory] {
        // `made` is a copy taken when the editor was built, while the other side is read at the
        // time of the call. If an editor made for record A reports text after the state has moved
        // to record B, the two differ and the text is dropped.
        return LongSessionWorkbenchDrafts::isSameRecord(made, m_env.state.fields().structuredEditDirectory);
    };
    VLBinding<QString> text { [this] { return m_env.state.fields().structuredEditDraft; },
        [this, ownsDraft](const QString& value) {
            if (ownsDraft())
                m_env.state.update([&](Fields& f) { f.structuredEditDraft = value; });
        } };
    m_editor = new VelmoraMarkdownEditorView(
        text, m_env.defaults, m_env.language, &m_env.structuredBridge, m_appearance, m_editorPage);
    m_editor->setObjectName(QStringLiteral("long-session-structure-editor"));
    m_editor->textEdit().setAccessibleName(LongSessionStructureTexts::draftSegment(m_env.language()));
    m_editorPage->layout()->addWidget(m_editor);
    connect(
        m_editor, &VelmoraMarkdownEditorView::textChanged, this, [this, ownsDraft](const QString& markdown) {
            if (ownsDraft())
                m_env.state.update([&](Fields& f) { f.structuredEditDraft = markdown; });
        });
    connect(m_editor, &VelmoraMarkdownEditorView::focusChanged, this, [this](bool editing) {
        m_env.state.update([editing](Fields& f) { f.structuredEditorFocused = editing; });
    });
}

// The theme colours are resolved against this panel at the time of the call and stored in the
// labels' palettes as plain colours, so this has to run again after a theme change. The hint
// shares the status line's palette; the error red is fixed.
void LongSessionStructureDraftPanel::refreshColours()
{
    QPalette status = m_status->palette();
    status.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
    m_status->setPalette(status);
    m_hint->setPalette(status);
    QPalette error = m_error->palette();
    error.setColor(QPalette::WindowText, QColor(Qt::red));
    m_error->setPalette(error);
}

void LongSessionStructureDraftPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The new palettes go to the child labels and not to the panel, so refreshColours does not
    // bring another PaletteChange event here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshColours();
}

} // namespace velmora
