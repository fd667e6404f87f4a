/* flood_output <stdout bytes> <stderr bytes>
 * Writes the given number of bytes to stdout and to stderr, alternating 4 KiB
 * blocks between the two so that both pipes fill up at the same time, then
 * exits 0. Byte i of either stream is '\n' when i % 64 == 63, otherwise
 * 'a' + i % 26, so a reader can check every byte. */
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static char patternByte(unsigned long long i)
{
    return i % 64 == 63 ? '\n' : (char)('a' + i % 26);
}

/* Writes the next block of one stream; returns 0 when it is complete. */
static int writeBlock(int fd, unsigned long long* written, unsigned long long total)
{
    char block[4096];
    size_t n = 0;
    while (n < sizeof block && *written + n < total) {
        block[n] = patternByte(*written + n);
        ++n;
    }
    size_t off = 0;
    while (off < n) {
        ssize_t w = write(fd, block + off, n - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            exit(3);
        off += (size_t)w;
    }
    *written += n;
    return *written < total;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    unsigned long long outTotal = strtoull(argv[1], 0, 10);
    unsigned long long errTotal = strtoull(argv[2], 0, 10);
    unsigned long long out = 0, err = 0;
    int outMore = outTotal > 0, errMore = errTotal > 0;
    while (outMore || errMore) {
        if (outMore)
            outMore = writeBlock(1, &out, outTotal);
        if (errMore)
            errMore = writeBlock(2, &err, errTotal);
    }
    return 0;
}
