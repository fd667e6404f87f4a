#pragma once

// The prompt texts of the meeting overview modes, line by line (joined by
// single line feeds, none at the end). Kept exactly as they are: the
// presentation reader depends on their keys. In the cloud lines a "\n" is
// a backslash and an "n", as the model is to write it.

namespace velmora::PostMeetingAnalysis::prompt_lines {

// The local overview after the meeting preamble: its seventh and eighth lines.
inline constexpr const char16_t* kLocalOverviewLead[] = {
    uR"~(Write a short meeting title and a readable overview from all supplied final matters or partial overviews.)~",
    uR"~(State the main results, significant unresolved matters and agreed follow-up. Group related matters without turning pending points into agreements. Avoid a title-by-title list or repeating every detail; do not invent missing facts.)~",
};

// The ninth line's head (its final space kept), before the title directive.
inline constexpr const char16_t* kLocalOverviewNinthHead
    = uR"~(Keep necessary conditions and disagreement. )~";

// The last line of the local overview.
inline constexpr const char16_t* kLocalOverviewLast[] = {
    uR"~(Return exactly {"title":"main subject","summary":"concise overview"}. Leave summary empty when the supplied content cannot support a reliable overview.)~",
};

// The cloud overview: its first line, then the four-kinds rules.
inline constexpr const char16_t* kCloudOverviewLead[] = {
    uR"~(根据最终纪要明细生成精准的会议标题与高可读性的置顶总览。先通读全部明细及其分类状态（decision / action / pending / discussion），再提炼全局脉络。)~",
};

// The sixteenth line.
inline constexpr const char16_t* kCloudOverviewRules[] = {
    uR"~(总览严格基于所供最终明细撰写，绝不补造明细之外的事实、共识、责任人或日期，不把不同模块的状态压成一个笼统结论；若明细中同一事项仍存未决分歧，如实体现待确认焦点，严禁把 pending 或 discussion 拔高写成已达成决议。)~",
};

// The seventeenth line's head, before the title directive.
inline constexpr const char16_t* kCloudOverviewTitleHead
    = uR"~(title 要求：直接点明本次会议的核心业务议题或关键评审事项，去除“关于……的会议/讨论/录音”等套话，不罗列琐碎细节、不含日期。)~";

// Lines 18 to 23.
inline constexpr const char16_t* kCloudOverviewLast[] = {
    uR"~(summary 纯文本三段式导读规则（应用直接以纯文本渲染 summary，不支持 Markdown）：)~",
    uR"~(1. 首段（会议主旨与核心决议）：开门见山交代本次会议聚焦的核心问题，以及会上明确拍板的关键决议或定稿口径（若本次主要为规则同步或进度对齐、无新拍板决议，则直述核心确认范围，不强造“达成决议”）。)~",
    uR"~(2. 中段（关键业务规则与真实进展）：连贯梳理会上明确的重点业务规则、适用边界、各模块真实进度与核心讨论结论，严格保留具体业务对象限定（不泛化、不把部分未完成写成整体未开发），不逐条罗列卡片标题或堆砌琐碎编码举例。)~",
    uR"~(3. 末段（待确认问题与明确会后待办）：集中点明仍需拉齐或核实的关键未决问题，以及明确的后续待办动作、已点名负责人与前置条件/时间节点（若无待决或无明确待办，据实简述，不编造“相关方跟进”）。)~",
    uR"~(格式硬约束：严禁输出 `#` 标题、`**加粗**`、`*`、项目符号（`- `、`•`）或编号列表（`1.`），严禁泄露内部编号（如 W0001、M-xxx、S0001）；段落之间严格使用转义双换行（`\n\n`）分隔，每段首句清晰点题，字数随实质内容深度自然伸缩。使用材料的主要语言并保留准确业务术语。)~",
    uR"~(只返回一个完整 JSON 对象：{"title":"会议核心主题","summary":"首段核心主旨与决议。\n\n中段关键规则与进展。\n\n末段待确认问题与待办安排。"}。)~",
};

} // namespace velmora::PostMeetingAnalysis::prompt_lines
