#pragma once

// A structure pipeline that answers from a script instead of a provider,
// for the steps whose logic is in what they ask and how they read the
// answer. It records every run it is given.

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "VelmoraBase/core/Clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

namespace velmora::test {

// One run the pipeline was given.
struct ScriptedCall {
    QString modeID;
    QString input;
    StructureMode mode;
    std::optional<qint64> maxOutputTokens;
};

class ScriptedStructurePipeline : public StructurePipeline {
public:
    // Answers a run by its mode id and input: the answer text, or an error.
    // A text that begins with `kCut` is an answer stopped at the output
    // limit: the rest goes to the run's raw-response observer with finish
    // reason "length", and the run fails with `outputTruncated`.
    static constexpr QStringView kCut = u"<cut>";
    using Script = std::function<Result<QString>(const QString& modeID, const QString& input)>;

    using Call = ScriptedCall;

    ScriptedStructurePipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
    explicit ScriptedStructurePipeline(Script script) : ScriptedStructurePipeline()
    {
        m_script = std::move(script);
    }

    // Replaces the script; without one every run is cancelled.
    void setScript(Script script)
    {
        std::lock_guard guard(m_lock);
        m_script = std::move(script);
    }

    QCoro::Task<Result<StructureResult>> run(RunArguments arguments) override
    {
        const ScriptedCall call { arguments.request.mode.id, arguments.request.transcript,
            arguments.request.mode, arguments.config.maxOutputTokensOverride };
        Script script;
        {
            std::lock_guard guard(m_lock);
            m_calls.push_back(call);
            script = m_script;
        }
        const Result<QString> answer
            = script ? script(call.modeID, call.input) : Result<QString>(std::unexpected(Error::cancelled()));
        if (!answer)
            co_return std::unexpected(answer.error());
        if (answer->startsWith(kCut)) {
            if (arguments.rawResponseObserver)
                arguments.rawResponseObserver(
                    answer->mid(kCut.size()), QStringLiteral("length"), std::nullopt);
            co_return std::unexpected(Error(StructureError::of(StructureError::Kind::outputTruncated)));
        }
        StructureResult result;
        result.structuredText = *answer;
        result.modeId = call.modeID;
        result.providerId = QStringLiteral("scripted");
        result.finishReason = QStringLiteral("stop");
        co_return result;
    }

    std::vector<ScriptedCall> calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    QStringList modeIDs() const
    {
        QStringList ids;
        for (const ScriptedCall& call : calls())
            ids.append(call.modeID);
        return ids;
    }

    void clearCalls()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

private:
    Script m_script;
    mutable std::mutex m_lock;
    std::vector<ScriptedCall> m_calls;
};

inline Error structureError(StructureError::Kind kind)
{
    return Error(StructureError::of(kind));
}

} // namespace velmora::test
