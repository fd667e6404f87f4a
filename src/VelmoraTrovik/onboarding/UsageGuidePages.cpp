/*
 * Builds the product, permissions and finished pages of the guide card, each as a fresh widget
 * tree. The texts, marks and buttons are a snapshot of the overlay's state at the moment of
 * building; a later change of state shows once a page is built again. The product page has fixed
 * content laid out twice, for a wide and a narrow card, while the other two pages draw on the
 * permission state, the settings, the model and the practice result. The pages are returned
 * without a parent, so the caller has to take them over.
 */
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideWidgets.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmora {

using namespace UsageGuideWidgets;

namespace {

// One feature of the product page: a tinted symbol beside a title and a
// detail line, on a rounded well.
class FeatureCard final : public QWidget {
public:
    // The minimum width of 260 is what the choice between two columns and one rests on: two cards
    // and the gap of 12 need 532, and a narrower card calls for the single column. Raising this
    // number makes the grid fall back to one column sooner.
    FeatureCard(const QString& symbolName, const QString& title, const QString& detail, const VLColor& tint,
        AppLanguage language, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("usageGuide.feature"));
        // Title and detail are joined so that assistive software can announce the card as one
        // item, for example "Short dictation, Speak a message or a short thought". The separator
        // is the same ASCII comma in the three languages.
        setAccessibleName(title + QStringLiteral(", ") + detail);
        setMinimumSize(260, 100);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        QLabel* icon = symbol(symbolName, tint, 29, this);
        auto* frame = new QWidget(this);
        // The symbols differ in width, so they are centred in a frame of fixed size. The texts of
        // the cards then start at the same place, 16 + 58 + 16 = 90 from the card's left edge.
        frame->setFixedSize(58, 64);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->addWidget(icon, 0, Qt::AlignCenter);
        row->addWidget(frame);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(8);
        texts->addWidget(text(title, 15, VLFontWeight::medium, VLColor::vlTextPrimary(), language, false, this));
        texts->addWidget(text(detail, 13, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, this));
        row->addLayout(texts, 1);
    }

protected:
    // The colours are resolved against this widget at each paint and not kept, so a repaint picks
    // up the appearance in force at that time.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset of 0.25 is half the pen's width of 0.5. The outline is centred on the path, so
        // without the inset its outer half would fall outside the widget and be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
        painter.fillPath(shape, VLColor::vlNotebookWell().resolve(this));
        painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
        painter.drawPath(shape);
    }
};

struct Feature {
    const char* symbol;
    // The address of a colour getter rather than a colour: it is called when the page is built, so
    // setting up the table runs no colour code and does not depend on the order in which static
    // objects are initialised.
    const VLColor& (*tint)();
    // Simplified Chinese, traditional Chinese, then English, for the title and the detail alike.
    const char* title[3];
    const char* detail[3];
};

// The row order is the reading order on the page. The loop in productPage counts to a literal 4,
// so a row added or removed here needs the same change there.
const Feature kFeatures[] = {
    { "keyboard", &VLColor::vlPrimary, { "短听写", "短聽寫", "Short dictation" },
        { "用说话写消息和短句", "用說話寫訊息和短句", "Speak a message or a short thought" } },
    { "waveform", &VLColor::vlRecordAccent, { "长录音", "長錄音", "Long recording" },
        { "边说边转写，留作记录", "邊說邊轉寫，留作記錄", "See live text and keep a record" } },
    { "doc.badge.arrow.up", &VLColor::vlPrimary, { "导入文件", "匯入檔案", "Import files" },
        { "把已有音视频转成文字", "把已有音視訊轉成文字", "Turn existing audio or video into text" } },
    { "square.and.pencil", &VLColor::vlPrimary, { "手动笔记", "手動筆記", "Written notes" },
        { "直接写，也可以继续录音", "直接寫，也可以繼續錄音", "Write now, add a recording later" } },
};

// The symbols the kit draws for names it has no picture of.
QString kitSymbol(const char* name)
{
    // The names are read as Latin-1, unlike the UTF-8 titles beside them in the table, so a symbol
    // name has to stay plain ASCII.
    const QString wanted = QString::fromLatin1(name);
    if (wanted == QLatin1String("keyboard"))
        return QStringLiteral("text.bubble");
    if (wanted == QLatin1String("doc.badge.arrow.up"))
        return QStringLiteral("arrow.down.to.line");
    if (wanted == QLatin1String("square.and.pencil"))
        return QStringLiteral("pencil");
    // A name without a substitute is passed on unchanged; of the table's four, "waveform" takes
    // this way.
    return wanted;
}

// Constructing the layout with the page installs it as that page's layout and gives the page
// ownership. A widget takes one layout, so this is to be called once for a page.
QVBoxLayout* pageStack(QWidget* page, int spacing)
{
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(spacing);
    return stack;
}

} // namespace

// Builds the feature cards for both arrangements, eight in total, because a widget can sit in one
// layout at a time and so the two grids cannot share cards.
QWidget* UsageGuideOverlay::productPage()
{
    const AppLanguage language = m_dependencies.language;
    // A feature's texts are in the order localizedLiteral takes them.
    const auto word = [language](const char* const(&texts)[3]) {
        // The parameter is a reference to an array of exactly three, so a text set of another
        // length fails to compile instead of being read past its end.
        return localizedLiteral(language, texts[0], texts[1], texts[2]);
    };
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("usageGuide.productPage"));
    QVBoxLayout* stack = pageStack(page, 18);
    // Two by two where two columns of 260 fit, else one above the other.
    auto* grid = new QWidget(page);
    grid->setObjectName(QStringLiteral("usageGuide.productGrid"));
    auto* fitting = new VLFirstFittingLayout(grid);
    // The wider arrangement has to be added first: the layout takes the first one that fits, and a
    // single column offered first would win even where two columns have room.
    for (const int columns : { 2, 1 }) {
        auto* arrangement = new QWidget(grid);
        // Marks the arrangement with its column count, which tells the two apart from outside;
        // their cards are otherwise the same.
        arrangement->setProperty("columns", columns);
        auto* cells = new QGridLayout(arrangement);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(12);
        for (int i = 0; i < 4; ++i) {
            const Feature& feature = kFeatures[i];
            // Division gives the row and the remainder the column. Card 3 lands in row 1, column 1
            // of the two-column grid, and in row 3, column 0 of the single column.
            cells->addWidget(new FeatureCard(kitSymbol(feature.symbol), word(feature.title),
                                 word(feature.detail), feature.tint(), language, arrangement),
                i / columns, i % columns);
        }
        fitting->addArrangement(arrangement);
    }
    stack->addWidget(grid);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    // Top alignment keeps the symbol beside the first line of the note when the text runs over
    // several lines.
    note->addWidget(symbol(QStringLiteral("magnifyingglass"), VLColor::vlTextSecondary(), 14, page), 0, Qt::AlignTop);
    QLabel* noteText
        = text(localizedLiteral(language, "保留原文，需要时整理；记录可以继续编辑、续录。",
                   "保留原文，需要時整理；記錄可以繼續編輯、續錄。",
                   "Keep the original, organize it when needed, and keep adding to your records."),
            13, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, page);
    noteText->setObjectName(QStringLiteral("usageGuide.note"));
    note->addWidget(noteText, 1);
    stack->addLayout(note);
    // The stretch at the end takes up spare height, so the content stays together at the top of a
    // tall card.
    stack->addStretch(1);
    return page;
}

// Reports the state of the setup without holding the user back. Each of the three facts is read
// once into a local that picks the wording and is also passed to the status line, so the words and
// the mark cannot disagree.
QWidget* UsageGuideOverlay::finishedPage()
{
    const AppLanguage language = m_dependencies.language;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("usageGuide.finishedPage"));
    QVBoxLayout* stack = pageStack(page, 20);
    const bool model = selectedModelInstalled();
    stack->addWidget(
        statusLine(localizedLiteral(language, "本地语音模型", "本地語音模型", "Local speech model"),
            model ? localizedLiteral(
                language, "当前模型文件已下载", "目前模型檔案已下載", "Current model files are downloaded")
                  : localizedLiteral(language, "可稍后在设置中准备", "可稍後在設定中準備",
                      "You can prepare it later in Settings"),
            model, language));
    // A permission the settings do not need counts as settled, so this line can say "Enabled"
    // while accessibility, for example, is off and not needed.
    const bool permissions = m_permissions.requiredReady();
    stack->addWidget(statusLine(localizedLiteral(language, "所需权限", "所需權限", "Required permissions"),
        permissions ? localizedLiteral(language, "已开启", "已開啟", "Enabled")
                    : localizedLiteral(language, "还有未开启的权限", "還有未開啟的權限",
                        "Some permissions still need attention"),
        permissions, language));
    // Looks at the recognised text and not at the practice field, so words typed there by hand do
    // not count. Starting another attempt clears the result, and the line goes back to "Not tried
    // yet" until new text arrives.
    const bool practice = !m_trialResult.isEmpty();
    stack->addWidget(statusLine(localizedLiteral(language, "试说一次", "試說一次", "Try speaking"),
        practice ? localizedLiteral(language, "已得到识别文字", "已得到識別文字", "Speech was transcribed")
                 : localizedLiteral(language, "尚未完成，可稍后体验", "尚未完成，可稍後體驗",
                     "Not tried yet. You can try it later"),
        practice, language));
    QLabel* note = text(
        localizedLiteral(language, "开始录音、导入文件和手动笔记都在首页。需要帮助时，可以重新打开使用介绍。",
            "開始錄音、匯入檔案和手動筆記都在首頁。需要幫助時，可以重新打開使用介紹。",
            "Recording, file import and written notes are on Home. You can reopen this guide "
            "whenever you need it."),
        13, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, page);
    note->setObjectName(QStringLiteral("usageGuide.note"));
    stack->addWidget(note);
    stack->addStretch(1);
    return page;
}

// Shows m_permissions as it was last read. Opening a system settings pane from a row does not
// change the row; that takes a new reading and a rebuild, which the button at the bottom asks for.
QWidget* UsageGuideOverlay::permissionsPage()
{
    const AppLanguage language = m_dependencies.language;
    const PermissionOperations& operations = m_dependencies.permissions;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("usageGuide.permissionsPage"));
    QVBoxLayout* stack = pageStack(page, 14);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    // Adds one row, whose right end depends on both flags. The grant is tested first, so a
    // permission that is granted but not needed shows "Enabled" beside the text saying it is not
    // needed. Capturing by reference is fine here because the lambda is called solely within this
    // function.
    const auto addRow = [&](const QString& key, const QString& icon, const QString& title, const QString& detail,
                            bool granted, bool required, const std::function<void()>& open) {
        QWidget* row = hairlineRow(page);
        row->setObjectName(QStringLiteral("usageGuide.permission.") + key);
        // The two facts are also kept as properties, so the row's state can be read without
        // interpreting its translated texts.
        row->setProperty("granted", granted);
        row->setProperty("required", required);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 15, 0, 15);
        line->setSpacing(14);
        auto* iconFrame = new QWidget(row);
        iconFrame->setFixedWidth(34);
        auto* iconLayout = new QVBoxLayout(iconFrame);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(symbol(icon, VLColor::vlPrimary(), 22, row), 0, Qt::AlignCenter);
        line->addWidget(iconFrame);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(text(title, 14, VLFontWeight::medium, VLColor::vlTextPrimary(), language, false, row));
        texts->addWidget(text(required ? detail
                                       : localizedLiteral(language, "当前方式不需要", "目前方式不需要",
                                           "Not needed for your current settings"),
            12, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, row));
        line->addLayout(texts, 1);
        if (granted) {
            line->addWidget(text(localizedLiteral(language, "已开启", "已開啟", "Enabled"), 12,
                VLFontWeight::regular, VLColor::vlSuccess(), language, false, row));
        } else if (required && open) {
            // An empty std::function tests false, so a row passed {} gets no button; Speech
            // Recognition is such a row.
            auto* enable = new VLBorderedButton(localizedLiteral(language, "开启", "開啟", "Enable"),
                language, VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, row);
            // The rows share this object name, so a button has to be looked up within its own row.
            enable->setObjectName(QStringLiteral("usageGuide.enable"));
            // The function is captured by copy. The parameter is a reference, and for a temporary
            // argument it would no longer be valid by the time of the click.
            connect(enable, &QPushButton::clicked, this, [open] { open(); });
            line->addWidget(enable);
        } else if (!required) {
            QLabel* minus = text(QStringLiteral("−"), 14, VLFontWeight::regular, VLColor::vlTextMuted(), language,
                false, row);
            // A bare minus sign tells a screen reader user nothing, so it gets a spoken meaning.
            minus->setAccessibleName(localizedLiteral(language, "无需开启", "無需開啟", "Not required"));
            line->addWidget(minus);
        }
        rows->addWidget(row);
    };
    // Required is a literal true: the permission state has no need flag for the microphone, and
    // requiredReady insists on it too.
    addRow(QStringLiteral("microphone"), QStringLiteral("mic"),
        localizedLiteral(language, "麦克风", "麥克風", "Microphone"),
        localizedLiteral(language, "用来录下你的声音", "用來錄下你的聲音", "Record your voice"),
        m_permissions.microphone, true, operations.openMicrophoneSettings);
    // This row appears only with the apple delivery engine, whereas the other rows stay and say
    // they are not needed. needsOf sets the need flag by the same comparison. Without settings the
    // row is left out.
    if (m_dependencies.settings && m_dependencies.settings->deliveryEngine() == DeliveryEngine::apple)
        addRow(QStringLiteral("speechRecognition"), QStringLiteral("waveform"),
            localizedLiteral(language, "语音识别（Apple 听写）", "語音辨識（Apple 聽寫）",
                "Speech Recognition (Apple Dictation)"),
            localizedLiteral(language, "使用 Apple 听写时流式转写语音", "使用 Apple 聽寫時串流轉寫語音",
                "Transcribe speech with Apple Dictation"),
            m_permissions.speechRecognition, m_permissions.needsSpeechRecognition, {});
    addRow(QStringLiteral("inputMonitoring"), QStringLiteral("text.bubble"),
        localizedLiteral(language, "输入监控", "輸入監控", "Input Monitoring"),
        localizedLiteral(language, "让当前快捷键在其他应用中触发", "讓目前快捷鍵在其他 App 中觸發",
            "Use the current shortcut in other apps"),
        m_permissions.inputMonitoring, m_permissions.needsInputMonitoring,
        operations.openInputMonitoringSettings);
    addRow(QStringLiteral("accessibility"), QStringLiteral("hand.raised"),
        localizedLiteral(language, "辅助功能", "輔助功能", "Accessibility"),
        localizedLiteral(language, "用于自动粘贴或鼠标中键操作", "用於自動貼上或滑鼠中鍵操作",
            "Enable automatic paste or the middle mouse button"),
        m_permissions.accessibility, m_permissions.needsAccessibility, operations.openAccessibilitySettings);
    stack->addLayout(rows);
    auto* footer = new QHBoxLayout;
    // Uses the same test as the finished page, so the hint and the summary there agree about what
    // still needs attention.
    QLabel* hint = text(m_permissions.requiredReady()
            ? localizedLiteral(language, "当前所需权限已开启。", "目前所需權限已開啟。",
                "The permissions needed for your settings are enabled.")
            : localizedLiteral(language,
                "从系统设置回来后会重新检查；开启输入监控后若未更新，重新打开应用即可生效。",
                "從系統設定回來後會重新檢查；開啟輸入監控後若未更新，重新打開應用程式即可生效。",
                "Permissions refresh when you return; if Input Monitoring stays off after enabling, reopen "
                "Velmora."),
        12, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, page);
    hint->setObjectName(QStringLiteral("usageGuide.permissionsHint"));
    footer->addWidget(hint, 1);
    footer->addSpacing(12);
    auto* again = new VLBorderedButton(localizedLiteral(language, "重新检查", "重新檢查", "Check again"),
        language, VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, page);
    again->setObjectName(QStringLiteral("usageGuide.checkAgain"));
    // The reading has to come before the rebuild, because the new page is drawn from
    // m_permissions; the other way round the page would show the old grants.
    connect(again, &QPushButton::clicked, this, [this] {
        refreshPermissions();
        rebuild();
    });
    footer->addWidget(again);
    stack->addLayout(footer);
    // The model step lets the user go on while a download runs, so this page can be reached before
    // the model is there.
    if (downloading()) {
        QLabel* note = text(localizedLiteral(language, "模型仍在下载，可以先完成权限设置。",
                                "模型仍在下載，可以先完成權限設定。",
                                "Your model is still downloading. You can set up permissions now."),
            12, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, page);
        note->setObjectName(QStringLiteral("usageGuide.downloadingNote"));
        stack->addWidget(note);
    }
    stack->addStretch(1);
    return page;
}

} // namespace velmora
