// ModelScope's file list for the Qwen model, as the mirror answers: what is
// taken is only the permitted names, each once, with a bounded size, hex
// digests and no path of its own, the weights last.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"

#include <QSet>

using velmora::QwenModelScopeDownload;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(modelscope_manifest)
{
    const auto files = QwenModelScopeDownload::files(input.toByteArray());
    if (!files)
        return;
    require(!files->isEmpty(), "a taken list names files");
    require(files->back().Path == QLatin1String("model.safetensors"), "the weights come last");
    QSet<QString> names;
    for (const QwenModelScopeDownload::File& file : *files) {
        require(!names.contains(file.Path), "a name is taken once");
        names.insert(file.Path);
        require(!file.Path.isEmpty() && !file.Path.contains(u'/') && !file.Path.contains(u'\\')
                && !file.Path.startsWith(u'.'),
            "a name is a plain file name");
        require(file.Size >= 1 && file.Size <= QwenModelScopeDownload::kLargestFileSize, "a size is bounded");
        require(QwenModelScopeDownload::isHex(file.Sha256, 64), "a digest is 64 hex digits");
        require(QwenModelScopeDownload::isHex(file.Revision, 40), "a revision is 40 hex digits");
    }
    require(QwenModelScopeDownload::files(input.toByteArray()) == files, "the same list reads the same");
}
