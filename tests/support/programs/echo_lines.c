/* Copies each line of stdin to stdout as soon as the line is complete, and
 * exits 0 at the end of stdin. */
#include <stdio.h>

int main(void)
{
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        fputs(line, stdout);
        fflush(stdout);
    }
    return 0;
}
