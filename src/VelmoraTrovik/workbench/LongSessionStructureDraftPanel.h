#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace velmora {

class LongSessionFollowLatestMonitor;
class LongSessionStructureProgressView;
class LongSessionTextScrollView;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class UserDefaults;
class VLSystemAppearance;
class VelmoraFormattedTextBridge;
class VelmoraMarkdownEditorView;

// The AI draft of the open record, in place of the transcript editor while
// the Draft pane is chosen. While a clean-up runs: its progress card over a
// read-only view that streams the draft and follows its end until the user
// scrolls away (the end resumes it). With no draft: the same view with a
// hint. With a draft and no run: the Markdown editor over the draft, rebuilt
// for each record. Above either: the run's status line (unless it reads as
// done) and its error line. The model's text is only ever shown as plain
// text or through the editor's own rendering.
//
// It reads the workbench state and the screen at each refresh(); the user's
// typing goes into the state's AI draft. Main thread only; everything in
// the environment outlives it.
class LongSessionStructureDraftPanel final : public QWidget {
    Q_OBJECT

public:
    using Range = LongSessionWorkbenchState::IntRange;

    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        VelmoraFormattedTextBridge& structuredBridge;
        const UserDefaults& defaults;
        Clock& clock;
        LanguageProvider language;
        std::function<LongSessionWorkbenchInputs()> inputs {};
        // The find bar's matches in the draft and the current one; none: no
        // find.
        std::function<QList<Range>()> findMatches {};
        std::function<std::optional<int>()> findIndex {};
    };

    enum class Face { live, editor };

    // Whether the status line shows `label` in `phase`.
    static bool showsStatusLine(StructureUIPhase phase, const QString& label, AppLanguage language);

    explicit LongSessionStructureDraftPanel(Environment environment, QWidget* parent = nullptr);
    ~LongSessionStructureDraftPanel() override;

    void refresh();

    Face face() const { return m_face; }
    QWidget* progressCard() const { return m_progressHost; }
    LongSessionStructureProgressView* progressView() const { return m_progress; }
    QLabel* statusLine() const { return m_status; }
    QLabel* errorLine() const { return m_error; }
    QLabel* emptyHint() const { return m_hint; }
    LongSessionTextScrollView* liveView() const { return m_live; }
    VelmoraMarkdownEditorView* editor() const { return m_editor; }
    // The record the editor was made for.
    const std::optional<QString>& editorDirectory() const { return m_editorDirectory; }
    // How many times the live view was sent to its end.
    int liveScrollCount() const { return m_liveScrolls; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void ensureEditor();
    void refreshMessages();
    void refreshLive(bool running);
    void refreshColours();

    Environment m_env;
    VLSystemAppearance* m_appearance = nullptr;
    Face m_face = Face::live;
    QWidget* m_progressHost = nullptr;
    LongSessionStructureProgressView* m_progress = nullptr;
    QWidget* m_messages = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_livePage = nullptr;
    QLabel* m_hint = nullptr;
    LongSessionTextScrollView* m_live = nullptr;
    LongSessionFollowLatestMonitor* m_follow = nullptr;
    QWidget* m_editorPage = nullptr;
    VelmoraMarkdownEditorView* m_editor = nullptr;
    // The language the editor's tools were last picked in.
    std::optional<AppLanguage> m_toolsLanguage;
    std::optional<QString> m_editorDirectory;
    std::optional<QString> m_shownLive;
    int m_liveScrolls = 0;
    bool m_refreshing = false;
};

} // namespace velmora
