#pragma once

// The prompt texts of the meeting topic modes, line by line (joined by
// single line feeds, none at the end). Kept exactly as they are: the
// answer readers depend on their keys, and each mode id names one wording.
// The four-kinds rules stand whole where a mode's lines say.

namespace velmora::PostMeetingAnalysis::prompt_lines {

// The window topic scan: all seven lines.
inline constexpr const char16_t* kTopicScan[] = {
    uR"~(通读整段 CORE_SOURCE_UNITS 会议对话（CONTEXT 仅供理解上下文指代，不可引用），按讨论的【具体业务议题/问题块】建立本段议题索引，绝不按单句对话拆碎卡片。)~",
    uR"~(核心原则：)~",
    uR"~(- 按语义议题分块：本段内围绕同一个具体业务对象、模块冲突、流程方案或管理安排展开的提问、反驳、举例、方案演进与阶段结论，无论来回讨论了多少轮，全部归为同一个议题块（span）；一段十余分钟的对话通常只有 1～4 个议题块。)~",
    uR"~(- 准确提炼演进脉络：topic 直接点明具体业务对象与核心问题（禁用“关于……的讨论”套话）；summary 用 2～4 句紧凑书面语记录本段内提出了什么背景矛盾、评估或排除了哪些方案、明确了什么规则/结论/待办或未决分歧，完整保留具体厂区/模块名、数字编码、责任人与日期，当场改口只采信纠正后的原意。)~",
    uR"~(- 精确标注原文区间：startSourceID 与 endSourceID 填写本议题在 CORE_SOURCE_UNITS 中的起止 S 编号；keySourceIDs 仅挑选 1～5 个最关键结论句的 S 编号（严禁逐个罗列整段连续 S 编号）；正文中严禁出现任何 S 编号。纯寒暄、试音或语义不明残片返回 {"spans":[]}。)~",
    uR"~(输出单行紧凑 JSON 对象（不加代码块与多余缩进）：)~",
    uR"~({"spans":[{"topic":"具体业务对象与核心议题","summary":"本段起因矛盾、方案取舍演进与阶段结论或待决点","startSourceID":"S000001","endSourceID":"S000035","keySourceIDs":["S000008","S000034"]}]})~",
};

// The single-window pass: its first line, then the four-kinds rules, then the rest.
inline constexpr const char16_t* kSingleWindowTopicsLead[] = {
    uR"~(通读整场会议转写 CORE_SOURCE_UNITS（CONTEXT 仅供只读理解，不可引用），按会议实际围绕的【独立业务议题】整理高可读性的正式会议纪要，还原会议完整原意，绝不按单句对话拆成零散卡片。)~",
};

// The single-window pass after the four-kinds rules.
inline constexpr const char16_t* kSingleWindowTopicsRules[] = {
    uR"~(每个议题（topic）包含：)~",
    uR"~(1. topicTitle：直指具体业务对象与核心议题（禁用“关于……的讨论”套话）。)~",
    uR"~(2. narrative（来龙去脉）：用一段连贯、紧凑的书面语（2～5 句）讲清该议题的背景矛盾、既有业务规则、方案对比取舍及排除原因（当场否决的提议与已解答的疑问在此自然收束，禁用“与会者指出/讨论了”等套话），并在 narrativeSourceIDs 中仅挑选最关键的 2～6 个代表性 CORE S 编号（严禁逐个罗列整段连续编号）。)~",
    uR"~(3. outcomes（硬核落地项，仅限 decision | action | pending）：仅提炼本次明确拍板的新决议（decision）、明确指派或约定的后续待办（action，保留点名负责人与时间条件）、以及仍未决的真实待确认问题（pending）；同一意思绝不重复拆卡，纯背景同步无拍板待办时 outcomes 返回 []。每条 sourceIDs 仅填写最核心的 1～5 个 CORE S 编号，可见文本严禁出现 S 编号。)~",
    uR"~(若全文仅含寒暄试音或无法确认含义的残片，返回 {"topics":[]}。)~",
    uR"~(输出单行紧凑 JSON 对象：)~",
    uR"~({"topics":[{"topicTitle":"具体业务议题","narrative":"连贯还原来龙去脉与取舍原意的书面说明","outcomes":[{"type":"decision|action|pending","title":"直出结论、待办或待决点","detail":"保留适用范围、前提条件、负责人或编码细节","sourceIDs":["S000002"]}],"narrativeSourceIDs":["S000001"]}]})~",
};

// One stage note of an over-long topic: its first line, the four-kinds rules, the rest.
inline constexpr const char16_t* kTopicSubstageLead[] = {
    uR"~(当前正在整理一个超长会议议题的其中一个阶段原文 [TOPIC_SOURCE_UNITS]。请通读本段原文，忠实浓缩本阶段的讨论演进脉络（summary）及出现的明确决议/待办/未决点（points）。)~",
};

// The stage note after the four-kinds rules.
inline constexpr const char16_t* kTopicSubstageRules[] = {
    uR"~(每条 point 的 sourceIDs 仅挑选最核心的 1～5 个关键依据原句编号（如拍板结论句或含具体数字句），严禁逐个罗列整段连续 S 编号。)~",
    uR"~(输出单行紧凑 JSON 对象（严禁在文本中泄露 S 编号，sourceIDs 必须来自本段提供的 S 编号）：)~",
    uR"~({"summary":"本阶段讨论的核心矛盾、方案评估与结论演进","points":[{"type":"decision|action|pending","text":"具体决议、带责任人的待办或未决问题及适用条件","sourceIDs":["S000001"]}]})~",
};

} // namespace velmora::PostMeetingAnalysis::prompt_lines
