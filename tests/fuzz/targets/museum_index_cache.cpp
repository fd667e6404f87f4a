// The museum's index cache ("index-cache-v1.bin") as a crash, another
// version or a damaged disk left it: what reads writes back and reads again
// as the same content. The file is zstd frames of one CBOR map; an input
// starting with "CBOR" is that map, framed here first, so the fuzzer reaches
// the content's reader as well as the frames'.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"

#include <zstd.h>

using velmora::fuzz::require;
namespace File = velmora::MuseumIndexCacheFile;

VELMORA_FUZZ_TARGET(museum_index_cache)
{
    QByteArray bytes = input.toByteArray();
    if (input.startsWith("CBOR")) {
        const QByteArrayView map = input.sliced(4);
        QByteArray framed(qsizetype(ZSTD_compressBound(std::size_t(map.size()))), Qt::Uninitialized);
        const std::size_t size = ZSTD_compress(framed.data(), std::size_t(framed.size()), map.data(),
            std::size_t(map.size()), 1);
        if (ZSTD_isError(size))
            return;
        framed.resize(qsizetype(size));
        bytes = framed;
    }
    const auto content = File::decode(bytes);
    if (!content)
        return;
    const QByteArray encoded = File::encode(*content);
    require(!encoded.isEmpty(), "a read cache writes back");
    const auto reread = File::decode(encoded);
    require(reread.has_value(), "a written cache reads back");
    require(*reread == *content, "a written cache reads back the same");
}
