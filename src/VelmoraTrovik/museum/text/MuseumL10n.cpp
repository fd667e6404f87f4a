/*
 * Turns a text key, a language and optional arguments into the string to display, and builds a few
 * small strings whose form depends on the language. The fixed texts stand in one compile-time
 * table that is indexed directly by the key's numeric value, so the order of the rows is part of
 * the program's logic. A lookup picks the row, lets the language choose one of its three texts and
 * fills the `%@` placeholders if arguments were given. Separators, labels, lengths, date patterns
 * and percentages bypass the table and are made in their own functions. Nothing here changes
 * shared state, so the calls need no particular order.
 */
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/format/StringTemplate.h"

#include <cmath>

namespace velmora {

namespace {

// One row of the table: the same text in Simplified Chinese, Traditional Chinese and English. The
// rows are filled by position, so two texts exchanged within a row still compile and appear under
// the wrong language. The pointers refer to string literals, which live as long as the program,
// and this lets the table be constexpr with no QString built at startup. The Traditional text is a
// wording of its own, not a character-by-character conversion: "文件" is a file in the Simplified
// column, but stands for documents in the Traditional one, where a file is "檔案".
struct MuseumText {
    const char* zhCN;
    const char* zhTW;
    const char* en;
};

// One row per key, in the key's declaration order.
constexpr MuseumText kMuseumTexts[] = {
    { "想法网络", "想法網絡", "Idea Network" }, // title
    { "用网络浏览关键词与文件", "用網絡瀏覽關鍵詞與檔案",
        "Explore keywords and files in the network" }, // navigationHelp
    { "全部记录", "全部記錄", "All records" }, // allRecords
    { "未选择记录夹", "未選擇記錄夾", "No folders selected" }, // noFolders
    { "默认记录夹", "預設記錄夾", "Default folder" }, // defaultFolder
    { "重试", "重試", "Retry" }, // retry
    { "保存想法，让它们在这里连接", "儲存想法，讓它們在這裡連結",
        "Save ideas to connect them here" }, // emptyLibrary
    { "这个范围内还没有连接", "這個範圍內還沒有連結", "No connections in this scope yet" }, // emptyScope
    { "维护关键词", "管理關鍵詞", "Manage keywords" }, // manageKeywords
    { "正在连接你的记录…", "正在連結你的記錄…", "Connecting your records…" }, // connecting
    { "返回记录", "返回記錄", "Back to records" }, // backToRecords
    { "搜索", "搜尋", "Search" }, // search
    { "筛选网络", "篩選網絡", "Filter network" }, // filterNetwork
    { "关键词词库", "關鍵詞詞庫", "Keyword library" }, // vocabulary
    { "记录夹与时间范围 · Ctrl+Shift+F", "記錄夾與時間範圍 · Ctrl+Shift+F",
        "Folders and date range · Ctrl+Shift+F" }, // filterHelp
    { "关键词词库 · Ctrl+Shift+K", "關鍵詞詞庫 · Ctrl+Shift+K",
        "Keyword library · Ctrl+Shift+K" }, // vocabularyHelp
    { "展开连接", "展開連結", "Expand connections" }, // expandConnections
    { "作为路径起点", "設為路徑起點", "Start path here" }, // pathStart
    { "连接到这里", "連結到這裡", "Connect here" }, // connectHere
    { "清除路径起点", "清除路徑起點", "Clear path start" }, // clearPathStart
    { "上一个视角", "上一個視角", "Previous view" }, // previousView
    { "全局网络", "全局網絡", "Whole network" }, // wholeNetwork
    { "缩小", "縮小", "Zoom out" }, // zoomOut
    { "缩放比例", "縮放比例", "Zoom level" }, // zoomLevel
    { "放大", "放大", "Zoom in" }, // zoomIn
    { "适合窗口", "符合視窗", "Fit to window" }, // fitWindow
    { "重新布局", "重新佈局", "Rearrange" }, // relayout
    { "解除所有固定", "解除所有固定", "Unpin all nodes" }, // unpinAll
    { "刷新记录", "重新整理記錄", "Refresh records" }, // refreshRecords
    { "网络操作", "網絡操作", "Network actions" }, // networkActions
    { "在词库中查找或添加", "在詞庫中尋找或新增", "Find or add a keyword" }, // findOrAddKeyword
    { "关键词", "關鍵詞", "Keywords" }, // keywords
    { "添加关键词", "新增關鍵詞", "Add keyword" }, // addKeyword
    { "收起词库", "收起詞庫", "Close keyword library" }, // closeVocabulary
    { "词库", "詞庫", "Keyword library" }, // vocabularyTabs
    { "已启用", "已啟用", "Enabled" }, // enabled
    { "候选", "候選", "Candidates" }, // candidates
    { "已停用", "已停用", "Disabled" }, // disabled
    { "新发现的词，加入后连接记录", "新發現的詞，加入後連結記錄",
        "Add newly discovered words to connect records" }, // candidateHint
    { "停用词不匹配记录；编辑保存后重新启用", "停用詞不比對記錄；編輯儲存後重新啟用",
        "Disabled words do not match records. Edit and save to enable them again." }, // disabledHint
    { "出现次数 / 涉及记录数", "出現次數 / 涉及記錄數", "Occurrences / records" }, // occurrenceLegend
    { "正在查找当前范围内的候选词…", "正在尋找目前範圍內的候選詞…",
        "Finding candidate words in this scope…" }, // findingCandidates
    { "发现新词", "發現新詞", "Discover new words" }, // discoverWords
    { "提取动词", "提取動詞", "Include verbs" }, // includeVerbs
    { "撤销上次词库修改", "復原上次詞庫修改", "Undo last keyword change" }, // undoVocabulary
    { "关闭原文", "關閉原文", "Close source" }, // closeSource
    { "不进入网络", "不進入網絡", "Exclude from network" }, // excludeFromNetwork
    { "原文中的关键词", "原文中的關鍵詞", "Keywords in source" }, // sourceKeywords
    { "查看原文", "查看原文", "View source" }, // viewSource
    { "恢复标注", "恢復標註", "Restore annotation" }, // restoreAnnotation
    { "取消标注", "取消標註", "Remove annotation" }, // removeAnnotation
    { "收起全文", "收起全文", "Collapse full text" }, // collapseSource
    { "完整原文", "完整原文", "Full source text" }, // fullSource
    { "打开记录", "開啟記錄", "Open record" }, // openRecord
    { "打开文件", "開啟檔案", "Open file" }, // openFile
    { "记录夹 · 可多选", "記錄夾 · 可複選", "Folders · Select multiple" }, // folderSelection
    { "完成", "完成", "Done" }, // done
    { "时间范围", "時間範圍", "Date range" }, // dateRange
    { "全部时间", "全部時間", "All time" }, // allTime
    { "最近 7 天", "最近 7 天", "Last 7 days" }, // last7Days
    { "最近 30 天", "最近 30 天", "Last 30 days" }, // last30Days
    { "最近 90 天", "最近 90 天", "Last 90 days" }, // last90Days
    { "文档", "文件", "Documents" }, // documents
    { "短录音", "短錄音", "Short recordings" }, // shortRecordings
    { "显示全部记录", "顯示全部記錄", "Showing all records" }, // showingAllRecords
    { "临时指令默认不进入网络。你可以为每条录音保留自己的选择。",
        "臨時指令預設不進入網絡。你可以為每條錄音保留自己的選擇。",
        "Temporary instructions are excluded by default. You can keep your own choice for each "
        "recording." }, // shortReviewHint
    { "搜索短录音", "搜尋短錄音", "Search short recordings" }, // searchShortRecordings
    { "已手动纳入", "已手動納入", "Included manually" }, // manuallyIncluded
    { "已手动排除", "已手動排除", "Excluded manually" }, // manuallyExcluded
    { "加入网络", "加入網絡", "Add to network" }, // includeInNetwork
    { "恢复自动判断", "恢復自動判斷", "Restore automatic choice" }, // restoreAutomatic
    { "搜索关键词", "搜尋關鍵詞", "Search keywords" }, // searchPlaceholder
    { "清除搜索", "清除搜尋", "Clear search" }, // clearSearch
    { "编辑名称与别名", "編輯名稱與別名", "Edit name and aliases" }, // editNameAliases
    { "恢复此词已取消的标注", "恢復此詞已取消的標註", "Restore removed annotations" }, // restoreKeywordAnnotations
    { "停用", "停用", "Disable" }, // disable
    { "删除关键词", "刪除關鍵詞", "Delete Keyword" }, // deleteKeyword
    { "已删除“%@”", "已刪除「%@」", "Deleted “%@”" }, // keywordDeleted
    { "撤销", "復原", "Undo" }, // undoDelete
    { "合并到…", "合併至…", "Merge into…" }, // mergeInto
    { "搜索目标关键词", "搜尋目標關鍵詞", "Find target keyword" }, // searchMergeTarget
    { "取消", "取消", "Cancel" }, // cancel
    { "编辑关键词", "編輯關鍵詞", "Edit keyword" }, // editKeyword
    { "关键词，例如 AI 编程", "關鍵詞，例如 AI 程式設計", "Keyword, e.g. AI coding" }, // keywordPlaceholder
    { "别名，用逗号分隔", "別名，以逗號分隔", "Aliases, separated by commas" }, // aliasesPlaceholder
    { "保存后启用此词；重名词和别名自动并入当前关键词，停用词不会阻止保存。",
        "儲存後啟用此詞；同名詞和別名自動併入目前關鍵詞，停用詞不會阻止儲存。",
        "Saving enables this keyword and merges duplicate names and aliases into it. Disabled words do "
        "not prevent saving." }, // keywordSaveHint
    { "保存", "儲存", "Save" }, // save
    { "收起关联阅读", "收起關聯閱讀", "Close related reading" }, // closeReading
    { "当前范围内没有关联内容", "目前範圍內沒有關聯內容",
        "No related content in this scope" }, // noRelatedContent
    { "关联阅读", "關聯閱讀", "Related reading" }, // relatedReading
    { "展开", "展開", "Expand" }, // expand
    { "查看同一份记录中另一处相关内容", "查看同一份記錄中另一處相關內容",
        "View another related passage in this record" }, // nextPassageHelp
    { "打开原记录", "開啟原記錄", "Open original record" }, // openOriginalRecord
    { "取消这个关键词的标注", "取消這個關鍵詞的標註",
        "Remove this keyword’s annotation" }, // removeKeywordAnnotation
    { "记录操作", "記錄操作", "Record actions" }, // recordActions
    { "定位网络节点", "定位網絡節點", "Locate network node" }, // locateNode
    { "解除固定", "解除固定", "Unpin position" }, // unpin
    { "固定位置", "固定位置", "Pin position" }, // pin
    { "关键词 ", "關鍵詞 ", "Keyword " }, // keywordNode
    { "文件 ", "檔案 ", "File " }, // fileNode
    { "想法网络，可用 Tab 选择节点、回车查看、Shift 回车展开、方向键平移，加减号缩放",
        "想法網絡，可用 Tab 選擇節點、Return 查看、Shift Return 展開、方向鍵平移，加減號縮放",
        "Idea Network. Use Tab to select a node, Return to view, Shift Return to expand, arrow keys to "
        "pan, and plus or minus to zoom." }, // canvasHelp
    { "全部内容", "全部內容", "All content" }, // allContent
    { "未选择内容", "未選擇內容", "No content selected" }, // noContentSelected
    { "简短确认或操作口令", "簡短確認或操作口令", "Brief confirmation or command" }, // shortConfirmation
    { "包含判断、理由、假设或具体方案", "包含判斷、理由、假設或具體方案",
        "Contains a judgment, reason, hypothesis, or specific plan" }, // thoughtReason
    { "仅含临时操作指令", "僅含臨時操作指令", "Contains only a temporary instruction" }, // instructionReason
    { "包含可独立回看的表达", "包含可獨立回看的表達",
        "Contains a statement worth revisiting" }, // statementReason
    { "内容不明确，先保留", "內容不明確，先保留", "Unclear content; kept for now" }, // uncertainReason
    { "暂时无法读取记录或关键词，请重试。", "暫時無法讀取記錄或關鍵詞，請重試。",
        "Could not read records or keywords. Please try again." }, // readError
    { "候选词暂时未能读取，请重试。", "候選詞暫時未能讀取，請重試。",
        "Could not read candidate words. Please try again." }, // candidateError
    { "关键词尚未读取完成，请稍后重试。", "關鍵詞尚未讀取完成，請稍後重試。",
        "Keywords are still loading. Please try again shortly." }, // notLoadedError
    { "关键词修改未保存，请重试。", "關鍵詞修改未儲存，請重試。",
        "Keyword changes were not saved. Please try again." }, // keywordSaveError
    { "撤销未保存，请重试。", "復原未儲存，請重試。",
        "The undo was not saved. Please try again." }, // undoError
    { "关联内容暂时未能读取，请重试。", "關聯內容暫時未能讀取，請重試。",
        "Could not read related content. Please try again." }, // readingError
    { "网络布局未保存，请重试。", "網絡佈局未儲存，請重試。",
        "The network layout was not saved. Please try again." }, // layoutSaveError
    { "当前范围内没有连接路径", "目前範圍內沒有連結路徑", "No connecting path in this scope" }, // noPath
    { "经过 %@ 份文件", "經過 %@ 份檔案", "Passes through %@ files" }, // pathFiles
    { "%@ 份记录", "%@ 份記錄", "%@ records" }, // recordCount
    { "路径 %@/%@ · 下一条", "路徑 %@/%@ · 下一條", "Path %@/%@ · Next" }, // nextPath
    { "%@ 个匹配节点", "%@ 個符合節點", "%@ matching nodes" }, // matchedNodeCount
    { "%@ 次出现", "%@ 次出現", "%@ occurrences" }, // occurrenceCount
    { "已选 %@ 个记录夹", "已選 %@ 個記錄夾", "%@ folders selected" }, // selectedFolderCount
    { "管理 %@", "管理 %@", "Manage %@" }, // manageKeyword
    { "将“%@”合并到", "將「%@」合併至", "Merge “%@” into" }, // mergeKeyword
    { "下一处 %@/%@", "下一處 %@/%@", "Next passage %@/%@" }, // nextPassage
    { "%@ 个连接。按下查看，Shift 回车展开。", "%@ 個連結。按下查看，Shift Return 展開。",
        "%@ connections. Press to view, Shift Return to expand." }, // nodeHelp
    { "跨项目连接", "跨項目連結", "Cross-project" }, // crossProjectOnly
    { "只显示打通多个项目（记录夹）的概念与跨项目桥梁", "只顯示打通多個項目（記錄夾）的概念與跨項目橋樑",
        "Show only concepts and bridges connecting multiple projects" }, // crossProjectHelp
    { "跨 %@ 个项目", "跨 %@ 個項目", "%@ projects" }, // crossProjectBadge
    { "%@ 篇", "%@ 篇", "%@ notes" }, // projectDomainCount
    { "核心观点", "核心觀點", "Top insights" }, // readingSortRelevance
    { "思考链", "思考鏈", "Thinking chain" }, // readingSortTimeline
    { "尚无结构化观点，点击直接跳转原文页查看", "尚無結構化觀點，點擊直接跳轉原文頁查看",
        "No structured insights yet; click to open source record" }, // unorganizedHint
    { "查看原文", "查看原文", "Read source" }, // jumpToOriginal
    { "待提炼 (%@)", "待提煉 (%@)", "Unorganized (%@)" }, // unorganizedQueueButton
    { "待提炼观点的长记录", "待提煉觀點的長記錄", "Records awaiting insights" }, // unorganizedQueueTitle
    { "无观点的长录音默认不展示散乱原文卡片，可随时跳转查看原文，或复用当前整理模型提炼出观点。",
        "無觀點的長錄音預設不展示散亂原文卡片，可隨時跳轉查看原文，或複用目前整理模型提煉出觀點。",
        "Unorganized recordings skip raw snippet cards. Open any source directly or extract viewpoints "
        "with your current model." }, // unorganizedQueueSubtitle
    { "提炼观点", "提煉觀點", "Extract" }, // extractSingle
    { "一键提炼全部 (%@)", "一鍵提煉全部 (%@)", "Extract all (%@)" }, // extractAll
    { "停止", "停止", "Stop" }, // extractStop
    { "正在提炼 %@/%@", "正在提煉 %@/%@", "Extracting %@/%@" }, // extractRunning
    { "正在提炼 %@/%@ · %@", "正在提煉 %@/%@ · %@", "Extracting %@/%@ · %@" }, // extractRunningWithStage
    { "准备分段…", "準備分段…", "Preparing windows…" }, // extractStagePreparing
    { "分段提取 %@", "分段提取 %@", "Extracting %@" }, // extractStageWindow
    { "合并去重 · 第 %@ 轮", "合併去重 · 第 %@ 輪", "Merging · Round %@" }, // extractStageMerge
    { "整理观点结构", "整理觀點結構", "Organizing insights" }, // extractStageOrganize
    { "生成总览", "生成總覽", "Generating overview" }, // extractStageSummary
    { "约 %@ 字", "約 %@ 字", "~%@ chars" }, // extractRecordLengthApprox
    { "检测到录音或导入正在进行，已暂停观点提炼。", "偵測到錄音或匯入正在進行，已暫停觀點提煉。",
        "Recording or import is active; insight extraction paused." }, // extractPausedForLive
    { "未能完成观点提炼，仍可直接打开原文查看。", "未能完成觀點提煉，仍可直接開啟原文查看。",
        "Could not finish extracting insights. You can still open the source record." }, // extractFailed
    { "当前范围内的记录均已具备结构化观点", "目前範圍內的記錄均已具備結構化觀點",
        "All records in this scope already have structured insights" }, // allOrganized
    { "按项目", "按項目", "By project" }, // readingGroupByProject
    { "专注阅读（隐藏网络）", "專注閱讀（隱藏網絡）", "Focus reading (hide graph)" }, // hideGraphSidebar
    { "显示网络", "顯示網絡", "Show graph" }, // showGraphSidebar
    { "网络路径与连接", "網絡路徑與連結", "Path & connections" }, // topicGraphActions
    { "%@ 条观点 · %@ 篇", "%@ 條觀點 · %@ 篇", "%@ insights · %@ notes" }, // coreViewpointSummary
    { "同场记录另有 %@ 条相关观点", "同場記錄另有 %@ 條相關觀點",
        "%@ more in this record" }, // moreInSameRecord
    { "收起同场其余观点", "收起同場其餘觀點", "Show fewer from this record" }, // collapseMoreInSameRecord
    { "原文", "原文", "Source" }, // sourceLinkShort
    { "%@ 录音", "%@ 錄音", "%@ recording" }, // defaultRecordingAttribution
    { "正在准备材料…", "正在準備材料…", "Preparing materials…" }, // chainStagePreparing
    { "筛选相关短录音 %@", "篩選相關短錄音 %@", "Screening short dictations %@" }, // chainStageShort
    { "梳理推演节点 %@", "梳理推演節點 %@", "Finding reasoning steps %@" }, // chainStageNodes
    { "串联思考链…", "串聯思考鏈…", "Linking the chain…" }, // chainStageLink
    { "对照历史 %@", "對照歷史 %@", "Comparing history %@" }, // chainStageHistory
    { "正在录音，已暂停梳理", "正在錄音，已暫停梳理", "Paused while recording" }, // chainPaused
    { "没有可用于梳理的观点", "沒有可用於梳理的觀點", "No viewpoints to work with" }, // chainNoMaterials
    { "这次梳理没有完成，可以重试", "這次梳理沒有完成，可以重試",
        "This run didn't finish. Try again." }, // chainFailed
    { "梳理思考链", "梳理思考鏈", "Trace thinking chain" }, // chainRun
    { "全部重新梳理", "全部重新梳理", "Rebuild from scratch" }, // chainRerun
    { "按时间排列。也可让 AI 梳理出问题、卡点、转向与结论，每一步都附原始观点。",
        "按時間排列。也可讓 AI 梳理出問題、卡點、轉向與結論，每一步都附原始觀點。",
        "Shown by time. AI can also trace problems, blockers, turns and conclusions, each backed by "
        "your original viewpoints." }, // chainIntro
    { "这些记录里没有足够明确的推演步骤", "這些記錄裡沒有足夠明確的推演步驟",
        "No clear reasoning steps in these records" }, // chainEmpty
    { "有新材料，可重新梳理", "有新材料，可重新梳理", "New material available" }, // chainStale
    { "另有 %@ 条相关材料未纳入", "另有 %@ 條相關材料未納入",
        "%@ related items not included" }, // chainOmitted
    { "AI 梳理", "AI 梳理", "AI summary" }, // chainAITag
    { "相冲点", "相衝點", "Collisions" }, // chainConflicts
    { "停止", "停止", "Stop" }, // chainStop
    { "纳入短录音", "納入短錄音", "Include short dictations" }, // chainIncludeShort
    { "当前使用云端模型；短录音可能含私人内容，需单独允许",
        "目前使用雲端模型；短錄音可能含私人內容，需單獨允許",
        "A cloud model is selected; short dictations may be private and need separate permission" }, // chainCloudShortNote
    { "允许用云端处理短录音", "允許用雲端處理短錄音",
        "Allow cloud for short dictations" }, // chainAllowCloudShort
    { "短录音", "短錄音", "Short dictation" }, // chainShortLabel
    { "提出问题", "提出問題", "Problem" }, // chainKindProblem
    { "尝试方案", "嘗試方案", "Attempt" }, // chainKindAttempt
    { "卡点 / 约束", "卡點 / 約束", "Blocker" }, // chainKindConstraint
    { "转向", "轉向", "Turn" }, // chainKindPivot
    { "结论 / 想通", "結論 / 想通", "Resolution" }, // chainKindResolution
    { "仍未想通", "仍未想通", "Still open" }, // chainKindOpen
    { "可能相冲", "可能相衝", "Possible conflict" }, // findingConflict
    { "前提不同", "前提不同", "Different premise" }, // findingPremise
    { "结论变了", "結論變了", "Conclusion changed" }, // findingChanged
    { "前因后果", "前因後果", "Trace" }, // chainSeedAction
    { "对照历史", "對照歷史", "Compare history" }, // historyAction
    { "从这条观点出发", "從這條觀點出發", "Starting from this viewpoint" }, // chainSeedTitle
    { "与你的历史对照", "與你的歷史對照", "Compared with your history" }, // historyTitle
    { "没有发现与历史记录明显相冲的地方", "沒有發現與歷史記錄明顯相衝的地方",
        "No clear collisions with your history" }, // historyNone
    { "已对照 %@ 条历史观点", "已對照 %@ 條歷史觀點", "Compared with %@ past viewpoints" }, // historyCompared
    { "不相关", "不相關", "Not relevant" }, // historyDismiss
    { "关闭", "關閉", "Close" }, // chainClose
    { "请核对两边原话", "請核對兩邊原話", "Check both original quotes" }, // chainVerifyHint
    { "已保存 · 更新于 %@", "已儲存 · 更新於 %@", "Saved · updated %@" }, // chainCreatedAt
    { "推进", "推進", "Leads to" }, // chainEdgeLeadsTo
    { "被卡住", "被卡住", "Blocked by" }, // chainEdgeBlockedBy
    { "解决", "解決", "Answers" }, // chainEdgeAnswers
    { "改变", "改變", "Revises" }, // chainEdgeRevises
    { "相冲", "相衝", "Conflicts" }, // chainEdgeConflicts
    { "%@ 条观点 · %@", "%@ 條觀點 · %@", "%@ viewpoints · %@" }, // chainStageMeta
    { "补充 %@ 条新材料", "補充 %@ 條新材料", "Add %@ new items" }, // chainExtend
    { "补充短录音", "補充短錄音", "Include short dictations" }, // chainExtendShort
    { "梳理规则已更新", "梳理規則已更新", "Updated tracing rules available" }, // chainNeedsUpgrade
    { "已包含全部材料", "已包含全部材料", "Includes all material" }, // chainUpToDate
    { "有 %@ 条新材料未纳入", "有 %@ 條新材料未納入", "%@ new items not yet included" }, // chainNewCount
    { "%@ 篇", "%@ 篇", "%@ note" }, // projectDomainCountOne
    { "%@ 条观点 · %@", "%@ 條觀點 · %@", "%@ viewpoint · %@" }, // chainStageMetaOne
};

// Stops the build when a key is added without its row or a row without its key, which would
// otherwise shift the texts or let a lookup run past the table. It compares the counts alone: two
// rows exchanged by mistake still pass and each key then shows the other's text. The name behind
// each row is a plain comment that the compiler does not check, so a new row has to be placed by
// hand at its key's position.
static_assert(std::size(kMuseumTexts) == MuseumL10n::keyCount, "one row of texts per key");

} // namespace

using Key = MuseumL10n::Key;

// The keys as values, in the same order as the rows above, for code that has to walk through them;
// `format` does not read this list. Its size is fixed by `keyCount`: one entry too many fails to
// compile, but one too few is accepted, and the last element then becomes the key with value 0,
// which is `title`. A new text therefore needs three matching edits: the key's declaration, its
// row and its entry here.
const std::array<MuseumL10n::Key, MuseumL10n::keyCount> MuseumL10n::allKeys = {
    Key::title,
    Key::navigationHelp,
    Key::allRecords,
    Key::noFolders,
    Key::defaultFolder,
    Key::retry,
    Key::emptyLibrary,
    Key::emptyScope,
    Key::manageKeywords,
    Key::connecting,
    Key::backToRecords,
    Key::search,
    Key::filterNetwork,
    Key::vocabulary,
    Key::filterHelp,
    Key::vocabularyHelp,
    Key::expandConnections,
    Key::pathStart,
    Key::connectHere,
    Key::clearPathStart,
    Key::previousView,
    Key::wholeNetwork,
    Key::zoomOut,
    Key::zoomLevel,
    Key::zoomIn,
    Key::fitWindow,
    Key::relayout,
    Key::unpinAll,
    Key::refreshRecords,
    Key::networkActions,
    Key::findOrAddKeyword,
    Key::keywords,
    Key::addKeyword,
    Key::closeVocabulary,
    Key::vocabularyTabs,
    Key::enabled,
    Key::candidates,
    Key::disabled,
    Key::candidateHint,
    Key::disabledHint,
    Key::occurrenceLegend,
    Key::findingCandidates,
    Key::discoverWords,
    Key::includeVerbs,
    Key::undoVocabulary,
    Key::closeSource,
    Key::excludeFromNetwork,
    Key::sourceKeywords,
    Key::viewSource,
    Key::restoreAnnotation,
    Key::removeAnnotation,
    Key::collapseSource,
    Key::fullSource,
    Key::openRecord,
    Key::openFile,
    Key::folderSelection,
    Key::done,
    Key::dateRange,
    Key::allTime,
    Key::last7Days,
    Key::last30Days,
    Key::last90Days,
    Key::documents,
    Key::shortRecordings,
    Key::showingAllRecords,
    Key::shortReviewHint,
    Key::searchShortRecordings,
    Key::manuallyIncluded,
    Key::manuallyExcluded,
    Key::includeInNetwork,
    Key::restoreAutomatic,
    Key::searchPlaceholder,
    Key::clearSearch,
    Key::editNameAliases,
    Key::restoreKeywordAnnotations,
    Key::disable,
    Key::deleteKeyword,
    Key::keywordDeleted,
    Key::undoDelete,
    Key::mergeInto,
    Key::searchMergeTarget,
    Key::cancel,
    Key::editKeyword,
    Key::keywordPlaceholder,
    Key::aliasesPlaceholder,
    Key::keywordSaveHint,
    Key::save,
    Key::closeReading,
    Key::noRelatedContent,
    Key::relatedReading,
    Key::expand,
    Key::nextPassageHelp,
    Key::openOriginalRecord,
    Key::removeKeywordAnnotation,
    Key::recordActions,
    Key::locateNode,
    Key::unpin,
    Key::pin,
    Key::keywordNode,
    Key::fileNode,
    Key::canvasHelp,
    Key::allContent,
    Key::noContentSelected,
    Key::shortConfirmation,
    Key::thoughtReason,
    Key::instructionReason,
    Key::statementReason,
    Key::uncertainReason,
    Key::readError,
    Key::candidateError,
    Key::notLoadedError,
    Key::keywordSaveError,
    Key::undoError,
    Key::readingError,
    Key::layoutSaveError,
    Key::noPath,
    Key::pathFiles,
    Key::recordCount,
    Key::nextPath,
    Key::matchedNodeCount,
    Key::occurrenceCount,
    Key::selectedFolderCount,
    Key::manageKeyword,
    Key::mergeKeyword,
    Key::nextPassage,
    Key::nodeHelp,
    Key::crossProjectOnly,
    Key::crossProjectHelp,
    Key::crossProjectBadge,
    Key::projectDomainCount,
    Key::readingSortRelevance,
    Key::readingSortTimeline,
    Key::unorganizedHint,
    Key::jumpToOriginal,
    Key::unorganizedQueueButton,
    Key::unorganizedQueueTitle,
    Key::unorganizedQueueSubtitle,
    Key::extractSingle,
    Key::extractAll,
    Key::extractStop,
    Key::extractRunning,
    Key::extractRunningWithStage,
    Key::extractStagePreparing,
    Key::extractStageWindow,
    Key::extractStageMerge,
    Key::extractStageOrganize,
    Key::extractStageSummary,
    Key::extractRecordLengthApprox,
    Key::extractPausedForLive,
    Key::extractFailed,
    Key::allOrganized,
    Key::readingGroupByProject,
    Key::hideGraphSidebar,
    Key::showGraphSidebar,
    Key::topicGraphActions,
    Key::coreViewpointSummary,
    Key::moreInSameRecord,
    Key::collapseMoreInSameRecord,
    Key::sourceLinkShort,
    Key::defaultRecordingAttribution,
    Key::chainStagePreparing,
    Key::chainStageShort,
    Key::chainStageNodes,
    Key::chainStageLink,
    Key::chainStageHistory,
    Key::chainPaused,
    Key::chainNoMaterials,
    Key::chainFailed,
    Key::chainRun,
    Key::chainRerun,
    Key::chainIntro,
    Key::chainEmpty,
    Key::chainStale,
    Key::chainOmitted,
    Key::chainAITag,
    Key::chainConflicts,
    Key::chainStop,
    Key::chainIncludeShort,
    Key::chainCloudShortNote,
    Key::chainAllowCloudShort,
    Key::chainShortLabel,
    Key::chainKindProblem,
    Key::chainKindAttempt,
    Key::chainKindConstraint,
    Key::chainKindPivot,
    Key::chainKindResolution,
    Key::chainKindOpen,
    Key::findingConflict,
    Key::findingPremise,
    Key::findingChanged,
    Key::chainSeedAction,
    Key::historyAction,
    Key::chainSeedTitle,
    Key::historyTitle,
    Key::historyNone,
    Key::historyCompared,
    Key::historyDismiss,
    Key::chainClose,
    Key::chainVerifyHint,
    Key::chainCreatedAt,
    Key::chainEdgeLeadsTo,
    Key::chainEdgeBlockedBy,
    Key::chainEdgeAnswers,
    Key::chainEdgeRevises,
    Key::chainEdgeConflicts,
    Key::chainStageMeta,
    Key::chainExtend,
    Key::chainExtendShort,
    Key::chainNeedsUpgrade,
    Key::chainUpToDate,
    Key::chainNewCount,
    Key::projectDomainCountOne,
    Key::chainStageMetaOne,
};

// Looks up the text of `key` and fills in `arguments`. One argument list serves every language,
// because the three texts of a row have the same number of `%@` placeholders; `nextPath`, for
// example, has two in each, and `extractRunningWithStage` has three. A translation that added,
// dropped or reordered a placeholder would break this for its language, as callers do not know
// which text was chosen.
QString MuseumL10n::format(Key key, AppLanguage language, const QStringList& arguments)
{
    // The key's numeric value is the row number, so the key with value 0 reads the first row.
    // There is no range check here: `key` must be a declared enumerator, not a number cast from
    // elsewhere. The row is taken by reference, as the table outlives the call.
    const MuseumText& row = kMuseumTexts[static_cast<std::size_t>(key)];
    // The three texts are passed in the order Simplified, Traditional, English, the same as in the
    // struct; the choice among them rests on `language` alone.
    const QString chosen = localizedLiteral(language, row.zhCN, row.zhTW, row.en);
    // Without arguments the text is returned as it stands, so most labels skip the template step.
    // A text that does have placeholders then keeps them visibly: `recordCount` in English would
    // give "%@ records".
    if (arguments.isEmpty())
        return chosen;
    // Filling comes after the language is chosen, so that the arguments land in the wording that
    // will be shown. Arguments are ready-made strings: numbers must be converted by the caller,
    // which also decides how their digits look.
    return fillTemplate(chosen, arguments);
}

// The number of notes with the right noun form. English needs two rows for this, "%@ note" and "%@
// notes", while the Chinese texts of both rows are the same, so the choice can be made without
// looking at the language.
QString MuseumL10n::noteCount(qsizetype count, AppLanguage language)
{
    // Exactly 1 takes the singular; 0 takes the plural row like any other number. In English, 0
    // gives "0 notes", 1 gives "1 note" and 2 gives "2 notes". The singular rows stand at the end
    // of the table, away from their plural partners, so a change of wording has to be made in both
    // places.
    const Key key = count == 1 ? Key::projectDomainCountOne : Key::projectDomainCount;
    // `QString::number` writes plain digits without group separators, so 1200 becomes "1200 notes"
    // in English. The braces make a list of one argument, which is never empty, so `format` always
    // goes on to fill the placeholder, even for a count of 0.
    return format(key, language, { QString::number(count) });
}

// A title for a record in the given language. It is a literal outside the table, so it has no key,
// does not show up in `allKeys` and is not covered by the row count check.
QString MuseumL10n::defaultRecordTitle(AppLanguage language)
{
    // The whole title, with no placeholder. It differs from the `defaultRecordingAttribution` row,
    // which puts an argument in front of the word and writes it in lower case in English.
    return localizedLiteral(language, "录音", "錄音", "Recording");
}

// The mark to put between aliases in a list. It already contains the spacing the language wants,
// so joining code adds none of its own.
QString MuseumL10n::aliasSeparator(AppLanguage language)
{
    // Both Chinese variants use the full-width comma, which brings its own visual space; English
    // uses a comma and a blank. Two aliases A and B join as "A，B" or as "A, B".
    return localizedLiteral(language, "，", "，", ", ");
}

// The mark to put between names in a running list. It is kept apart from `aliasSeparator` because
// Chinese uses different marks for the two, although English does not.
QString MuseumL10n::nameSeparator(AppLanguage language)
{
    // Chinese takes the enumeration comma here, giving "A、B", where aliases would have the
    // full-width comma. In English the result equals the alias separator, so a check in English
    // alone does not show whether the right one of the two was used.
    return localizedLiteral(language, "、", "、", ", ");
}

// The label for an overview, again a literal without a key of its own.
QString MuseumL10n::overviewLabel(AppLanguage language)
{
    // English says "Summary" here, while the `extractStageSummary` row speaks of "Generating
    // overview"; the Chinese texts use the same word in both places. A change of the term has to
    // cover this literal as well as the table.
    return localizedLiteral(language, "总览", "總覽", "Summary");
}

// A character count made short enough for a label. Chinese counts large numbers in units of ten
// thousand, so from 10000 on the result is a rounded number of such units; English keeps the full
// number at any size. The result carries no word for "characters", which the surrounding text has
// to supply.
QString MuseumL10n::recordLengthCount(qsizetype characters, AppLanguage language)
{
    // The threshold itself belongs to the short form: 9999 is written out in full, 10000 is not.
    // The number is formatted by the language's locale, so its digit grouping follows that locale.
    // The cast fixes the `toString` overload whatever width `qsizetype` has on the platform.
    if (language == AppLanguage::en || characters < 10000)
        return localeOf(language).toString(qlonglong(characters));
    // Dividing as double keeps the fraction that an integer division would drop. The format 'f'
    // with 1 gives one decimal, rounded, with a point and a trailing zero kept: 10000 becomes "1.0
    // 万", 12345 becomes "1.2 万" and 15600 becomes "1.6 万". The blank before the unit is part of
    // the literal.
    return QString::number(double(characters) / 10000.0, 'f', 1)
        + localizedLiteral(language, " 万", " 萬", " 万");
}

// The date pattern for the reading view, or no value when the language has no fixed pattern here.
// Callers must check for the empty result and format the date in some other way then.
std::optional<QString> MuseumL10n::readingDatePattern(AppLanguage language, bool includesTime)
{
    // English is the one language without a pattern; Simplified and Traditional Chinese share
    // those below, since the characters for year, month and day are the same in both.
    if (language == AppLanguage::en)
        return std::nullopt;
    // The pattern with the time leaves out the year, and the one without it includes the year.
    // Read as Qt date patterns, 5 March 2024 at 14:07 becomes "3月5日 14:07" with the time and
    // "2024年3月5日" without. Single M and d give no leading zero, while HH and mm give two digits on
    // a 24-hour clock.
    return includesTime ? QStringLiteral("M月d日 HH:mm") : QStringLiteral("yyyy年M月d日");
}

// Progress as a whole percentage from "0%" to "100%". It takes no language, because the digits and
// the sign are written the same way for all of them.
QString MuseumL10n::percentString(int done, int total)
{
    // Zero or negative totals have no meaningful ratio, so they count as no progress. This also
    // keeps the division below from dividing by zero, whose result could not be rounded to a
    // defined number.
    if (total < 1)
        return QStringLiteral("0%");
    // Holds `done` within 0 to `total`, so the result never leaves the range of 0 to 100: -3 of 10
    // counts as 0, and 12 of 10 counts as 10. It relies on `total` being at least 1, which the
    // check above ensures.
    const int clamped = done <= 0 ? 0 : (done > total ? total : done);
    // Both operands are converted first, as an integer division would give 0 for everything short
    // of completion.
    const double ratio = static_cast<double>(clamped) / static_cast<double>(total);
    // Rounds to the nearest whole number, with halves going up: 1 of 3 gives 33, 2 of 3 gives 67,
    // and 1 of 8 is 12.5 and gives 13. Rounding also means that 299 of 300 already reads 100, so
    // the text is no test for completion; compare the counts for that.
    const long long percent = std::llround(ratio * 100.0);
    // The sign follows the digits directly, without a blank, in the same form as the early return
    // for an empty total.
    return QString::number(percent) + u'%';
}

} // namespace velmora
