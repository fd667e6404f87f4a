#pragma once

// The prompt texts of the topic alignment, synthesis and stage-merge
// modes, line by line (joined by single line feeds, none at the end). Kept
// exactly as they are: the answer readers and the salvage of cut answers
// depend on their keys and key order.

namespace velmora::PostMeetingAnalysis::prompt_lines {

// The alignment of all spans (and of batch topic digests): all seven lines.
inline constexpr const char16_t* kTopicAlignment[] = {
    uR"~(站在整场会议全局视角，审阅按时间顺序排列的 [MEETING_TOPIC_SPANS] 议题片段索引，将其归拢为结构清晰的完整会议议题清单（通常一场 1～3 小时会议收敛为 5～12 个核心议题）。)~",
    uR"~(归拢规则：)~",
    uR"~(- 跨时段同议题合并：凡围绕同一个具体业务问题、字段/功能设计或流程方案展开的片段——包括跨相邻窗口连续讨论的多个片段，以及会议前段讨论过、后段又绕回来补充、修正或拍板的片段——必须合并到同一个 topic 的 spanIDs 中。)~",
    uR"~(- 保持独立议题边界：不同业务模块的问题或穿插交代的独立管理/例会排期保持各自独立的 topic，不为压低数量硬凑笼统的“其他事项/系统优化”大杂烩。)~",
    uR"~(- topicTitle 直接写出具体业务对象与核心议题（严禁“关于……的讨论/分享”等套话），使用材料主要语言并保留原术语。每个提供的 spanID 必须且只能归入一个 topic。)~",
    uR"~(输出单行紧凑 JSON 对象：)~",
    uR"~({"topics":[{"topicTitle":"具体业务议题名称","spanIDs":["W0001-S01","W0002-S01"]}]})~",
};

// One topic's note: its first line, the four-kinds rules, then the rest.
inline constexpr const char16_t* kTopicSynthesisLead[] = {
    uR"~(通读该会议议题从头到尾的完整原文证据，还原会议真实原意，撰写一份高可读性的【议题闭环纪要】（绝不拆成散碎对话卡片）。)~",
};

// The topic note after the four-kinds rules; "narrativeSourceIDs" stays the last key.
inline constexpr const char16_t* kTopicSynthesisRules[] = {
    uR"~(写作结构与要求：)~",
    uR"~(1. topicTitle：直指具体业务对象与核心问题（禁用“关于……的讨论/问题”等空壳词）。)~",
    uR"~(2. narrative（来龙去脉 / 讨论原意）：用一段连贯、紧凑、逻辑顺畅的书面语（2～5 句，不用列表符）把整件事讲透——起因于什么业务矛盾或现状规则、讨论中评估或排除了哪些过渡设想及原因、各方关注的关键约束与模块进展。已被后文推翻的提议或已解答的早期疑问在此自然交代演进即可，严禁拆成独立卡片；禁用“与会者指出/会议讨论了”等公文套话。narrativeSourceIDs 仅挑选支撑该脉络最核心的 2～6 个代表性 S 编号（覆盖文中关键数字或转折原句即可，严禁逐个罗列整段连续 S 编号）。)~",
    uR"~(3. outcomes（硬核落地项，仅限 decision / action / pending 三类）：)~",
    uR"~(   - decision：本次会议明确拍板定稿的新决议、统口径或正式排除项；)~",
    uR"~(   - action：明确指派或约定执行的会后待办（完整保留点名负责人、时间节点与前置条件）；)~",
    uR"~(   - pending：直至讨论结束仍未达成一致的真实分歧或待会后核实问题（后文已解答拍板的旧疑问必须消解，绝不列为 pending）。)~",
    uR"~(   过程性分析与既有背景已体现在 narrative 中，严禁塞入 outcomes 充数；若本议题纯属信息同步、无新决议/待办/未决项，outcomes 返回 []。每条 outcome 的 title 直出结论或动作，detail 写清适用范围、例外条件与细节，sourceIDs 仅填写最核心的 1～5 个依据 S 编号（严禁长串罗列连续编号）。严禁在任何可见文本中出现 S 编号。)~",
    uR"~(输出单行紧凑 JSON 对象：)~",
    uR"~({"topicTitle":"具体业务议题名称","narrative":"连贯还原起因矛盾、方案取舍与关键背景的书面叙述","outcomes":[{"type":"decision|action|pending","title":"直出具体结论、待办或未决焦点","detail":"保留准确适用边界、条件、编码或负责人的简明说明","sourceIDs":["S000002"]}],"narrativeSourceIDs":["S000001"]})~",
};

// Merging adjacent stage notes: its first line, the four-kinds rules, the rest.
inline constexpr const char16_t* kTopicSubstageReduceLead[] = {
    uR"~(当前正在归并一个超长会议议题的相邻阶段提炼笔记 [TOPIC_SUBSTAGE_BATCH]。请按时间演进顺序将其忠实收束为一份紧凑阶段摘要（summary）及去重后的明确决议/待办/未决点（points），后段已推翻或已解答的旧疑问收束进 summary 脉络中，不再重复保留为 pending。)~",
};

// The stage merge after the four-kinds rules.
inline constexpr const char16_t* kTopicSubstageReduceRules[] = {
    uR"~(每条 point 的 sourceIDs 仅保留输入中提供的 1～5 个核心依据 S 编号，严禁编造新编号或长串罗列。)~",
    uR"~(输出单行紧凑 JSON 对象：)~",
    uR"~({"summary":"合并后的阶段背景矛盾、方案演进与结论脉络","points":[{"type":"decision|action|pending","text":"具体决议、待办或未决项及适用条件","sourceIDs":["S000001"]}]})~",
};

} // namespace velmora::PostMeetingAnalysis::prompt_lines
