/*
 * Builds the inputs that migration plan tests share: record texts, session state files, folder
 * paths and a scripted starter guide. Tests write records below the source roots, name an owner
 * with writeState, call make to plan from them and look up single results with documentAt.
 */
#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/recordsync/MigrationTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include "VelmoraBase/hash/UuidText.h"

#include <QUuid>

namespace velmora::test {

using Plan = RecordsMigrationPlan;

// A record file as the system writes it, with a session marker when given
// an identity.
inline QByteArray recordText(const QString& title, const QString& body, const std::optional<QUuid>& identity)
{
    // The marker goes last and is left out without an identity, so ("Day", "primary", nullopt)
    // ends after "primary\n".
    QString text = u"# "_qs + title + u"\n\n## 原文\n"_qs + body + u"\n"_qs;
    if (identity)
        text += u"\n<!-- velmora-session:"_qs + UuidText::format(*identity) + u" -->\n"_qs;
    return text.toUtf8();
}

inline QUuid starterGuideID()
{
    return *UuidText::parse(LongSessionRecordArchive::starterGuideSessionID());
}

// Source roots, a destination and a sessions folder in a sandbox, with a
// scripted starter guide.
class MigrationPlanFolders : public MigrationFolders {
protected:
    QString primary() const { return path(u"Local"_qs); }
    QString destination() const { return path(u"Cloud"_qs); }
    QString sessions() const { return path(u"Support/LongSessions"_qs); }
    QString planFolder() const { return path(u"Support/Records Migration"_qs); }

    Plan::StarterGuide guide() const
    {
        Plan::StarterGuide operations;
        // The lambda captures the fixture, so guideBody is read when the plan asks for it and a
        // test may change it beforehand. Languages other than zhTW have no guide.
        operations.markdownBody = [this](AppLanguage language) -> std::optional<QString> {
            if (language == AppLanguage::zhTW)
                return guideBody;
            return std::nullopt;
        };
        return operations;
    }

    // The state file of a session that owns `recordPath`.
    void writeState(const QUuid& session, const QString& recordPath)
    {
        // The path is pasted into the JSON unescaped, so it must not contain quotes or
        // backslashes.
        write(stateFile(session),
            (u"{\"version\":3,\"filePath\":\""_qs + recordPath + u"\",\"contentSHA256\":\"x\"}"_qs).toUtf8());
    }
    QString stateFile(const QUuid& session) const
    {
        return sessions() + QLatin1Char('/') + UuidText::format(session) + u"/record-archive.json"_qs;
    }

    Result<Plan> make(const QStringList& roots, const Plan* prior = nullptr) const
    {
        return Plan::make(roots, destination(), sessions(), u"team-42"_qs, guide(), prior, contextOK);
    }

    // Both the root and the relative path have to match, since two roots can hold the same
    // relative path. The pointer refers into the given plan and is valid only while its documents
    // stay unchanged; null means no match.
    const Plan::Document* documentAt(const Plan& plan, const QString& sourceRelativePath, int root = 0) const
    {
        for (const Plan::Document& document : plan.documents) {
            if (document.sourceRoot == root && document.sourceRelativePath == sourceRelativePath)
                return &document;
        }
        return nullptr;
    }

    QString guideBody = u"Welcome to Velmora.\nHold the key to dictate."_qs;
};

} // namespace velmora::test
