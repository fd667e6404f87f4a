#!/usr/bin/env python3
"""Scores a transcript against the sentences of a spoken session.

    score-transcript.py SESSION_JSON TRANSCRIPT_TXT

SESSION_JSON is a session manifest of the speech peer (its "sentences", each
with its "text"). Prints one line:

    sentences=<n> lost=<sentences lost> words=<n> wer=<word error rate>

The words are compared as the real-speech tests compare them: lower case,
without punctuation, digit groups joined ("4,000" is "4000"). The transcript
is aligned to the whole reference by the fewest word edits; a sentence is
lost when fewer than half of its words are matched by a word of the
transcript in that alignment.
"""

import json
import re
import sys


def words(text):
    folded = re.sub(r"(?<=\d)[,.](?=\d)", "", text.lower()).replace("\u2019", "'")
    out = []
    for word in re.split(r"[^\w']+", folded):
        word = word.strip("'").replace("_", "")
        if word:
            out.append(word)
    return out


def matched(reference, hypothesis):
    """For each reference word, whether the cheapest alignment matches it."""
    n, m = len(reference), len(hypothesis)
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        cost[i][0] = i
    for j in range(m + 1):
        cost[0][j] = j
    for i in range(1, n + 1):
        row, above = cost[i], cost[i - 1]
        r = reference[i - 1]
        for j in range(1, m + 1):
            row[j] = min(above[j - 1] + (r != hypothesis[j - 1]), above[j] + 1, row[j - 1] + 1)
    hits = [False] * n
    i, j = n, m
    while i > 0 and j > 0:
        if reference[i - 1] == hypothesis[j - 1] and cost[i][j] == cost[i - 1][j - 1]:
            hits[i - 1] = True
            i, j = i - 1, j - 1
        elif cost[i][j] == cost[i - 1][j - 1] + 1:
            i, j = i - 1, j - 1
        elif cost[i][j] == cost[i - 1][j] + 1:
            i -= 1
        else:
            j -= 1
    return hits, cost[n][m]


def main():
    session = json.load(open(sys.argv[1], encoding="utf-8"))
    heard = words(open(sys.argv[2], encoding="utf-8").read())
    reference, owner = [], []
    for index, sentence in enumerate(session["sentences"]):
        for word in words(sentence["text"]):
            reference.append(word)
            owner.append(index)
    hits, edits = matched(reference, heard)
    count = len(session["sentences"])
    per = [[0, 0] for _ in range(count)]
    for hit, index in zip(hits, owner):
        per[index][0] += hit
        per[index][1] += 1
    lost = [i for i, (h, total) in enumerate(per) if 2 * h < total]
    print(f"sentences={count} lost={len(lost)} words={len(reference)} wer={edits / len(reference):.4f}")
    for i in lost:
        print(f"  lost: {session['sentences'][i]['text']}", file=sys.stderr)


if __name__ == "__main__":
    main()
