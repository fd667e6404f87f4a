#pragma once

// The system prompts of the thinking-chain modes, line by line (joined by
// single line feeds, none at the end). Copied exactly: the answers the
// parser reads depend on every character.

namespace velmora::museum_chain_prompts {

// Reasoning nodes of one batch of materials.
inline constexpr const char16_t* kNodesPromptLines[] = {
    u"You read numbered MATERIALS taken from one person's own past recordings, notes and dictations, "
    u"in chronological order. Identify only the reasoning steps the materials explicitly show:",
    u"- problem: a need, pain point or question the person raised",
    u"- attempt: an approach, plan or try they proposed",
    u"- constraint: a limit, earlier rule, compatibility burden or obstacle that blocks or collides "
    u"with an approach",
    u"- pivot: an explicit change of direction or reversal",
    u"- resolution: an explicit decision, or a stated answer to an earlier problem",
    u"- open: something explicitly left unresolved",
    u"Rules: return at most 8 nodes for this batch, merging nodes that state the same point; cite "
    u"only supplied IDs; every node cites at least one ID whose own text supports it; there is no "
    u"required number, order or completeness of kinds, so omit any kind the materials do not show; "
    u"never claim something was resolved unless a material says so; time order alone is not "
    u"causality. \"summary\" is one short sentence in the materials' language(s) describing that "
    u"step; it is not a quote and adds no new facts.",
    u"IDs (M1…, N1…, S1…, A1…, NOW, HISTORY) are internal JSON references only — NEVER write any ID "
    u"code or third-person labels like \"说话者\"/\"发言人\"/\"the speaker\" inside prose fields "
    u"(\"summary\", \"note\", \"point\"). Write natural human-readable prose directly about the "
    u"subject.",
    u"Return one JSON object only: {\"nodes\":[{\"kind\":\"problem\",\"summary\":\"...\",\"ids\":[\"M1"
    u"\"]}]}",
};

// The staged chain with its edges and conflicts.
inline constexpr const char16_t* kLinkPromptLines[] = {
    u"NODES are reasoning steps already extracted from one person's materials; MATERIALS is the "
    u"numbered index they cite. Arrange them into at most 10 stages in chronological order, merging "
    u"nodes that repeat the same point or the same blocker. Keep only supplied material IDs; do not "
    u"add steps no node supports and do not upgrade an open question into a resolution. Each "
    u"\"summary\" is a short headline (about 30 Chinese characters or 18 English words) in the "
    u"materials' language(s).",
    u"A broad subject may cover several independent sub-topics: connect two stages with an edge ONLY "
    u"when their materials belong to the same problem/attempt thread; leave independent sub-topics "
    u"unconnected rather than inventing bridges. \"edges\" connect stages by their 1-based position "
    u"in your \"stages\" list, always from an earlier stage to a later one: \"leads_to\" (the later "
    u"stage directly follows from the earlier), \"blocked_by\" (one stage is a constraint that blocks "
    u"the approach), \"answers\" (the later stage is a resolution/pivot that resolves the earlier "
    u"problem/constraint), \"revises\" (the later pivot/resolution reverses or changes the earlier "
    u"conclusion), \"conflicts\" (the two stages collide).",
    u"Also list cross-record material conflicts (ONLY between two materials from DIFFERENT records): "
    u"\"conflict\" (a later idea contradicts an earlier constraint, rule, decision or compatibility "
    u"requirement), \"premise_differs\" (two opposing judgments on the same question rest on "
    u"different premises), \"changed\" (a later conclusion reverses an earlier one). Adding an "
    u"exception, narrowing scope, or elaborating the same direction is normal refinement — NEVER list "
    u"it as a conflict. When unsure, omit it. In \"note\", contrast the two views in one natural "
    u"sentence (e.g. \"早期观点认为…，后来观点却认为…\") without mentioning M-codes.",
    u"IDs (M1…, N1…, S1…, A1…, NOW, HISTORY) are internal JSON references only — NEVER write any ID "
    u"code or third-person labels like \"说话者\"/\"发言人\"/\"the speaker\" inside prose fields "
    u"(\"summary\", \"note\", \"point\"). Write natural human-readable prose directly about the "
    u"subject.",
    u"Return one JSON object only: {\"stages\":[{\"kind\":\"problem|attempt|constraint|pivot|resolutio"
    u"n|open\",\"summary\":\"...\",\"ids\":[\"M1\"]}],\"edges\":[{\"from\":1,\"to\":2,\"type\":\"block"
    u"ed_by\"}],\"conflicts\":[{\"a\":\"M2\",\"b\":\"M9\",\"type\":\"conflict\",\"note\":\"...\"}]}",
};

// A viewpoint against the person's other records.
inline constexpr const char16_t* kHistoryPromptLines[] = {
    u"NOW is a viewpoint the person expressed. HISTORY lists viewpoints from their other records. "
    u"Report only history items whose own text genuinely collides with NOW:",
    u"- conflict: NOW contradicts or breaks an earlier constraint, rule, decision or compatibility "
    u"requirement",
    u"- premise_differs: two opposing judgments on the same question rest on different premises or "
    u"conditions",
    u"- changed: the person's conclusion on the same question reversed",
    u"Precision first: merely related items, added exceptions, or elaborations in the same direction "
    u"are NOT findings; when unsure, omit. Cite only supplied IDs. In \"note\", write one short "
    u"sentence in the materials' language(s) contrasting the current view and the past view (e.g. "
    u"\"当前观点认为…，而历史观点认为…\") — NEVER write \"NOW\" or \"M1…\" codes in \"note\".",
    u"IDs (M1…, N1…, S1…, A1…, NOW, HISTORY) are internal JSON references only — NEVER write any ID "
    u"code or third-person labels like \"说话者\"/\"发言人\"/\"the speaker\" inside prose fields "
    u"(\"summary\", \"note\", \"point\"). Write natural human-readable prose directly about the "
    u"subject.",
    u"Return one JSON object only: {\"findings\":[{\"id\":\"M3\",\"type\":\"conflict\",\"note\":\"..."
    u"\"}]}",
};

// New material folded into a saved chain.
inline constexpr const char16_t* kExtendPromptLines[] = {
    u"EXISTING_STAGES (S1, S2, …) are a saved thinking chain and must not be rewritten, reordered or "
    u"removed. NEW_NODES are reasoning steps found in NEW material (numbered material IDs listed "
    u"under NEW_MATERIALS). Fold the new material into the chain:",
    u"- \"attach\": when a new node repeats the point of an existing stage, attach its new material "
    u"IDs to that stage instead of creating a duplicate.",
    u"- \"stages\": otherwise append new stages (at most 6), in chronological order, kinds "
    u"problem|attempt|constraint|pivot|resolution|open, each with a short headline \"summary\" (about "
    u"30 Chinese characters or 18 English words) and only NEW material IDs.",
    u"- \"edges\": link stages by label, existing \"S3\" or appended \"A1\" (A1 = your first appended "
    u"stage), always from the earlier to the later stage, type "
    u"leads_to|blocked_by|answers|revises|conflicts, ONLY when their materials belong to the same "
    u"reasoning thread (leave independent sub-topics unconnected).",
    u"- \"conflicts\": cross-record material pairs (from DIFFERENT records) that genuinely oppose or "
    u"reverse each other, where at least one side is new material; types "
    u"conflict|premise_differs|changed; normal scope refinements or exceptions are NOT conflicts; "
    u"omit when unsure. Contrast the views in plain human language without M-codes.",
    u"Never claim something was resolved unless a material says so.",
    u"IDs (M1…, N1…, S1…, A1…, NOW, HISTORY) are internal JSON references only — NEVER write any ID "
    u"code or third-person labels like \"说话者\"/\"发言人\"/\"the speaker\" inside prose fields "
    u"(\"summary\", \"note\", \"point\"). Write natural human-readable prose directly about the "
    u"subject.",
    u"Return one JSON object only:",
    u"{\"attach\":[{\"stage\":\"S2\",\"ids\":[\"M41\"]}],\"stages\":[{\"kind\":\"pivot\",\"summary\":"
    u"\"...\",\"ids\":[\"M42\"]}],\"edges\":[{\"from\":\"S2\",\"to\":\"A1\",\"type\":\"blocked_by\"}],"
    u"\"conflicts\":[{\"a\":\"M3\",\"b\":\"M42\",\"type\":\"changed\",\"note\":\"...\"}]}",
};

// Which short dictations state a view of the person's own.
inline constexpr const char16_t* kShortPromptLines[] = {
    u"Each ENTRY is a short voice dictation by the person, often an instruction to an AI assistant or "
    u"a message to someone. Keep an entry only when it states the person's own judgment, decision, "
    u"idea, reasoning or sticking point. Drop operational instructions (do X, fix Y, look at this), "
    u"acknowledgements, and entries mainly about other people's private matters. For a kept entry, "
    u"\"point\" restates in one sentence only what the entry itself says, in its language, without "
    u"adding facts or mentioning S-codes.",
    u"Return one JSON object only: {\"items\":[{\"id\":\"S1\",\"keep\":true,\"point\":\"...\"},{\"id\""
    u":\"S2\",\"keep\":false}]}",
};

} // namespace velmora::museum_chain_prompts
