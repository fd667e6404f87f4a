// The text cleanup page: its three cards, the provider and post-dictation
// bindings, the cloud privacy notice and alert, and the API key commits.
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/settingsui/SettingsViewStructureTasks.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/CredentialStore.h"
#include "VelmoraTrovik/settings/LongSessionAutoCleanPolicy.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Builds the page's widget tree anew from the stored settings and sends the user's edits back into
// them. structureCard reads the settings to decide which rows exist, so a change that adds or
// drops rows writes its setting first and then calls scheduleRebuild. Choosing the cloud can take
// a detour: applyProviderChoice leaves the provider as it is and asks for a confirmation, and
// acknowledgeCloudPrivacy stores the choice later. API key drafts live in the view with an edited
// flag and a load state for each scope, and their saves and loads are handed to
// SettingsViewStructureTasks. StructureKeyWork counts key work under a mutex, so that a reset can
// be put behind it and abandon can wait it out.
const QString kCloud = QStringLiteral("cloud");
const QString kLocalHTTP = QStringLiteral("localHTTP");

// A stored string that names no known action reads as pasteRaw, so the menu and the card's row
// choice agree even on an empty or foreign value.
PostDictationAction readPostAction(const QString& raw)
{
    return postDictationActionFromString(raw).value_or(PostDictationAction::pasteRaw);
}

// Folds whatever is stored into one of the two values: exactly "cloud" stays, and anything else,
// an empty string included, becomes "localHTTP".
QString readProvider(const QString& raw)
{
    return raw == kCloud ? kCloud : kLocalHTTP;
}

// Null children are skipped, which lets a builder such as cloudPrivacyConfirmation return nullptr
// for "no row". The result has no parent yet; the caller must put it into a layout or another
// widget, which then owns it.
QWidget* stackOf(const QList<QWidget*>& children, int spacing = 0)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        if (child)
            layout->addWidget(child);
    }
    return content;
}

// `child` with extra room above and below.
QWidget* padded(QWidget* child, int top, int bottom)
{
    // Unlike stackOf, this needs a real child: a null one must be filtered out before the call.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

SettingsSelectPicker* picker(const QList<SettingsBindings::Option>& options, const QSet<QString>& disabled,
    int width, const QString& accessibleName, const QString& name, const VLBinding<QString>& binding,
    QObject* context, AppLanguage lang)
{
    auto* menu = new SettingsSelectPicker(options, disabled, width, lang);
    menu->setObjectName(name);
    menu->setAccessibleName(accessibleName);
    // The value is set before the signal is connected, so filling the menu cannot write back
    // through the binding. The connection copies the binding's set function, so the binding itself
    // may be a temporary of the caller, and it ends when `context` is destroyed.
    menu->setCurrentValue(binding.get());
    QObject::connect(
        menu, &SettingsSelectPicker::valueChosen, context, [set = binding.set](const QString& v) { set(v); });
    return menu;
}

// The platform's own check box, without a text: the toggles of this page.
QCheckBox* toggle(bool on, const QString& accessibleName, const QString& name)
{
    auto* box = new QCheckBox;
    // The state is set before a caller can connect. Callers listen to clicked, which setChecked
    // does not emit, so a change made by code never reaches the settings as if the user had made
    // it.
    box->setChecked(on);
    box->setAccessibleName(accessibleName);
    box->setObjectName(name);
    return box;
}

// The label of a structure mode in the interface language: its name for
// the language's key, else the Simplified Chinese one, else the English
// one, else its identifier.
QString modeLabel(const StructureMode& mode, AppLanguage lang)
{
    for (const QString& key : { toString(lang), QStringLiteral("zhCN"), QStringLiteral("en") }) {
        const auto it = mode.displayName.find(key);
        // An entry that exists but is empty counts as missing, so the menu falls through to the
        // next language instead of showing a blank line.
        if (it != mode.displayName.end() && !it->isEmpty())
            return *it;
    }
    return mode.id;
}

// The inset panel of one scope: well colour, hairline edge, radius 12.
class ScopeCardSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset is half the pen width, so the stroke ends exactly at the widget's edge and is
        // not clipped. For a width of 100 the box runs from 0.25 to 99.75 and the 0.5 wide line
        // covers 0 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        // Colours are resolved at each paint, not kept, so a repaint after an appearance change
        // picks up the new ones.
        painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
        painter.setBrush(VLColor::vlNotebookWell().resolve(this));
        painter.drawRoundedRect(box, 12, 12);
    }
};

// The platform's divider: one line in the border colour.
class Divider final : public QWidget {
public:
    // The height alone is fixed; the width comes from the layout the divider is put in.
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), VLColor::vlBorder().resolve(this));
    }
};

// The disclosure arrow: a chevron pointing right while closed, down while
// open, in the secondary text colour.
class DisclosureArrow final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = VLColor::vlTextSecondary().resolve(this);
        if (underMouse())
            ink = VLColor::vlTextPrimary().resolve(this);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The points are offsets from the centre. At the 18 by 18 size set in DisclosureLine the
        // centre is (9, 9): open, the chevron runs (5, 7), (9, 11), (13, 7); closed, it runs (7,
        // 5), (11, 9), (7, 13).
        const QPointF c = QRectF(rect()).center();
        QPolygonF chevron;
        if (isChecked())
            chevron << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x(), c.y() + 2)
                    << QPointF(c.x() + 4, c.y() - 2);
        else
            chevron << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 2, c.y())
                    << QPointF(c.x() - 2, c.y() + 4);
        painter.drawPolyline(chevron);
    }
};

// The disclosure of a group: the arrow, a gear and the title, all of which
// open and close it.
class DisclosureLine final : public QWidget {
public:
    DisclosureLine(const QString& title, bool open, AppLanguage lang)
    {
        setObjectName(QStringLiteral("settings.structureAdvancedDisclosure"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        m_arrow = new DisclosureArrow;
        m_arrow->setObjectName(QStringLiteral("settings.structureAdvancedArrow"));
        // An auto-raise button repaints when the pointer enters or leaves, and the hover colour in
        // DisclosureArrow's own painting relies on that.
        m_arrow->setAutoRaise(true);
        m_arrow->setCheckable(true);
        // The arrow's checked state is the one record of open or closed inside this widget. It is
        // set here before structureCard connects to toggled, so building the page does not fire
        // the handler that shows or hides the group.
        m_arrow->setChecked(open);
        m_arrow->setAccessibleName(title);
        m_arrow->setFixedSize(18, 18);
        QObject::connect(m_arrow, &QToolButton::toggled, m_arrow, [arrow = m_arrow] { arrow->update(); });
        layout->addWidget(m_arrow, 0, Qt::AlignVCenter);
        m_gear = new QLabel;
        layout->addWidget(m_gear, 0, Qt::AlignVCenter);
        auto* text = new SettingsText(title, 13, VLFontWeight::medium, VLColor::vlTextSecondary(), lang);
        layout->addWidget(text, 0, Qt::AlignVCenter);
        layout->addStretch(1);
    }

    QToolButton* arrow() const { return m_arrow; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The gear is drawn on show, not in the constructor, because until then the widget has no
        // window to give it its colours and pixel ratio. Showing it again draws the gear afresh.
        m_gear->setPixmap(VLSymbols::pixmap(
            QStringLiteral("gearshape"), VLColor::vlTextSecondary().resolve(this), 14, devicePixelRatioF()));
    }
    // A release that a child leaves unhandled, as the gear's label does, arrives here and flips
    // the arrow. The arrow handles its own clicks, so one click on it does not toggle twice.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        m_arrow->toggle();
    }

private:
    QToolButton* m_arrow = nullptr;
    QLabel* m_gear = nullptr;
};

// A field that asks for its stated width; a narrow row may give it less.
class SettingsTextField final : public VelmoraIsolatedTextField {
public:
    SettingsTextField(Configuration configuration, LanguageProvider language, int width)
        : VelmoraIsolatedTextField(std::move(configuration), std::move(language)), m_width(width)
    {
        setMaximumWidth(width);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The stated width is the preferred size and, through setMaximumWidth, also the upper limit;
    // the height stays that of the base field.
    QSize sizeHint() const override { return { m_width, VelmoraIsolatedTextField::sizeHint().height() }; }
    QSize minimumSizeHint() const override
    {
        // A wide field may shrink to 90 and a narrower one keeps its own width: 210 gives 90,
        // while 60 gives 60.
        return { std::min(m_width, 90), VelmoraIsolatedTextField::minimumSizeHint().height() };
    }

private:
    int m_width;
};

// Ends a field's editing: a focus that really leaves it (not a switch to
// another window or a context menu), seen after the field's own handling.
class FieldEditingWatch final : public QObject {
public:
    // The field is the parent, so the watch lives exactly as long as the field it filters.
    FieldEditingWatch(QObject* parent, std::function<void()> ended)
        : QObject(parent), m_ended(std::move(ended))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Queued, so the field finishes its own focus handling first: the callback may ask for
            // a rebuild and looks at which field is being edited by then. If the watch is
            // destroyed in between, Qt drops the queued call with it.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                QMetaObject::invokeMethod(this, m_ended, Qt::QueuedConnection);
        }
        // The event is observed and not consumed; returning true would keep the focus change from
        // the field.
        return false;
    }

private:
    std::function<void()> m_ended;
};

} // namespace

void SettingsView::StructureKeyWork::begin()
{
    // Counts a job as pending before it starts to run, so isBusy also sees work that is still
    // queued. Each begin must be followed by an enter, and by an end if that enter returned true.
    std::lock_guard lock(countMutex);
    ++pending;
}

bool SettingsView::StructureKeyWork::enter()
{
    std::lock_guard lock(countMutex);
    // A job refused here gives back the pending count it took in begin, so its caller must not
    // call end. The check and the increment of `running` share the lock, so a job is either turned
    // away or seen by abandon's wait.
    if (gone.isCancelled()) {
        --pending;
        return false;
    }
    ++running;
    return true;
}

void SettingsView::StructureKeyWork::end()
{
    std::lock_guard lock(countMutex);
    --pending;
    // Notified while the lock is held, so a waiter in abandon cannot return before this call has
    // finished with the condition variable.
    if (--running == 0)
        idle.notify_all();
}

void SettingsView::StructureKeyWork::abandon()
{
    // Cancelling comes before the wait, so late jobs are turned away by enter while the running
    // ones finish. With two jobs begun and one entered, pending is 2 and running 1: the second is
    // refused, leaving pending 1, and the first one's end brings both to 0 and wakes this thread.
    // It blocks its caller, so a job between enter and end must not call it.
    gone.cancel();
    std::unique_lock lock(countMutex);
    idle.wait(lock, [this] { return running == 0; });
}

bool SettingsView::StructureKeyWork::isBusy()
{
    // Pending covers queued as well as running jobs; `running` alone would miss a save that has
    // been asked for but not begun.
    std::lock_guard lock(countMutex);
    return pending > 0;
}

// ---- Text fields ----

VelmoraIsolatedTextField* SettingsView::settingsTextField(const QString& name, int width,
    const QString& placeholder, VLBinding<QString> text, bool isSecure, bool rejectRejectedEditsImmediately,
    std::function<void()> onSubmit)
{
    VelmoraIsolatedTextField::Configuration configuration;
    configuration.placeholder = placeholder;
    configuration.text = std::move(text);
    configuration.isSecure = isSecure;
    configuration.rejectRejectedEditsImmediately = rejectRejectedEditsImmediately;
    configuration.onSubmit = std::move(onSubmit);
    configuration.accessibilityIdentifierText = name;
    // The field's callbacks hold a guarded pointer, not `this`, and check it on each call; once
    // the view is gone the language falls back to English and the end of editing is ignored.
    QPointer<SettingsView> self(this);
    auto* field = new SettingsTextField(
        std::move(configuration), [self] { return self ? self->m_settings.appLanguage() : AppLanguage::en; },
        width);
    field->setObjectName(name);
    field->installEventFilter(new FieldEditingWatch(field, [self] {
        if (self)
            self->textFieldEditingEnded();
    }));
    return field;
}

bool SettingsView::isEditingColumnTextField() const
{
    // Without a built column there is nothing to edit.
    if (!m_column)
        return false;
    const auto fields = m_column->findChildren<VelmoraIsolatedTextField*>();
    return std::any_of(fields.begin(), fields.end(), [](const VelmoraIsolatedTextField* field) {
        // Hidden fields do not count. Text still being composed does, even where the field does
        // not report itself as edited, since a rebuild would throw the composition away.
        return field->isVisible() && (field->isBeingEdited() || field->isComposing());
    });
}

void SettingsView::textFieldEditingEnded()
{
    // The local URL field shows the stored address again, and its hint with it.
    if (m_localURLEdit) {
        m_localURLEdit.reset();
        updateLoopbackHintInk();
    }
    // Moving from one field straight into another leaves the held rebuild waiting, because the
    // second field is already being edited when this queued call runs. The end of the last edit
    // then releases it.
    if (!m_rebuildHeldForEditing || isEditingColumnTextField())
        return;
    m_rebuildHeldForEditing = false;
    scheduleRebuild();
}

// ---- The cards ----

QWidget* SettingsView::structureCard()
{
    // The settings are read while the page is being built, and the result decides which rows are
    // created at all. A later change to one of these values therefore shows up through a new
    // build, not through the existing widgets.
    const AppLanguage lang = m_settings.appLanguage();
    const bool isStructuring
        = readPostAction(m_settings.postDictationActionStorage()) != PostDictationAction::pasteRaw;
    const StructureProviderKind shortProvider = m_settings.structureProviderStorage() == kCloud
        ? StructureProviderKind::cloud
        : StructureProviderKind::localHTTP;
    const bool separate = m_settings.useSeparateLongSessionStructureAI();
    // The old count is kept and the counter zeroed before any row is built, so the comparison at
    // the end sees what this build added. Going from no block to one asks for a catalog refresh; a
    // rebuild that goes from 1 to 1 does not.
    const int catalogBlocksBefore = m_structureCatalogBlocks;
    m_structureCatalogBlocks = 0;

    // Card 1: what follows a short dictation.
    QList<SettingsBindings::Option> actions;
    for (PostDictationAction action : kAllPostDictationActions) {
        const QString label = action == PostDictationAction::pasteRaw
            ? SettingsTexts::postActionPasteRaw(lang)
            : action == PostDictationAction::structureThenPaste
            ? SettingsTexts::postActionStructureThenPaste(lang)
            : SettingsTexts::postActionPasteStructured(lang);
        actions.append({ toString(action), label });
    }
    // The entry stays in the menu but cannot be picked. postActionBinding tests the same condition
    // again, because the answer can change between this build and the user's choice.
    QSet<QString> disabledActions;
    if (!canSelectPasteStructured())
        disabledActions.insert(toString(PostDictationAction::pasteStructured));
    QList<QWidget*> shortRows { SettingsBuilders::settingRow(SettingsTexts::afterSpeaking(lang), std::nullopt,
        VLColor::vlTextPrimary(), isStructuring, std::nullopt,
        picker(actions, disabledActions, 210, SettingsTexts::afterSpeaking(lang),
            QStringLiteral("settings.postDictationAction"), postActionBinding(), this, lang),
        lang) };
    // The style row exists only while some clean-up follows the dictation. The action binding
    // schedules a rebuild after each change, and that is what makes this row come and go.
    if (isStructuring) {
        QList<SettingsBindings::Option> modes;
        for (const StructureMode& mode : StructureModeCatalog::all())
            modes.append({ mode.id, modeLabel(mode, lang) });
        // Writes the identifier and asks for no rebuild: no row on this page appears or vanishes
        // with the style.
        VLBinding<QString> modeBinding { [this] { return m_settings.structureModeId(); },
            [this](const QString& id) { m_settings.setStructureModeId(id); } };
        shortRows.append(SettingsBuilders::settingRow(SettingsTexts::outputStyle(lang), std::nullopt,
            VLColor::vlTextPrimary(), false, std::nullopt,
            picker(modes, {}, 160, SettingsTexts::outputStyle(lang), QStringLiteral("settings.structureMode"),
                modeBinding, this, lang),
            lang));
    }

    // Card 2: long recordings.
    const LongSessionSettings longSession(m_settings.defaults());
    QCheckBox* live = toggle(longSession.liveInsightsEnabled(), SettingsTexts::liveViewpoints(lang),
        QStringLiteral("settings.liveViewpoints"));
    connect(live, &QAbstractButton::clicked, this, [this](bool on) {
        LongSessionSettings settings(m_settings.defaults());
        settings.setLiveInsightsEnabled(on);
        // Without live viewpoints a running session shows the minimal view.
        settings.setDisplayModeStorage(on ? QStringLiteral("standard") : QStringLiteral("minimal"));
        // The writes above go through a temporary LongSessionSettings over the same defaults, so
        // the change is announced here by hand on m_settings.
        Q_EMIT m_settings.objectWillChange();
    });
    QList<SettingsBindings::Option> policies {
        { toString(LongSessionAutoCleanPolicy::localOnly), SettingsTexts::autoCleanLocalOnly(lang) },
        { toString(LongSessionAutoCleanPolicy::always), SettingsTexts::autoCleanAlways(lang) },
        { toString(LongSessionAutoCleanPolicy::off), SettingsTexts::autoCleanOff(lang) },
    };
    // Applied on reading and on writing, so an unknown stored string shows as the localOnly entry
    // and cannot be written back in its old form. The binding captures this helper by value
    // because it is used after this method has returned.
    const auto normalisedPolicy = [](const QString& raw) {
        const auto policy
            = longSessionAutoCleanPolicyFromString(raw).value_or(LongSessionAutoCleanPolicy::localOnly);
        return toString(policy);
    };
    VLBinding<QString> policyBinding {
        [this, normalisedPolicy] {
            return normalisedPolicy(LongSessionSettings(m_settings.defaults()).autoCleanPolicyStorage());
        },
        [this, normalisedPolicy](const QString& value) {
            LongSessionSettings(m_settings.defaults()).setAutoCleanPolicyStorage(normalisedPolicy(value));
            Q_EMIT m_settings.objectWillChange();
        }
    };
    QWidget* longCard = stackOf({
        SettingsBuilders::settingRow(SettingsTexts::liveViewpoints(lang), std::nullopt,
            VLColor::vlTextPrimary(), true, std::nullopt, live, lang),
        SettingsBuilders::settingRow(SettingsTexts::autoCleanTranscript(lang), std::nullopt,
            VLColor::vlTextPrimary(), false, std::nullopt,
            picker(policies, {}, 210, SettingsTexts::autoCleanTranscript(lang),
                QStringLiteral("settings.longSessionAutoClean"), policyBinding, this, lang),
            lang),
    });

    // Card 3: the model that cleans up.
    QCheckBox* separateToggle = toggle(
        separate, SettingsTexts::separateModels(lang), QStringLiteral("settings.separateStructureModels"));
    // The setting is written first, because loadShownStructureAPIKeyDrafts reads it to decide
    // whether the long scope has a key field of its own.
    connect(separateToggle, &QAbstractButton::clicked, this, [this](bool on) {
        m_settings.setUseSeparateLongSessionStructureAI(on);
        // Turning it on seeds the long-session connection from the short
        // one and reloads its key draft from what is then stored.
        if (on) {
            m_longStructureAPIKeyDraftEdited = false;
            // Index 0 is the short scope and 1 the long one. Without the step back to notLoaded
            // the long key would be skipped as already loading or loaded, and the field would keep
            // its former draft.
            m_keyDraftLoad[1] = KeyDraftLoad::notLoaded;
            loadShownStructureAPIKeyDrafts();
        }
        scheduleRebuild();
    });
    QList<QWidget*> modelRows { SettingsBuilders::settingRow(SettingsTexts::separateModels(lang),
        std::nullopt, VLColor::vlTextPrimary(), !separate, std::nullopt, separateToggle, lang) };
    // One shared connection puts its rows straight into the card. Separate ones get an inset panel
    // each, so that two provider menus are not mistaken for each other.
    if (!separate) {
        modelRows.append(
            structureShortProviderAndModels(lang, shortProvider, SettingsTexts::modelSource(lang)));
    } else {
        modelRows.append(
            padded(structureScopeCard(SettingsTexts::scopeShortRecording(lang), QStringLiteral("mic.fill"),
                       structureShortProviderAndModels(
                           lang, shortProvider, SettingsTexts::structureModelTitle(lang)),
                       lang),
                10, 0));
        modelRows.append(padded(structureScopeCard(SettingsTexts::scopeLongRecording(lang),
                                    QStringLiteral("waveform"), longSessionStructureFields(lang, true), lang),
            12, 0));
    }
    // The builder returns nullptr once the stored confirmation covers the current address; stackOf
    // drops that entry, so no check is needed here. The long notice also requires separate
    // connections, as otherwise there is no long provider to confirm.
    if (shortProvider == StructureProviderKind::cloud)
        modelRows.append(cloudPrivacyConfirmation(CloudPrivacyScope::shortRecording, lang));
    if (separate && m_settings.longSessionStructureProviderStorage() == kCloud)
        modelRows.append(cloudPrivacyConfirmation(CloudPrivacyScope::longRecording, lang));
    modelRows.append(padded(new Divider, 10, 10));

    // "Connection & advanced", collapsed whenever the view is created; the
    // arrow shows and hides its fields in place.
    auto* disclosure
        = new DisclosureLine(SettingsTexts::connectionAndAdvanced(lang), m_structureAdvancedExpanded, lang);
    QWidget* advancedGroup = padded(structureAdvancedFields(lang), 8, 0);
    advancedGroup->setObjectName(QStringLiteral("settings.structureAdvanced"));
    advancedGroup->setVisible(m_structureAdvancedExpanded);
    // The connection's context is the view, which outlives this page's widgets. The guarded
    // pointer becomes null when the group is deleted, and the handler then just records the state.
    QPointer<QWidget> weakGroup(advancedGroup);
    connect(disclosure->arrow(), &QToolButton::toggled, this, [this, weakGroup](bool open) {
        // Kept in the view, so a rebuild of the page finds the group as the user left it.
        m_structureAdvancedExpanded = open;
        if (weakGroup)
            weakGroup->setVisible(open);
    });
    modelRows.append(padded(stackOf({ disclosure, advancedGroup }), 0, 4));
    // The error is held as a localisable message and turned into text at each build, so it follows
    // a change of interface language. It stays on the page until a later action clears it, as an
    // accepted choice in postActionBinding does.
    if (m_modelActionError) {
        auto* error = new SettingsText(
            m_modelActionError->text(lang), 12, VLFontWeight::regular, VLColor::vlDanger(), lang);
        error->setObjectName(QStringLiteral("settings.modelActionError"));
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        modelRows.append(padded(error, 6, 0));
    }

    QWidget* page = stackOf({
        SettingsBuilders::cardSection(
            SettingsTexts::structureShortDictationTitle(lang), std::nullopt, stackOf(shortRows), lang),
        SettingsBuilders::cardSection(
            SettingsTexts::structureLongRecordingTitle(lang), std::nullopt, longCard, lang),
        SettingsBuilders::cardSection(
            SettingsTexts::structureModelTitle(lang), std::nullopt, stackOf(modelRows), lang),
    });
    page->setObjectName(QStringLiteral("settings.structureCard"));
    // A catalog block that was not on the page before comes into view now.
    if (m_structureCatalogBlocks > catalogBlocksBefore && m_isShown)
        refreshStructureOllamaCatalog();
    return page;
}

// Builds the same rows for both layouts, the shared one and the short scope's panel; the row label
// is the difference. `provider` must match what structureProviderBinding reads, or the menu would
// name one provider above the fields of the other.
QWidget* SettingsView::structureShortProviderAndModels(
    AppLanguage lang, StructureProviderKind provider, const QString& providerRowLabel)
{
    QList<SettingsBindings::Option> providers;
    for (StructureProviderKind kind : kSelectableStructureProviderKinds)
        providers.append({ toString(kind),
            kind == StructureProviderKind::cloud ? SettingsTexts::providerCloud(lang)
                                                 : SettingsTexts::providerLocal(lang) });
    QList<QWidget*> rows { SettingsBuilders::settingRow(providerRowLabel, std::nullopt,
        VLColor::vlTextPrimary(), true, std::nullopt,
        picker(providers, {}, 200, providerRowLabel, QStringLiteral("settings.structureProvider"),
            structureProviderBinding(), this, lang),
        lang) };
    // Any kind other than cloud gets the local model list; the cloud gets a note, its fields and
    // its connection. A provider change thus needs a rebuild to swap them.
    if (provider != StructureProviderKind::cloud) {
        VLBinding<QString> selection { [this] { return m_settings.structureLocalHTTPModel(); },
            [this](const QString& model) { m_settings.setStructureLocalHTTPModel(model); } };
        rows.append(structureOllamaModelCatalog(selection, QStringLiteral("short"), lang));
    } else {
        auto* note = new SettingsText(
            SettingsTexts::cloudFieldsNote(lang), 12, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
        note->setObjectName(QStringLiteral("settings.cloudFieldsNote"));
        note->setWordWrap(true);
        rows.append(padded(note, 4, 4));
        rows.append(structureCloudFields(lang));
        rows.append(structureCloudConnectionFields(lang));
    }
    return stackOf(rows);
}

QWidget* SettingsView::structureScopeCard(
    const QString& title, const QString& systemImage, QWidget* content, AppLanguage lang)
{
    auto* card = new ScopeCardSurface;
    // The symbol name doubles as the suffix that tells the panels apart, so the short one is
    // settings.structureScope.mic.fill. Changing an icon also changes this object name.
    card->setObjectName(QStringLiteral("settings.structureScope.") + systemImage);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 2);
    headerLayout->setSpacing(8);
    auto* symbol = new QLabel;
    symbol->setFixedSize(22, 22);
    symbol->setAlignment(Qt::AlignCenter);
    // Colour and pixel ratio are taken from the view, as the new card has no window yet. The
    // pixmap is drawn once, so a new appearance reaches it with the next build.
    symbol->setPixmap(
        VLSymbols::pixmap(systemImage, VLColor::vlTextSecondary().resolve(this), 14, devicePixelRatioF()));
    headerLayout->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* heading = new SettingsText(title, 14, VLFontWeight::semibold, VLColor::vlTextPrimary(), lang);
    headerLayout->addWidget(heading, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    layout->addWidget(header);
    layout->addWidget(content);
    return card;
}

// Returns nullptr when nothing is left to confirm. The policy is given the flag, the host it was
// granted for and the current address together, so the flag alone does not decide. The two scopes
// keep separate sets of these values.
QWidget* SettingsView::cloudPrivacyConfirmation(CloudPrivacyScope scope, AppLanguage lang)
{
    const bool isLong = scope == CloudPrivacyScope::longRecording;
    const bool acknowledged
        = isLong ? m_settings.longSessionCloudPrivacyAcknowledged() : m_settings.cloudPrivacyAcknowledged();
    const QString host = isLong ? m_settings.longSessionCloudPrivacyAcknowledgedHost()
                                : m_settings.cloudPrivacyAcknowledgedHost();
    const QString baseURL
        = isLong ? m_settings.longSessionStructureCloudBaseURL() : m_settings.structureCloudBaseURL();
    if (CloudHTTPEndpointPolicy::isPrivacyAcknowledged(acknowledged, host, baseURL))
        return nullptr;

    const QString scopeName = isLong ? QStringLiteral("long") : QStringLiteral("short");
    auto* notice = new SettingsText(SettingsTexts::cloudPrivacyNotice(lang), 12, VLFontWeight::regular,
        SettingsBuilders::softDanger(), lang);
    notice->setObjectName(QStringLiteral("settings.cloudPrivacyNotice.") + scopeName);
    notice->setWordWrap(true);
    // "&" is shown as written, not taken for a mnemonic.
    auto* button = new QPushButton(SettingsTexts::confirmAndEnable(lang).replace(u'&', QStringLiteral("&&")));
    button->setAccessibleName(SettingsTexts::confirmAndEnable(lang));
    button->setObjectName(QStringLiteral("settings.cloudPrivacyConfirm.") + scopeName);
    button->setDefault(true);
    button->setFont(VLFont::system(13, VLFontWeight::regular, lang));
    // With no host to name in the address there is nothing the user could confirm, so the button
    // is shown but disabled.
    button->setEnabled(CloudHTTPEndpointPolicy::hostForEcho(baseURL).has_value());
    // A click only asks. The notice remains until acknowledgeCloudPrivacy has stored the answer
    // and scheduled a rebuild.
    connect(button, &QPushButton::clicked, this, [this, isLong] {
        requestCloudPrivacyConfirm(
            isLong ? CloudPrivacyConfirmTarget::longRecording : CloudPrivacyConfirmTarget::shortRecording);
    });
    auto* line = new QWidget;
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 4);
    lineLayout->addStretch(1);
    lineLayout->addWidget(button);
    QWidget* block = stackOf({ padded(notice, 6, 6), line });
    block->setObjectName(QStringLiteral("settings.cloudPrivacy.") + scopeName);
    return block;
}

// ---- Bindings ----

bool SettingsView::canSelectPasteStructured() const
{
    // For the cloud the stored provider is enough here; whether its host has been confirmed is not
    // part of this test.
    if (m_settings.structureProviderStorage() == kCloud)
        return true;
    // Locally a model must be named and must also appear in the catalog's listing. An unset model,
    // a missing catalog and a model that is not listed all give false.
    const std::optional<QString> model
        = AppSettings::normalizedOptionalModel(m_settings.structureLocalHTTPModel());
    if (!model)
        return false;
    const OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    return catalog && catalog->listing().installedName(*model).has_value();
}

// Getter and setter both capture the view, so the binding must not be used after it. Reading
// normalises the stored string, so the menu is handed an action that exists.
VLBinding<QString> SettingsView::postActionBinding()
{
    return { [this] { return toString(readPostAction(m_settings.postDictationActionStorage())); },
        [this](const QString& value) {
            const PostDictationAction action = readPostAction(value);
            // Checked again at the moment of choice. On refusal the stored action stays untouched
            // and the reason is kept for the next build; without the rebuild the menu would go on
            // showing the refused entry.
            if (action == PostDictationAction::pasteStructured && !canSelectPasteStructured()) {
                m_modelActionError = LocalizedMessage::of<&SettingsTexts::pasteStructuredRefusal>();
                // The menu shows the stored action again.
                scheduleRebuild();
                return;
            }
            // An accepted choice takes down an earlier refusal, so the message does not outlive
            // its cause.
            m_modelActionError.reset();
            m_settings.setPostDictationActionStorage(toString(action));
            Q_EMIT m_settings.objectWillChange();
            scheduleRebuild();
        } };
}

// The short scope's choice is handed to a task whose result is not awaited here, while the long
// scope's binding calls applyProviderChoice directly.
VLBinding<QString> SettingsView::structureProviderBinding()
{
    return { [this] { return readProvider(m_settings.structureProviderStorage()); },
        [this](const QString& value) { (void)SettingsViewStructureTasks::applyShortProvider(this, value); } };
}

VLBinding<QString> SettingsView::longSessionStructureProviderBinding()
{
    return { [this] { return readProvider(m_settings.longSessionStructureProviderStorage()); },
        [this](const QString& value) { applyProviderChoice(true, value); } };
}

void SettingsView::applyProviderChoice(bool longScope, const QString& value)
{
    // The write must come before the load: loadShownStructureAPIKeyDrafts reads the stored
    // provider to see which key field is due.
    const auto store = [&](const QString& provider) {
        if (longScope)
            m_settings.setLongSessionStructureProviderStorage(provider);
        else
            m_settings.setStructureProviderStorage(provider);
        Q_EMIT m_settings.objectWillChange();
        scheduleRebuild();
        // The key field the page shows now.
        loadShownStructureAPIKeyDrafts();
    };
    // Going local needs no confirmation, and any value that is not "cloud" is stored as
    // "localHTTP".
    if (value != kCloud) {
        store(kLocalHTTP);
        return;
    }
    const bool acknowledged = longScope
        ? CloudHTTPEndpointPolicy::isPrivacyAcknowledged(m_settings.longSessionCloudPrivacyAcknowledged(),
            m_settings.longSessionCloudPrivacyAcknowledgedHost(),
            m_settings.longSessionStructureCloudBaseURL())
        : CloudHTTPEndpointPolicy::isPrivacyAcknowledged(m_settings.cloudPrivacyAcknowledged(),
            m_settings.cloudPrivacyAcknowledgedHost(), m_settings.structureCloudBaseURL());
    const QString baseURL
        = longScope ? m_settings.longSessionStructureCloudBaseURL() : m_settings.structureCloudBaseURL();
    // Say "localHTTP" is stored, the user picks the cloud, and the address has a host not yet
    // confirmed: the setting stays "localHTTP", the alert is requested and the rebuild puts the
    // menu back. An address without a usable host skips this branch, since the alert would have no
    // host to name.
    if (!acknowledged && CloudHTTPEndpointPolicy::hostForEcho(baseURL)) {
        // The provider keeps its value until the user confirms the host.
        requestCloudPrivacyConfirm(
            longScope ? CloudPrivacyConfirmTarget::longRecording : CloudPrivacyConfirmTarget::shortRecording);
        scheduleRebuild();
        return;
    }
    // Acknowledged, or nothing to confirm yet: the notice stands until a
    // host is confirmed, and no text is sent before.
    store(kCloud);
}

void SettingsView::requestCloudPrivacyConfirm(CloudPrivacyConfirmTarget target)
{
    // There is a single slot, so a newer request replaces one still waiting.
    m_pendingCloudPrivacyConfirm = target;
    presentPendingCloudPrivacyConfirm();
}

void SettingsView::presentPendingCloudPrivacyConfirm()
{
    // One alert at a time: a request made while one is up stays in the slot and is not shown on
    // top of it.
    if (m_cloudPrivacyAlertShown || !m_pendingCloudPrivacyConfirm)
        return;
    (void)SettingsViewStructureTasks::askCloudPrivacy(this);
}

void SettingsView::acknowledgeCloudPrivacy(CloudPrivacyConfirmTarget target)
{
    const bool isLong = target == CloudPrivacyConfirmTarget::longRecording;
    // The confirmation applies to the address stored at this moment. If it is refused the method
    // ends here, before the provider is touched, so the cloud is not switched on without a
    // recorded confirmation.
    const bool acknowledged = isLong ? m_settings.acknowledgeLongSessionCloudPrivacyForCurrentBaseURL()
                                     : m_settings.acknowledgeCloudPrivacyForCurrentBaseURL();
    if (!acknowledged)
        return;
    if (isLong)
        m_settings.setLongSessionStructureProviderStorage(kCloud);
    else
        m_settings.setStructureProviderStorage(kCloud);
    // The log line names the scope but not the host or address.
    TROVLOG_INFO(Trovlog::general, "Settings: cloud privacy acknowledged for %{public}s",
        isLong ? "long recordings" : "short dictation");
    // By now the provider is stored as cloud, so the rebuild shows the cloud fields and the load
    // below finds this scope's key due.
    Q_EMIT m_settings.objectWillChange();
    scheduleRebuild();
    loadShownStructureAPIKeyDrafts();
}

void SettingsView::setStructureAdvancedExpanded(bool expanded)
{
    if (m_structureAdvancedExpanded == expanded)
        return;
    // Checking the arrow emits toggled, whose handler in structureCard shows or hides the group
    // and sets the flag. The assignment below covers the case where the page is not built and
    // there is no arrow to find.
    if (auto* arrow = findChild<QToolButton*>(QStringLiteral("settings.structureAdvancedArrow")))
        arrow->setChecked(expanded);
    m_structureAdvancedExpanded = expanded;
}

// ---- API keys ----

void SettingsView::setStructureAPIKeyDraft(const QString& draft)
{
    // Setting the text the draft already has is not an edit. A field that merely reports its
    // content again therefore does not mark the key for saving.
    if (draft == m_structureAPIKeyDraft)
        return;
    m_structureAPIKeyDraft = draft;
    m_structureAPIKeyDraftEdited = true;
}

void SettingsView::setLongStructureAPIKeyDraft(const QString& draft)
{
    if (draft == m_longStructureAPIKeyDraft)
        return;
    m_longStructureAPIKeyDraft = draft;
    m_longStructureAPIKeyDraftEdited = true;
}

// Hands the task to the caller, who can await the save. In the calls to commit, false means the
// short scope and true the long one.
QCoro::Task<> SettingsView::commitStructureAPIKeyDraftIfNeeded()
{
    return SettingsViewStructureTasks::commit(this, false);
}

QCoro::Task<> SettingsView::commitLongStructureAPIKeyDraftIfNeeded()
{
    return SettingsViewStructureTasks::commit(this, true);
}

void SettingsView::commitStructureAPIKeyDraftsInBackground()
{
    // Only drafts the user changed are sent; the tasks are started and not awaited.
    if (m_structureAPIKeyDraftEdited)
        (void)SettingsViewStructureTasks::commit(this, false);
    if (m_longStructureAPIKeyDraftEdited)
        (void)SettingsViewStructureTasks::commit(this, true);
}

void SettingsView::performReset(bool clearAPIKey)
{
    // The drafts are the reset's to replace: none goes out with a later save.
    m_structureAPIKeyDraftEdited = false;
    m_longStructureAPIKeyDraftEdited = false;
    // A key save still pending could land after the reset and bring the old key back, so the reset
    // is then put behind that work. With none pending it is applied at once.
    if (m_structureKeyWork->isBusy()) {
        (void)SettingsViewStructureTasks::resetAfterKeyWork(this, clearAPIKey);
        return;
    }
    applyReset(clearAPIKey);
}

void SettingsView::loadStructureAPIKeyDrafts(bool shortKey, bool longKey)
{
    // With no key asked for, no task is started.
    if (!shortKey && !longKey)
        return;
    (void)SettingsViewStructureTasks::loadDrafts(
        this, shortKey, longKey, longKey && m_settings.useSeparateLongSessionStructureAI());
}

void SettingsView::loadShownStructureAPIKeyDrafts()
{
    // Keys are read just while their fields can be seen: the view is shown, this section is
    // selected and it is not the capture preview. Other calls return without touching the
    // credential store.
    if (!m_isShown || m_isAppStoreCapturePreview || m_selectedSection != SettingsSection::structure)
        return;
    // A key is due when its scope uses the cloud and has not been asked for yet, so repeated calls
    // do not read it again. With the short key loaded and a separate long cloud connection at
    // notLoaded, the call below becomes (false, true).
    const auto due = [this](bool longScope) {
        const bool cloud = longScope ? m_settings.useSeparateLongSessionStructureAI()
                && readProvider(m_settings.longSessionStructureProviderStorage()) == kCloud
                                     : readProvider(m_settings.structureProviderStorage()) == kCloud;
        return cloud && m_keyDraftLoad[longScope ? 1 : 0] == KeyDraftLoad::notLoaded;
    };
    loadStructureAPIKeyDrafts(due(false), due(true));
}

// Explains an empty key field, or returns nothing when there is nothing to explain. The answer
// depends on the load state first and on the read failure second.
std::optional<SettingsView::KeyReadNotice> SettingsView::structureAPIKeyReadNotice(bool longScope, AppLanguage lang) const
{
    const int scope = longScope ? 1 : 0;
    const bool edited = longScope ? m_longStructureAPIKeyDraftEdited : m_structureAPIKeyDraftEdited;
    const QString& draft = longScope ? m_longStructureAPIKeyDraft : m_structureAPIKeyDraft;
    // Once the field has text, or the user has edited it, even to empty, its content speaks for
    // itself.
    if (edited || !draft.isEmpty())
        return std::nullopt;
    switch (m_keyDraftLoad[scope]) {
    case KeyDraftLoad::notLoaded:
        return std::nullopt;
    case KeyDraftLoad::loading:
        // A keyring that answers does so at once; one that waits for an
        // unlock nobody gives is said before its answer comes.
        if (m_keyDraftLoadSlow[scope])
            return KeyReadNotice { SettingsL10n::apiKeyKeyringNotAnswered(lang) };
        return std::nullopt;
    case KeyDraftLoad::loaded:
        break;
    }
    // The load has finished with an empty draft. No recorded failure means that there is no saved
    // key, and this is the one notice that sets the second field to true.
    const std::optional<Error> unread = m_settings.cloudAPIKeyReadFailure(longScope);
    if (!unread)
        return KeyReadNotice { SettingsL10n::apiKeyNotSaved(lang), true };
    // A credential store that is unavailable gets the same wording as a slow one; other failures
    // are reported with their own message. `failure` points into `unread`, which must stay alive
    // until the comparison is done.
    if (const auto* failure = unread->as<CredentialStoreError>();
        failure && *failure == CredentialStoreError::unavailable)
        return KeyReadNotice { SettingsL10n::apiKeyKeyringNotAnswered(lang) };
    return KeyReadNotice { SettingsL10n::apiKeyNotReadFromKeyring(lang, unread->message(lang)) };
}

} // namespace velmora
