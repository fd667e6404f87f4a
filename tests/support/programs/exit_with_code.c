/* exit_with_code <code> [text]
 * Writes "<text>\n" to stdout and "err:<text>\n" to stderr, then exits with
 * <code> at once, without reading stdin. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (argc > 2) {
        printf("%s\n", argv[2]);
        fprintf(stderr, "err:%s\n", argv[2]);
    }
    fflush(stdout);
    return atoi(argv[1]);
}
