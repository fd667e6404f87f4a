// What a real OpenAI-compatible server says to requests it cannot serve as
// asked, and what the application makes of it.

#include "RealModelTestSupport.h"

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <iostream>

namespace velmora::test {
namespace {

Result<StructureResult> structure(
    const std::shared_ptr<StructurePipeline>& pipeline, const AppSettings& settings)
{
    StructurePipeline::RunArguments arguments;
    arguments.request.transcript = QStringLiteral("we shipped the fix yesterday the tests pass now");
    arguments.request.mode = StructureModeCatalog::cleanTranscript();
    arguments.request.language = AppLanguage::en;
    arguments.preferred = StructureProviderKind::localHTTP;
    arguments.config = structureRuntimeConfig(settings);
    arguments.requestID = QUuid::createUuid();
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    Result<StructureResult> result = QCoro::waitFor(pipeline->run(std::move(arguments)));
    drainEvents();
    return result;
}

} // namespace

// llama.cpp's server holds one model and answers every model name with it:
// a name it does not have is no error there, and the application, which
// asks an OpenAI-compatible server for no model list, gets its answer. The
// server's own refusals are the paths it does not serve: its 404 {"detail":
// "Not Found"} is the provider's message on the OpenAI road, and on the
// Ollama road, whose chat path it lacks, a plain HTTP 404 (its body names no
// model, so it is not taken for a missing one).
TEST(RealModelErrors, AnUnknownModelNameIsServedAndAMissingPathIsTheServersOwn404)
{
    RealLanguageModelServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();

    struct Row {
        const char* what;
        QString model;
        QString baseURL;
        QString endpointKind;
        // Absent: the call succeeds.
        std::optional<StructureError> error;
    };
    const QString base = server.baseURL().toString();
    const std::vector<Row> rows {
        { "a model the server does not have", QStringLiteral("no-such-model:7b"), base,
            QStringLiteral("openaiCompat"), std::nullopt },
        { "a path the server does not serve", RealLanguageModelServer::kModelId,
            server.rootURL().toString() + QStringLiteral("/v9"), QStringLiteral("openaiCompat"),
            StructureError::providerUnavailable(QStringLiteral("Not Found")) },
        { "the Ollama dialect", RealLanguageModelServer::kModelId, base, QStringLiteral("ollama"),
            StructureError::http(404) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        pointAtServer(*settings, server, row.model);
        settings->setStructureLocalHTTPBaseURL(row.baseURL);
        settings->setStructureLocalEndpointKindStorage(row.endpointKind);
        ModelPipeline models;
        const Result<StructureResult> result = structure(models.make(), *settings);
        std::cout << "[" << row.what << "] "
                  << (result ? "answered \"" + brief(result->structuredText) + "\""
                             : "failed: " + result.error().message(AppLanguage::en).toStdString())
                  << std::endl;
        if (!row.error) {
            ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
            EXPECT_FALSE(result->structuredText.isEmpty());
            continue;
        }
        ASSERT_FALSE(result);
        const StructureError* error = result.error().as<StructureError>();
        ASSERT_TRUE(error) << result.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(*error, *row.error) << errorMessage(*error, AppLanguage::en).toStdString();
    }
}

} // namespace velmora::test
