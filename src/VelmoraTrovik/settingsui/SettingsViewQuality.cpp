// The quality page: the current recognition and processing pair, and the
// presets that set both at once.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/llm/ModelQualitySpeedTierSettings.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Width in pixels of the lane that holds the current pair; longer text is elided to fit it.
constexpr int kPairLane = 320;

// One line of text that gives up its middle when the lane is narrower than
// the text; text() keeps the whole of it.
class MiddleElidedText final : public QLabel {
public:
    // The full string goes to QLabel, so text() returns all of it and the shortening exists only
    // in what is painted. The ink is kept by reference and must outlive the widget.
    MiddleElidedText(const QString& text, qreal size, const VLColor& ink, AppLanguage language)
        : QLabel(text), m_ink(ink)
    {
        setFont(VLFont::system(size, VLFontWeight::regular, language));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setProperty("elidesText", true);
    }
    // Rejects temporaries at compile time. Without this overload a temporary colour would bind to
    // the const reference above and m_ink would dangle after the constructor returned.
    MiddleElidedText(const QString& text, qreal size, const VLColor&& ink, AppLanguage language) = delete;

    QSize minimumSizeHint() const override
    {
        // Three ellipses wide, however long the text is. QLabel's own minimum would be the full
        // text width, which would stop the layout from narrowing the label and leave nothing to
        // elide.
        return { fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
            QLabel::minimumSizeHint().height() };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        // Resolved at every paint, so a change of appearance takes effect with the next repaint
        // and needs no new widget.
        painter.setPen(m_ink.resolve(this));
        const QRect area = contentsRect();
        // Paints the text itself in place of QLabel's drawing. If 300 pixels of text meet a 200
        // pixel area, the middle is cut and both ends stay readable; text that fits is drawn
        // whole, against the right edge.
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }

private:
    const VLColor& m_ink;
};

// A preset row: its divider lies over the bottom edge at 35 % opacity.
class QualityTierRowWidget final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = VLColor::vlBorder().resolve(this);
        // Scales the alpha the border colour already has instead of replacing it: 0.6 becomes
        // 0.21, and a fully opaque border becomes 0.35.
        line.setAlphaF(line.alphaF() * 0.35);
        painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    }
};

// What processes the text after recognition: the cloud model behind
// "cloud · ", else the local model name as stored, or the word for none.
QString processingLabel(const AppSettings& settings, AppLanguage language)
{
    if (settings.structureProviderStorage() == QLatin1String("cloud"))
        return QStringLiteral("cloud · ") + settings.structureCloudModel();
    // Trimmed, so a stored name made only of whitespace counts as no model.
    const QString model = settings.structureLocalHTTPModel().trimmed();
    return model.isEmpty() ? SettingsTexts::qualityNoModel(language) : model;
}

} // namespace

// Builds the card from the settings as they stand, so it goes out of date when they change;
// applyQualityTier schedules a rebuild for that reason.
QWidget* SettingsView::qualityCard()
{
    const AppLanguage l = m_settings.appLanguage();
    // Empty when the current settings correspond to no preset. That case is passed on as an empty
    // title, and the tooltip text is worded from it.
    const std::optional<ModelQualitySpeedTier::Profile::ID> matched
        = ModelQualitySpeedTierSettings::matchedTier(m_settings);
    const std::optional<QString> matchedTitle
        = matched ? std::optional(SettingsL10n::qualityTierTitle(l, *matched)) : std::nullopt;
    const QString pair = displayName(m_settings.deliveryEngine(), l) + QStringLiteral(" + ")
        + processingLabel(m_settings, l);

    // Also the context object of the catalogue connection made below. When a rebuild discards the
    // card, its connection goes with it, so rebuilds do not pile up handlers.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* pairText = new MiddleElidedText(pair, 12, VLColor::vlTextSecondary(), l);
    pairText->setObjectName(QStringLiteral("settings.qualityCurrentPair"));
    pairText->setToolTip(
        pair + QStringLiteral(" · ") + SettingsL10n::qualityReportMatchedTier(l, matchedTitle));
    layout->addWidget(SettingsBuilders::settingRow(SettingsTexts::qualityCurrentPair(l), std::nullopt,
        VLColor::vlTextPrimary(), true, kPairLane, pairText, l));

    // Set by applyQualityTier and stored as a message, not as finished text, so it is worded in
    // the language in force when the card is built.
    if (m_qualityTierAppliedNote) {
        auto* note = new SettingsText(
            m_qualityTierAppliedNote->text(l), 12, VLFontWeight::regular, VLColor::vlSuccess(), l);
        note->setObjectName(QStringLiteral("settings.qualityAppliedNote"));
        note->setWordWrap(true);
        note->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(note);
    }

    auto* explanation = new SettingsText(
        SettingsTexts::qualityExplanation(l), 11, VLFontWeight::regular, VLColor::vlTextMuted(), l);
    explanation->setObjectName(QStringLiteral("settings.qualityExplanation"));
    explanation->setWordWrap(true);
    explanation->setContentsMargins(0, 4, 0, 2);
    layout->addWidget(explanation);

    for (const ModelQualitySpeedTier::Profile& profile : ModelQualitySpeedTier::all())
        layout->addWidget(qualityTierRow(profile, l));
    // The presets say whether Ollama lists their text models.
    if (OllamaModelCatalog* catalog = m_services.models.ollamaCatalog)
        connect(catalog, &OllamaModelCatalog::changed, content, [this] { scheduleRebuild(); });

    return SettingsBuilders::cardSection(QString(), std::nullopt, content, l);
}

QWidget* SettingsView::qualityTierRow(const ModelQualitySpeedTier::Profile& profile, AppLanguage lang)
{
    const QString title = SettingsL10n::qualityTierTitle(lang, profile.id);
    auto* row = new QualityTierRowWidget;
    row->setObjectName(QStringLiteral("settings.qualityTier.") + toString(profile.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* titleText = new SettingsText(title, 13,
        profile.id == ModelQualitySpeedTier::Profile::ID::quality ? VLFontWeight::semibold
                                                                  : VLFontWeight::medium,
        VLColor::vlTextPrimary(), lang);
    titleText->setObjectName(QStringLiteral("settings.qualityTierTitle"));
    texts->addWidget(titleText);
    auto* detail = new SettingsText(SettingsL10n::qualityTierDetail(lang, profile.id), 11,
        VLFontWeight::regular, VLColor::vlTextMuted(), lang);
    detail->setObjectName(QStringLiteral("settings.qualityTierDetail"));
    detail->setWordWrap(true);
    texts->addWidget(detail);
    auto* scores
        = new SettingsText(SettingsL10n::qualityScoreLabel(lang, profile.qualityScore, profile.speedScore)
                + QStringLiteral(" · ") + SettingsL10n::qualitySizeLabel(lang, profile.combinedSizeLabel),
            11, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
    scores->setObjectName(QStringLiteral("settings.qualityTierScores"));
    texts->addWidget(scores);
    // Captures by reference, which is fine because it is called only while this row is being
    // built. The text can be selected so that a model name can be copied from the warning.
    const auto addWarning = [&](const QString& text, const QString& name) {
        auto* warning = new SettingsText(text, 11, VLFontWeight::regular, VLColor::vlDanger(), lang);
        warning->setObjectName(name);
        warning->setWordWrap(true);
        warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(warning);
    };
    // The two checks are independent, so a row can show both warnings, one or none. They only
    // inform: the apply button below stays enabled in each case.
    if (const std::optional<QString> recognition = qualityTierRecognitionWarning(profile, lang))
        addWarning(*recognition, QStringLiteral("settings.qualityTierRecognitionUnavailable"));
    if (const std::optional<QString> processing = qualityTierProcessingWarning(profile, lang))
        addWarning(*processing, QStringLiteral("settings.qualityTierProcessingMissing"));
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    // Copied so that the click handler holds a plain value and not the profile reference, which is
    // only a parameter of this call.
    const ModelQualitySpeedTier::Profile::ID id = profile.id;
    QWidget* apply = SettingsBuilders::labelButton(
        SettingsTexts::qualityApply(lang), lang, false, [this, id] { applyQualityTier(id); });
    apply->setObjectName(QStringLiteral("settings.qualityApply.") + toString(profile.id));
    apply->setToolTip(SettingsTexts::qualityApply(lang));
    // The visible label is the same in each row, so the preset's title is added to let a screen
    // reader tell the buttons apart.
    apply->setAccessibleName(SettingsTexts::qualityApply(lang) + QLatin1Char(' ') + title);
    layout->addWidget(apply, 0, Qt::AlignVCenter);
    return row;
}

// Returns a warning when the preset's recognition cannot be confirmed as present. The platform
// recogniser is reported in every case, the other two engines only when the preset names a variant
// or tier that is not found.
std::optional<QString> SettingsView::qualityTierRecognitionWarning(
    const ModelQualitySpeedTier::Profile& profile, AppLanguage lang) const
{
    switch (profile.deliveryEngine) {
    case DeliveryEngine::apple:
        return SettingsTexts::qualitySystemRecognitionUnavailable(lang);
    case DeliveryEngine::qwen3Asr:
        if (!profile.qwenVariant)
            return std::nullopt;
        // A callable that is not set counts as "not installed", so the warning appears when nobody
        // can answer.
        if (m_services.recognition.qwenModelInstalled
            && m_services.recognition.qwenModelInstalled(*profile.qwenVariant))
            return std::nullopt;
        return SettingsTexts::qualityRecognitionModelMissing(lang,
            displayName(DeliveryEngine::qwen3Asr, lang) + QStringLiteral(" · ")
                + displayName(*profile.qwenVariant, lang));
    case DeliveryEngine::whisper:
        if (!profile.whisperTier)
            return std::nullopt;
        // As with the other engine, no manager means the model cannot be confirmed, and the
        // warning is shown.
        if (const WhisperModelManager* whisper = m_services.models.whisperModels;
            whisper && WhisperModelManager::isUsable(whisper->installationState(*profile.whisperTier)))
            return std::nullopt;
        return SettingsTexts::qualityRecognitionModelMissing(lang, displayName(*profile.whisperTier, lang));
    }
    return std::nullopt;
}

std::optional<QString> SettingsView::qualityTierProcessingWarning(
    const ModelQualitySpeedTier::Profile& profile, AppLanguage lang) const
{
    // Applies only to presets that use the local HTTP provider and name a model; for the rest
    // there is nothing to look up.
    if (profile.structureProvider != StructureProviderKind::localHTTP
        || profile.structureLocalModel.isEmpty())
        return std::nullopt;
    // Only what Ollama answered counts; before its first answer nothing is said.
    const OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    if (!catalog)
        return std::nullopt;
    const OllamaModelListing& listing = catalog->listing();
    // A listing that has neither completed nor failed is still unknown and gives no warning. After
    // a failed fetch the warning appears even if an earlier listing held the name, because the
    // next test accepts a name only when the last fetch succeeded.
    if (!listing.hasCompletedFetch && !listing.lastFetchFailed)
        return std::nullopt;
    if (!listing.lastFetchFailed && listing.installedName(profile.structureLocalModel))
        return std::nullopt;
    return SettingsTexts::qualityProcessingModelMissing(lang, profile.structureLocalModel);
}

void SettingsView::applyQualityTier(ModelQualitySpeedTier::Profile::ID id)
{
    const ModelQualitySpeedTier::Profile& profile = ModelQualitySpeedTier::profile(id);
    // Recognition switches only to a model that is there; a preset naming
    // the platform recogniser keeps the current engine (see apply()).
    ModelQualitySpeedTierSettings::apply(id, m_settings, m_services.recognition.qwenModelInstalled, {});
    // The preset's title is nested as a message of its own, so both the sentence and the title
    // inside it follow a later change of language.
    m_qualityTierAppliedNote = LocalizedMessage::of<&SettingsL10n::qualityAppliedToast>(
        LocalizedMessage::of<&SettingsL10n::qualityTierTitle>(id));
    // Runs after the preset is applied, so the base URL is the one now in the settings. If the
    // catalogue then reports a change, the connection made in qualityCard rebuilds the page and
    // the warnings are worked out again.
    if (profile.structureProvider == StructureProviderKind::localHTTP && m_services.models.ollamaCatalog)
        m_services.models.ollamaCatalog->refreshIfNeeded(m_settings.structureLocalHTTPBaseURL());
    scheduleRebuild();
}

} // namespace velmora
