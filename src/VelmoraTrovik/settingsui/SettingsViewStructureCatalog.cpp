// The text cleanup page: the local model catalog block, shown once per scope
// that uses a local model, over the one catalog of the view.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructureLocalModelProducts.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

using Availability = OllamaModelAvailability;

// One title row: the name is the lookup key, compared character for character, and the other three
// are finished titles that repeat the tag themselves. They point at literals, so the table can be
// constexpr and nothing in it is owned.
struct DisplayTitle {
    QStringView name;
    const char* en;
    const char* zhCN;
    const char* zhTW;
};

// The order here has no effect on the page: the product rows are sorted by size from the listing,
// and this table is only searched by name. A product without an entry still gets a row, titled
// with its bare tag.
constexpr DisplayTitle kDisplayTitles[] = {
    { u"qwen3:0.6b", "qwen3:0.6b · fastest / smallest", "qwen3:0.6b · 极速最小", "qwen3:0.6b · 極速最小" },
    { u"gemma4:e2b", "gemma4:e2b · edge hard-quant · ~0.8–1.1GB", "gemma4:e2b · 端侧狠量化 · ~0.8–1.1GB",
        "gemma4:e2b · 端側狠量化 · ~0.8–1.1GB" },
    { u"qwen3:1.7b", "qwen3:1.7b · smaller & faster", "qwen3:1.7b · 更小更快", "qwen3:1.7b · 更小更快" },
    { u"qwen3.5:2b", "qwen3.5:2b · new-gen small & fast", "qwen3.5:2b · 新一代小快",
        "qwen3.5:2b · 新一代小快" },
    { u"granite4.1:3b", "granite4.1:3b · IBM Granite · ~2.1GB", "granite4.1:3b · IBM Granite · ~2.1GB",
        "granite4.1:3b · IBM Granite · ~2.1GB" },
    { u"qwen3.5:4b", "qwen3.5:4b · default light", "qwen3.5:4b · 默认轻量", "qwen3.5:4b · 預設輕量" },
    { u"gemma4:e4b", "gemma4:e4b · quality", "gemma4:e4b · 质量", "gemma4:e4b · 品質" },
    { u"gemma4:12b", "gemma4:12b · large", "gemma4:12b · 大模型", "gemma4:12b · 大模型" },
};

// Name of the dynamic property that ties a row's progress widget to the block: the row sets it,
// and the block's change handler updates only widgets that carry it.
const char* const kProgressChrome = "ollamaCatalogProgress";

// What the block shows of the catalog, the pull's fraction left out: a
// change of it alone moves the progress in place instead of rebuilding.
struct CatalogShape {
    OllamaModelListing listing;
    std::optional<QString> pulling;
    std::optional<QString> queued;
    std::optional<QString> pullError;
    std::optional<QString> deleting;
    bool bootstrapping = false;

    // Compares member by member, so a field added to this struct joins the rebuild decision by
    // itself. A value that changes many times during a pull does not belong here, since each
    // change would rebuild the page.
    bool operator==(const CatalogShape&) const = default;

    static CatalogShape of(const OllamaModelCatalog* catalog)
    {
        // Without a catalog the shape is the default one: nothing pulling, queued or deleting, and
        // no error. The builders can then read it without a null check of their own.
        if (!catalog)
            return {};
        return { catalog->listing(), catalog->pullingModel(), catalog->queuedModel(), catalog->pullError(),
            catalog->deletingModel(), catalog->isBootstrapping() };
    }
};

// An empty optional matches no row. Names are compared by the listing's own rule and not by plain
// equality, so the row state follows the same notion of "same model" as the selection does.
bool matchesOptional(const std::optional<QString>& model, const QString& name)
{
    return model && OllamaModelListing::modelNamesMatch(*model, name);
}

// A row: its divider lies over the bottom edge and takes no space.
class CatalogRowSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // One pixel high, at the last line of the widget: a row 40 high paints y = 39. The row's
        // bottom margin of 9 keeps its contents clear of it. The colour is resolved at each paint,
        // so it follows the appearance of the moment.
        painter.fillRect(QRect(0, height() - 1, width(), 1), VLColor::vlBorder().resolve(this));
    }
};

// The gap is a margin inside a wrapper because the block's layout has spacing 0, which keeps the
// rows touching. The wrapper's layout takes the child over; the wrapper itself has no parent until
// the caller adds it to a layout.
QWidget* paddedAbove(QWidget* child, int top)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

// The title also becomes the tooltip and the accessible name. A caller that needs a more telling
// accessible name sets it afterwards, as the row's Download button does.
QWidget* button(const QString& title, const QString& name, AppLanguage lang, bool destructive,
    std::function<void()> action)
{
    QWidget* widget = SettingsBuilders::labelButton(title, lang, destructive, std::move(action));
    widget->setObjectName(name);
    widget->setToolTip(title);
    widget->setAccessibleName(title);
    return widget;
}

SettingsText* note(const QString& text, qreal size, const VLColor& ink, const QString& name, AppLanguage lang)
{
    auto* label = new SettingsText(text, size, VLFontWeight::regular, ink, lang);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// The "Refresh list" button: the platform's bordered button at the small size.
class RefreshButton final : public QToolButton {
public:
    RefreshButton(const QString& title, AppLanguage lang)
    {
        setObjectName(QStringLiteral("settings.ollamaRefresh"));
        setText(title);
        setAccessibleName(title);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setFont(VLFont::system(12, VLFontWeight::regular, lang));
        setIconSize(QSize(12, 12));
    }

protected:
    // The symbol takes the ink of the appearance the button is shown in.
    void showEvent(QShowEvent* event) override
    {
        // The icon is drawn on show and not in the constructor, because both the ink and the pixel
        // ratio depend on where the widget ends up being shown.
        QToolButton::showEvent(event);
        setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("arrow.clockwise"),
            VLColor::vlTextPrimary().resolve(this), 12, devicePixelRatioF())));
    }
};

// The parameters are taken by value so that they live in the coroutine's frame after the caller
// has returned. The catalog is used before the first suspension without a check, so the caller
// must pass one that exists.
QCoro::Task<> refreshThenRepair(
    QPointer<SettingsView> view, QPointer<OllamaModelCatalog> catalog, QString baseURL)
{
    auto refreshing = catalog->refresh(baseURL);
    co_await std::move(refreshing);
    // View and catalog may each be destroyed while the refresh is awaited, so both are tested
    // again before use. The selections are repaired only after the refresh, so that the repair
    // works from its outcome.
    if (!view || !catalog)
        co_return;
    view->reassignOllamaSelectionsIfNeeded(std::nullopt);
}

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QStringList& SettingsView::supportedStructureOllamaModels()
{
    static const QStringList models = [] {
        QStringList kept;
        for (QStringView name : kStructureLocalHTTPModelProductCatalog) {
            // These two tags get no product row. The block passes this same filtered list to
            // otherInstalledModels, so they do not count as products there either.
            if (name != u"deepseek-r1:1.5b" && name != u"deepseek-r1:7b")
                kept << name.toString();
        }
        return kept;
    }();
    return models;
}

QString SettingsView::structureOllamaDisplayTitle(const QString& name, AppLanguage lang)
{
    // The match is exact: "qwen3.5:4b" in English gives "qwen3.5:4b · default light", while a name
    // outside the table falls through and is returned unchanged. Note that localizedLiteral takes
    // the English text last, though the struct holds it first.
    for (const DisplayTitle& title : kDisplayTitles) {
        if (title.name == name)
            return localizedLiteral(lang, title.zhCN, title.zhTW, title.en);
    }
    return name;
}

// Keeps the chosen model visible when the listing cannot tell whether it is installed. With
// "foo:1b" selected, its status unknown and no row matching it, the result is "foo:1b" followed by
// the installed ones. A model known to be missing is not added.
QStringList SettingsView::visibleOtherOllamaModels(const QStringList& otherInstalled,
    const QString& selectedModel, const QStringList& productCatalog,
    OllamaModelAvailability selectedAvailability)
{
    // A selection of blanks alone counts as none, and an added row carries the trimmed name.
    const QString selected = selectedModel.trimmed();
    if (selected.isEmpty() || selectedAvailability != Availability::unknown)
        return otherInstalled;
    // Asked both ways round, so the result does not depend on the name rule being symmetric.
    const auto matches = [&selected](const QString& model) {
        return OllamaModelListing::modelNamesMatch(selected, model)
            || OllamaModelListing::modelNamesMatch(model, selected);
    };
    // A match in either list means the model already has a row; adding it again would show it
    // twice.
    if (std::any_of(productCatalog.cbegin(), productCatalog.cend(), matches)
        || std::any_of(otherInstalled.cbegin(), otherInstalled.cend(), matches))
        return otherInstalled;
    return QStringList { selected } + otherInstalled;
}

QWidget* SettingsView::structureOllamaModelCatalog(
    VLBinding<QString> selection, const QString& scopeName, AppLanguage lang)
{
    ++m_structureCatalogBlocks;
    OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    // One snapshot serves the whole block and is later copied into the change handler, which
    // compares the catalog with what was actually drawn. The listing reference points into it and
    // is used only during this call.
    const CatalogShape shape = CatalogShape::of(catalog);
    const OllamaModelListing& listing = shape.listing;

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("settings.ollamaCatalog.") + scopeName);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The scope is part of the row's object name because the same model can have a row in each
    // scope's block.
    const auto addRow = [&](const QString& name, bool product) {
        QWidget* row = ollamaStructureModelRow(name, selection, product, lang);
        row->setObjectName(QStringLiteral("settings.ollamaRow.") + scopeName + QLatin1Char('.') + name);
        layout->addWidget(row);
    };
    layout->addWidget(
        SettingsModelRowPieces::modelListHeader(SettingsTexts::localModelsHeader(lang), std::nullopt, lang));
    for (const QString& name : listing.sortedBySizeAscending(supportedStructureOllamaModels()))
        addRow(name, true);

    const QString selected = selection.get();
    const QStringList others
        = visibleOtherOllamaModels(listing.otherInstalledModels(supportedStructureOllamaModels()), selected,
            supportedStructureOllamaModels(), listing.availability(selected));
    if (!others.isEmpty()) {
        QWidget* header = SettingsModelRowPieces::modelListHeader(
            SettingsTexts::otherInstalledOllamaModelsHeader(lang), std::nullopt, lang);
        header->setObjectName(QStringLiteral("settings.ollamaOtherHeader"));
        layout->addWidget(paddedAbove(header, 10));
        for (const QString& name : others)
            addRow(name, false);
    }

    // The pull-by-name line. The field's keystrokes do not rebuild the
    // column while it is edited, so its Download button follows them here.
    auto* pullLine = new QWidget;
    auto* pullLayout = new QHBoxLayout(pullLine);
    pullLayout->setContentsMargins(0, 0, 0, 0);
    pullLayout->setSpacing(8);
    QPointer<OllamaModelCatalog> weakCatalog(catalog);
    // The pull line needs a name that is not blank and no pull under way. It reads the member
    // afresh at each call, so the text must be stored before it is asked.
    const auto canPull = [this, weakCatalog] {
        return !m_customOllamaModel.trimmed().isEmpty() && !(weakCatalog && weakCatalog->pullingModel());
    };
    // Created before the field, although it stands after it in the line, because the field's
    // binding needs a pointer to it. The click reads the name as it is then, not as it was at
    // build time.
    QWidget* download
        = button(SettingsTexts::ollamaDownload(lang), QStringLiteral("settings.ollamaPullDownload"), lang,
            false, [this] { startOllamaModelPull(m_customOllamaModel); });
    // Only the starting state: typing updates it through the binding below, and the start or end
    // of a pull changes the shape and so builds a new button.
    download->setEnabled(canPull());
    QPointer<QWidget> weakDownload(download);
    VLBinding<QString> custom { [this] { return m_customOllamaModel; },
        [this, weakDownload, canPull](const QString& text) {
            // Stored first, since canPull reads the stored text; the other way round the button
            // would lag one keystroke behind.
            setCustomOllamaModel(text);
            if (weakDownload)
                weakDownload->setEnabled(canPull());
        } };
    pullLayout->addWidget(
        settingsTextField(QStringLiteral("settings.ollamaPullField.") + scopeName, 280,
            SettingsTexts::ollamaPullFieldPlaceholder(lang), std::move(custom), false, false, {}),
        0, Qt::AlignVCenter);
    pullLayout->addWidget(download, 0, Qt::AlignVCenter);
    auto* refresh = new RefreshButton(SettingsTexts::ollamaRefreshList(lang), lang);
    connect(refresh, &QToolButton::clicked, this, [this] { refreshStructureOllamaCatalog(); });
    pullLayout->addWidget(refresh, 0, Qt::AlignVCenter);
    pullLayout->addStretch(1);
    layout->addWidget(paddedAbove(pullLine, 10));

    if (shape.bootstrapping)
        layout->addWidget(
            paddedAbove(note(SettingsTexts::ollamaPreparingDownload(lang), 13, VLColor::vlTextMuted(),
                            QStringLiteral("settings.ollamaPreparing"), lang),
                4));
    // A list that did not read says why: the rows alone read as if nothing
    // were installed. The address comes from the settings: shown as text.
    if (listing.lastFetchFailed && listing.lastFetchFailure) {
        SettingsText* reason = note(SettingsTexts::ollamaListFailed(lang, *listing.lastFetchFailure), 13,
            VLColor::vlDanger(), QStringLiteral("settings.ollamaListError"), lang);
        reason->setTextFormat(Qt::PlainText);
        layout->addWidget(paddedAbove(reason, 4));
    }
    // The catalog's own error text is not shown: it may be the daemon's words.
    if (shape.pullError && !shape.pullError->isEmpty())
        layout->addWidget(paddedAbove(note(SettingsTexts::ollamaPullFailed(lang), 13, VLColor::vlDanger(),
                                          QStringLiteral("settings.ollamaPullError"), lang),
            4));

    if (catalog) {
        QPointer<QWidget> weakBlock(block);
        // The block is the connection's context, so the subscription ends with it and replaced
        // blocks leave no handlers behind. The shape is captured by copy, as the local one is gone
        // when the signal arrives.
        connect(catalog, &OllamaModelCatalog::changed, block, [this, weakCatalog, weakBlock, shape] {
            if (!weakCatalog || !weakBlock)
                return;
            // A pull going from 0.40 to 0.41 leaves the shapes equal and falls through to the
            // in-place update. A pull that starts, ends or fails with an error differs, and the
            // rebuilt block then captures the new shape.
            if (CatalogShape::of(weakCatalog) != shape) {
                scheduleRebuild();
                return;
            }
            // During bootstrapping no fraction is passed, the same rule the row applies when it
            // creates the widget.
            const std::optional<double> progress
                = weakCatalog->isBootstrapping() ? std::nullopt : weakCatalog->pullProgress();
            for (auto* chrome : weakBlock->findChildren<ModelDownloadProgressChrome*>()) {
                // A widget without the property yields an invalid variant, which reads as false
                // and is skipped.
                if (chrome->property(kProgressChrome).toBool())
                    chrome->setProgress(progress);
            }
        });
    }
    return block;
}

// The states exclude one another in a fixed order: deleting, pulling, queued, not installed,
// installed. The first that holds decides the controls, so a model that is being pulled shows
// progress and Cancel even if the listing already has it.
QWidget* SettingsView::ollamaStructureModelRow(
    const QString& name, const VLBinding<QString>& selection, bool product, AppLanguage lang)
{
    OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    const CatalogShape shape = CatalogShape::of(catalog);
    const OllamaModelListing& listing = shape.listing;
    const QString selected = selection.get();
    const Availability availability = listing.availability(name);
    const std::optional<QString> installed = listing.installedName(name);
    // The stored selection may be spelled like this row's name or like the name the listing
    // reports as installed; either makes the row the selected one.
    const bool isSelected = OllamaModelListing::modelNamesMatch(selected, name)
        || (installed && OllamaModelListing::modelNamesMatch(selected, *installed));
    const bool deleting = matchesOptional(shape.deleting, name);
    const bool pulling = matchesOptional(shape.pulling, name);
    const bool queued = matchesOptional(shape.queued, name);
    // Concerns the whole catalog, not this row: deleting one model disables Download on the others
    // too.
    const bool busy = shape.deleting.has_value() || shape.bootstrapping;
    const QString title = product ? structureOllamaDisplayTitle(name, lang) : name;
    const QString size = listing.sizeLabel(name).value_or(QStringLiteral("—"));

    auto* row = new CatalogRowSurface;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* titleText = new SettingsWrappingText(title, 13,
        deleting || isSelected ? VLFontWeight::medium : VLFontWeight::regular, VLColor::vlTextPrimary(),
        lang);
    titleText->setObjectName(QStringLiteral("settings.ollamaRowTitle"));
    titleLine->addWidget(titleText, 0, Qt::AlignVCenter);
    titleLine->addWidget(SettingsModelRowPieces::modelSizeBadge(size, lang), 0, Qt::AlignVCenter);
    texts->addLayout(titleLine);
    layout->addLayout(texts, 1);

    // A row being deleted offers no action, pill or hint, and returns early. It therefore adds its
    // own stretch to the title line, as the shared one further down is not reached.
    if (deleting) {
        titleLine->addStretch(1);
        auto* status = new SettingsText(
            SettingsTexts::ollamaUninstalling(lang), 11, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
        status->setObjectName(QStringLiteral("settings.ollamaRowUninstalling"));
        texts->addWidget(status);
        layout->addWidget(new VLSpinner(16), 0, Qt::AlignVCenter);
        return row;
    }

    if (isSelected) {
        // Being selected does not mean being usable: only an installed model reads as in use.
        // Missing asks for a download, and anything else says that the status is unconfirmed.
        const QString pill = availability == Availability::installed ? SettingsTexts::ollamaPillInUse(lang)
            : availability == Availability::missing ? SettingsTexts::ollamaPillDownloadNeeded(lang)
                                                    : SettingsTexts::ollamaPillStatusUnconfirmed(lang);
        titleLine->addWidget(
            SettingsModelRowPieces::statusPill(pill, availability == Availability::installed, lang), 0,
            Qt::AlignVCenter);
    }
    titleLine->addStretch(1);
    if (availability == Availability::unknown)
        texts->addWidget(note(SettingsTexts::ollamaStatusUnconfirmedHint(lang), 12, VLColor::vlTextMuted(),
            QStringLiteral("settings.ollamaRowHint"), lang));

    QPointer<OllamaModelCatalog> weakCatalog(catalog);
    if (pulling) {
        auto* chrome = new ModelDownloadProgressChrome(
            shape.bootstrapping || !catalog ? std::nullopt : catalog->pullProgress(), lang);
        chrome->setObjectName(QStringLiteral("settings.ollamaRowProgress"));
        // Without this mark the change handler would pass the widget by, and its progress would
        // stand still until the next rebuild.
        chrome->setProperty(kProgressChrome, true);
        layout->addWidget(chrome, 0, Qt::AlignVCenter);
        layout->addWidget(
            button(SettingsTexts::cancel(lang), QStringLiteral("settings.ollamaRowCancel"), lang, false,
                [weakCatalog] {
                    // The catalog may be gone by the time of the click, hence the weak pointer.
                    if (weakCatalog)
                        weakCatalog->cancelPull();
                }),
            0, Qt::AlignVCenter);
    } else if (queued) {
        auto* text = new SettingsText(
            SettingsTexts::ollamaQueued(lang), 12, VLFontWeight::medium, VLColor::vlTextMuted(), lang);
        text->setObjectName(QStringLiteral("settings.ollamaRowQueued"));
        layout->addWidget(text, 0, Qt::AlignVCenter);
        layout->addWidget(button(SettingsTexts::ollamaRemoveFromQueue(lang),
                              QStringLiteral("settings.ollamaRowUnqueue"), lang, false,
                              [weakCatalog, name] {
                                  if (weakCatalog)
                                      weakCatalog->cancelQueuedPull(name);
                              }),
            0, Qt::AlignVCenter);
    } else if (availability != Availability::installed) {
        // Covers both missing and unknown, so an unconfirmed model offers Download but neither Use
        // nor Uninstall.
        QWidget* download
            = button(SettingsTexts::ollamaDownload(lang), QStringLiteral("settings.ollamaRowDownload"), lang,
                false, [this, name] { startOllamaModelPull(name); });
        // Every such row has the same button text, so the accessible name adds the model's title
        // to tell them apart.
        download->setAccessibleName(SettingsTexts::ollamaDownload(lang) + QLatin1Char(' ') + title);
        // A pull of another model does not disable this button, unlike the one in the pull-by-name
        // line.
        download->setEnabled(!busy);
        layout->addWidget(download, 0, Qt::AlignVCenter);
    } else {
        if (!isSelected)
            layout->addWidget(
                button(SettingsTexts::ollamaUse(lang), QStringLiteral("settings.ollamaRowUse"), lang, false,
                    [this, set = selection.set, name] {
                        set(name);
                        // A new selection is no part of the catalog's shape, so the change handler
                        // would not redraw for it; the pill and the Use buttons move only through
                        // this rebuild. The setter was copied into the lambda because the binding
                        // is a reference that may not outlive the call.
                        scheduleRebuild();
                    }),
                0, Qt::AlignVCenter);
        layout->addWidget(button(SettingsTexts::modelUninstall(lang),
                              QStringLiteral("settings.ollamaRowUninstall"), lang, true,
                              [this, target = installed.value_or(name)] {
                                  // Removal is asked for under the name the listing reports as
                                  // installed, falling back to the row's name when it reports
                                  // none.
                                  requestModelRemoval(ModelRemovalTarget::ollama(target));
                              }),
            0, Qt::AlignVCenter);
    }
    return row;
}

void SettingsView::refreshStructureOllamaCatalog()
{
    OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    // This check meets the coroutine's need for an existing catalog. The task it returns is
    // dropped on purpose: the work goes on by itself, with the server address as it was at the
    // call.
    if (!catalog)
        return;
    (void)refreshThenRepair(this, catalog, m_settings.structureLocalHTTPBaseURL());
}

} // namespace velmora
