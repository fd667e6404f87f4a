// The application as it ships, but with the size and digest of some Whisper
// models given on the command line, so the live tests and the dictation
// benchmark can recognise through a small stand-in model of their own that
// stays usable once its digest has been checked. Built beside the tests,
// never installed.
// Usage: velmora_stand_in_models [--whisper-model=TIER:BYTES:SHA256 ...] [application arguments]
// TIER is a stored tier name ("small", "medium", "largeV3Turbo", "largeV3");
// the other tiers keep their published identity. The model options are not
// passed on to the application. Exits 64 on a malformed model option.

#include "VelmoraApp/ApplicationMain.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"

#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

int main(int argc, char* argv[])
{
    using velmora::WhisperModelIntegrity;
    using velmora::WhisperModelTier;
    static constexpr const char* kOption = "--whisper-model=";
    static const QRegularExpression kValue(QStringLiteral("^(\\w+):([1-9][0-9]*):([0-9a-fA-F]{64})$"));

    std::map<WhisperModelTier, WhisperModelIntegrity::Identity> identities;
    std::vector<char*> passed;
    for (int i = 0; i < argc; ++i) {
        if (i == 0 || std::strncmp(argv[i], kOption, std::strlen(kOption)) != 0) {
            passed.push_back(argv[i]);
            continue;
        }
        const QRegularExpressionMatch match
            = kValue.match(QString::fromLocal8Bit(argv[i] + std::strlen(kOption)));
        const auto tier
            = match.hasMatch() ? velmora::whisperModelTierFromString(match.captured(1)) : std::nullopt;
        if (!tier) {
            std::fprintf(
                stderr, "velmora_stand_in_models: expected %sTIER:BYTES:SHA256, got %s\n", kOption, argv[i]);
            return 64;
        }
        identities[*tier] = { match.captured(2).toLongLong(), match.captured(3) };
    }
    passed.push_back(nullptr);

    return velmora::runApplication(
        int(passed.size()) - 1, passed.data(), [identities](velmora::TrovikApp::Options& options) {
            options.whisperModelIdentities = [identities](WhisperModelTier tier) {
                const auto given = identities.find(tier);
                return given != identities.end() ? given->second
                                                 : velmora::WhisperModelManager::defaultIdentity(tier);
            };
        });
}
