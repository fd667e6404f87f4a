// The text cleanup page: the online connection rows of both scopes, the
// long-recording block and the "Connection & advanced" fields.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/format/WholeNumber.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include <QFocusEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// The request path's loopback rule, so that what is stored is what a request
// accepts; a blank text is no address here.
bool isUsableLocalHTTPBaseURL(const QString& text)
{
    return !TextTrimming::trimmedWhitespacesAndNewlines(text).isEmpty()
        && LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(text).has_value();
}

const QString kCloud = QStringLiteral("cloud");
const QString kLocalHTTPBaseURLDefault = QStringLiteral("http://127.0.0.1:11434/v1");

QWidget* stackOf(const QList<QWidget*>& children)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* child : children) {
        if (child)
            layout->addWidget(child);
    }
    return content;
}

QWidget* padded(QWidget* child, int top, int bottom)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

QWidget* row(
    const QString& label, const std::optional<QString>& description, QWidget* control, AppLanguage lang)
{
    return SettingsBuilders::settingRow(
        label, description, VLColor::vlTextPrimary(), true, std::nullopt, control, lang);
}

// A base URL with a user name or password would keep a secret in the clear
// in the defaults file; such a URL is never stored.
bool carriesUserInfo(const QString& text)
{
    if (!QUrl(text).userInfo().isEmpty())
        return true;
    // QUrl gives up on some spellings ("https://a b@host"); the authority
    // as written decides then.
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme >= 0 ? scheme + 3 : text.startsWith(QStringLiteral("//")) ? 2 : -1;
    if (start < 0)
        return false;
    QStringView authority = QStringView(text).mid(start);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    }
    if (authority.contains(u'@'))
        return true;
    // A password typed before its "@" reads as a port that is not a number
    // ("https://name:secr"); a port is digits only, so refusing that keeps
    // the secret out of the file key by key as well.
    const qsizetype bracket = authority.lastIndexOf(u']');
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon < 0 || colon < bracket)
        return false;
    const QStringView port = authority.mid(colon + 1);
    return std::any_of(port.begin(), port.end(), [](QChar c) { return c < u'0' || c > u'9'; });
}

// A time-out as the field shows it: whole seconds. A value no conversion
// of the field can store shows as an empty field.
QString timeoutText(double seconds)
{
    constexpr double kInt64Bound = 9223372036854775808.0; // 2^63
    if (!std::isfinite(seconds) || seconds >= kInt64Bound || seconds < -kInt64Bound)
        return QString();
    return QString::number(static_cast<qint64>(std::trunc(seconds)));
}

double timeoutFromText(const QString& text)
{
    const std::optional<qint64> value = WholeNumber::parse(text);
    return value ? static_cast<double>(std::max<qint64>(*value, 5)) : 90.0;
}

qint64 skipFromText(const QString& text)
{
    return std::max<qint64>(WholeNumber::parse(text).value_or(24), 0);
}

// Commits a key draft when the focus really leaves its field (not for a
// window switch or a context menu); the view may be gone by the next turn.
class KeyDraftCommitOnFocusLoss final : public QObject {
public:
    KeyDraftCommitOnFocusLoss(QObject* parent, SettingsView* view, std::function<void()> commit)
        : QObject(parent), m_view(view), m_commit(std::move(commit))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A view that has begun to go is no view: its fields lose the focus
        // as they are destroyed.
        auto* view = qobject_cast<SettingsView*>(m_view.data());
        if (event->type() == QEvent::FocusOut && view) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                QMetaObject::invokeMethod(view, m_commit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // A plain object, so that it is never taken for a view while it goes.
    QPointer<QObject> m_view;
    std::function<void()> m_commit;
};

} // namespace

// ---- Online connection ----

QWidget* SettingsView::cloudModelPicker(VLBinding<QString> selection, const QString& name)
{
    return settingsTextField(name, 240, SettingsTexts::cloudModelPlaceholder(m_settings.appLanguage()),
        std::move(selection), false, false, {});
}

QWidget* SettingsView::structureCloudFields(AppLanguage lang)
{
    VLBinding<QString> model { [this] { return m_settings.structureCloudModel(); },
        [this](const QString& value) {
            if (value == m_settings.structureCloudModel())
                return;
            m_settings.setStructureCloudModel(value);
            Q_EMIT m_settings.objectWillChange();
        } };
    return row(SettingsTexts::cloudModelName(lang), std::nullopt,
        cloudModelPicker(model, QStringLiteral("settings.structureCloudModel.short")), lang);
}

QWidget* SettingsView::structureCloudConnectionFields(AppLanguage lang)
{
    return cloudConnectionFields(false, lang);
}

QWidget* SettingsView::longSessionStructureCloudConnectionFields(AppLanguage lang)
{
    return cloudConnectionFields(true, lang);
}

VLBinding<QString> SettingsView::cloudBaseURLBinding(bool longScope)
{
    const auto stored = [this, longScope] {
        return longScope ? m_settings.longSessionStructureCloudBaseURL() : m_settings.structureCloudBaseURL();
    };
    return { stored, [this, longScope, stored](const QString& text) {
                if (text == stored() || carriesUserInfo(text))
                    return;
                if (longScope) {
                    m_settings.setLongSessionStructureCloudBaseURL(text);
                    m_settings.syncLongSessionCloudPrivacyAcknowledgementWithCurrentHost();
                } else {
                    m_settings.setStructureCloudBaseURL(text);
                    m_settings.syncCloudPrivacyAcknowledgementWithCurrentHost();
                }
                // The page is not rebuilt while the field is edited; the
                // notice's button follows the host in place.
                const QString confirmName = QStringLiteral("settings.cloudPrivacyConfirm.")
                    + (longScope ? QStringLiteral("long") : QStringLiteral("short"));
                if (auto* confirm = findChild<QPushButton*>(confirmName))
                    confirm->setEnabled(CloudHTTPEndpointPolicy::hostForEcho(text).has_value());
                Q_EMIT m_settings.objectWillChange();
            } };
}

QWidget* SettingsView::cloudConnectionFields(bool longScope, AppLanguage lang)
{
    const QString scope = longScope ? QStringLiteral(".long") : QStringLiteral(".short");
    QWidget* url = settingsTextField(QStringLiteral("settings.structureCloudBaseURL") + scope, 300,
        QStringLiteral("https://api.example.com/v1"), cloudBaseURLBinding(longScope), false, true, {});

    // The draft reaches the keyring on Return and when the field is left,
    // not on every keystroke: each commit is a keyring write.
    VLBinding<QString> draft { [this, longScope] {
                                  return longScope ? m_longStructureAPIKeyDraft : m_structureAPIKeyDraft;
                              },
        [this, longScope](const QString& text) {
            if (longScope)
                setLongStructureAPIKeyDraft(text);
            else
                setStructureAPIKeyDraft(text);
        } };
    QPointer<SettingsView> self(this);
    const std::function<void()> commit = [self, longScope] {
        if (!self)
            return;
        if (longScope)
            (void)self->commitLongStructureAPIKeyDraftIfNeeded();
        else
            (void)self->commitStructureAPIKeyDraftIfNeeded();
    };
    VelmoraIsolatedTextField* key = settingsTextField(QStringLiteral("settings.structureAPIKey") + scope, 300,
        QStringLiteral("sk-…"), std::move(draft), true, false, commit);
    key->installEventFilter(new KeyDraftCommitOnFocusLoss(key, this, commit));

    QList<QWidget*> rows { row(SettingsTexts::cloudServiceURL(lang), std::nullopt, url, lang),
        row(SettingsTexts::cloudAPIKey(lang), std::nullopt, key, lang) };
    const auto warning = [&](const QString& text, const QString& name) {
        auto* line = new SettingsText(text, 11, VLFontWeight::regular, SettingsBuilders::softDanger(), lang);
        line->setObjectName(name + scope);
        line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->setWordWrap(true);
        rows.append(line);
    };
    if (longScope ? m_longStructureAPIKeySaveFailed : m_structureAPIKeySaveFailed) {
        warning(SettingsTexts::apiKeyNotApplied(lang), QStringLiteral("settings.apiKeyNotApplied"));
    } else if (const std::optional<KeyReadNotice> notice = structureAPIKeyReadNotice(longScope, lang)) {
        // An empty field says whether no key is saved or the keyring did
        // not give the one that may be.
        if (notice->noKeySaved) {
            auto* line = new SettingsText(notice->text, 11, VLFontWeight::regular, VLColor::vlTextSecondary(), lang);
            line->setObjectName(QStringLiteral("settings.apiKeyNotSaved") + scope);
            line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->setWordWrap(true);
            rows.append(line);
        } else {
            warning(notice->text, QStringLiteral("settings.apiKeyNotRead"));
        }
    }
    return stackOf(rows);
}

// ---- Long recordings ----

QWidget* SettingsView::longSessionStructureFields(AppLanguage lang, bool omitTitle)
{
    QList<QWidget*> rows;
    if (!omitTitle) {
        auto* caption = new SettingsText(SettingsTexts::scopeLongRecording(lang), 13, VLFontWeight::semibold,
            VLColor::vlTextSecondary(), lang);
        caption->setObjectName(QStringLiteral("settings.longSessionStructureCaption"));
        rows.append(caption);
    }

    QList<SettingsBindings::Option> providers;
    for (StructureProviderKind kind : kSelectableStructureProviderKinds)
        providers.append({ toString(kind),
            kind == StructureProviderKind::cloud ? SettingsTexts::providerCloud(lang)
                                                 : SettingsTexts::providerLocal(lang) });
    const VLBinding<QString> providerBinding = longSessionStructureProviderBinding();
    auto* menu = new SettingsSelectPicker(providers, {}, 200, lang);
    menu->setObjectName(QStringLiteral("settings.longSessionStructureProvider"));
    menu->setAccessibleName(SettingsTexts::structureModelTitle(lang));
    menu->setCurrentValue(providerBinding.get());
    connect(menu, &SettingsSelectPicker::valueChosen, this,
        [set = providerBinding.set](const QString& value) { set(value); });
    rows.append(row(
        SettingsTexts::structureModelTitle(lang), SettingsTexts::structureProviderDesc(lang), menu, lang));

    // Decided on the stored text: "foundationModels", empty or unknown
    // values all get the local catalog.
    if (m_settings.longSessionStructureProviderStorage() != kCloud) {
        VLBinding<QString> selection { [this] { return m_settings.longSessionStructureLocalHTTPModel(); },
            [this](const QString& model) { m_settings.setLongSessionStructureLocalHTTPModel(model); } };
        rows.append(structureOllamaModelCatalog(selection, QStringLiteral("long"), lang));
    } else {
        VLBinding<QString> model { [this] { return m_settings.longSessionStructureCloudModel(); },
            [this](const QString& value) {
                if (value == m_settings.longSessionStructureCloudModel())
                    return;
                m_settings.setLongSessionStructureCloudModel(value);
                Q_EMIT m_settings.objectWillChange();
            } };
        rows.append(row(SettingsTexts::cloudModelName(lang), std::nullopt,
            cloudModelPicker(model, QStringLiteral("settings.structureCloudModel.long")), lang));
        rows.append(longSessionStructureCloudConnectionFields(lang));
    }
    return stackOf(rows);
}

// ---- Connection & advanced ----

QWidget* SettingsView::structureAdvancedFields(AppLanguage lang)
{
    QList<QWidget*> rows;
    m_loopbackHint = nullptr;
    if (m_settings.structureProvider() == StructureProviderKind::localHTTP
        || m_settings.effectiveLongSessionStructureProvider() == StructureProviderKind::localHTTP) {
        VLBinding<QString> url { [this] { return m_settings.structureLocalHTTPBaseURL(); },
            [this](const QString& text) {
                // An address is typed a character at a time ("http://127."
                // is on its way to a loopback address), so the field keeps
                // every keystroke and only a usable loopback address is
                // stored; the field shows the stored one when editing ends.
                m_localURLEdit = text;
                updateLoopbackHintInk();
                if (!isUsableLocalHTTPBaseURL(text) || text == m_settings.structureLocalHTTPBaseURL())
                    return;
                m_settings.setStructureLocalHTTPBaseURL(text);
                Q_EMIT m_settings.objectWillChange();
            } };
        QWidget* field = settingsTextField(QStringLiteral("settings.structureLocalHTTPBaseURL"), 300,
            kLocalHTTPBaseURLDefault, std::move(url), false, false,
            [this] { sanitizeStructureLocalHTTPBaseURLIfNeeded(); });
        rows.append(
            row(SettingsTexts::ollamaServerURL(lang), SettingsTexts::ollamaServerURLDesc(lang), field, lang));
        auto* hint = new SettingsText(
            SettingsTexts::loopbackHint(lang), 11, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
        hint->setObjectName(QStringLiteral("settings.loopbackHint"));
        hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        hint->setWordWrap(true);
        m_loopbackHint = hint;
        updateLoopbackHintInk();
        rows.append(padded(hint, 2, 6));
    }

    // The settings outlive the view; a field can still report a change while
    // the view is being destroyed, so its binding holds the settings alone.
    const auto timeoutField = [this](const QString& name, auto read, auto write) {
        AppSettings& settings = m_settings;
        VLBinding<QString> text { [&settings, read] { return timeoutText((settings.*read)()); },
            [&settings, read, write](const QString& value) {
                const double seconds = timeoutFromText(value);
                if (seconds == (settings.*read)())
                    return;
                (settings.*write)(seconds);
                Q_EMIT settings.objectWillChange();
            } };
        return settingsTextField(name, 90, QStringLiteral("90"), std::move(text), false, false, {});
    };
    rows.append(row(SettingsTexts::localStructureTimeout(lang), std::nullopt,
        timeoutField(QStringLiteral("settings.structureTimeout"), &AppSettings::structureTimeoutSeconds,
            &AppSettings::setStructureTimeoutSeconds),
        lang));
    rows.append(row(SettingsTexts::cloudStructureTimeout(lang), std::nullopt,
        timeoutField(QStringLiteral("settings.structureCloudTimeout"),
            &AppSettings::structureCloudTimeoutSeconds, &AppSettings::setStructureCloudTimeoutSeconds),
        lang));

    VLBinding<QString> skip { [this] { return QString::number(m_settings.structureSkipBelowChars()); },
        [this](const QString& value) {
            const qint64 chars = skipFromText(value);
            if (chars == m_settings.structureSkipBelowChars())
                return;
            m_settings.setStructureSkipBelowChars(chars);
            Q_EMIT m_settings.objectWillChange();
        } };
    rows.append(row(SettingsTexts::skipShortPhrases(lang), SettingsTexts::skipShortPhrasesDesc(lang),
        settingsTextField(QStringLiteral("settings.structureSkipBelowChars"), 90, QStringLiteral("24"), skip,
            false, false, {}),
        lang));
    return stackOf(rows);
}

void SettingsView::updateLoopbackHintInk()
{
    if (!m_loopbackHint)
        return;
    const QString shown = m_localURLEdit.value_or(m_settings.structureLocalHTTPBaseURL());
    m_loopbackHint->setInk(LocalHTTPEndpointPolicy::isClearNonLoopbackBaseURLString(shown)
            ? SettingsBuilders::softDanger()
            : VLColor::vlTextMuted());
}

void SettingsView::sanitizeStructureLocalHTTPBaseURLIfNeeded()
{
    // Return commits the typed text: a usable address is already stored,
    // anything else puts the default back.
    const QString committed = m_localURLEdit.value_or(m_settings.structureLocalHTTPBaseURL());
    m_localURLEdit.reset();
    const QString next = isUsableLocalHTTPBaseURL(committed) ? committed : kLocalHTTPBaseURLDefault;
    if (next != m_settings.structureLocalHTTPBaseURL()) {
        m_settings.setStructureLocalHTTPBaseURL(next);
        Q_EMIT m_settings.objectWillChange();
    }
    updateLoopbackHintInk();
}

} // namespace velmora
