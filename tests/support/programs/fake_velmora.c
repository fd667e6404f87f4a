/* Stands in for the program of an installed application tree
 * (<tree>/bin/velmora). On start it records itself in the folder named by
 * $VELMORA_FAKE_APP_LOG: a file named after its pid that holds the tree's
 * identity file (<tree>/velmora-release.json), written whole under a
 * temporary name first. Then it exits with the number in <tree>/exit-status
 * when that file exists, as a program that cannot start. Otherwise it creates
 * the file named by $VELMORA_UPDATE_STARTED, as the application does once it
 * is up, and exits after the number of seconds in <tree>/run-seconds when
 * that file exists, or else stays up until it is killed (at most a minute,
 * so a failed test leaves nothing running for long). */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static size_t readFile(const char* path, char* buffer, size_t size)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    size_t n = fread(buffer, 1, size, file);
    fclose(file);
    return n;
}

int main(void)
{
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return 3;
    exe[length] = '\0';
    /* <tree>/bin/velmora → <tree> */
    for (int i = 0; i < 2; ++i) {
        char* slash = strrchr(exe, '/');
        if (!slash)
            return 3;
        *slash = '\0';
    }

    char path[PATH_MAX + 32];
    char identity[65536];
    snprintf(path, sizeof path, "%s/velmora-release.json", exe);
    size_t identityLength = readFile(path, identity, sizeof identity);

    const char* log = getenv("VELMORA_FAKE_APP_LOG");
    if (log) {
        char temporary[PATH_MAX], final[PATH_MAX];
        snprintf(temporary, sizeof temporary, "%s/.%d.tmp", log, (int)getpid());
        snprintf(final, sizeof final, "%s/%d", log, (int)getpid());
        FILE* out = fopen(temporary, "wb");
        if (!out)
            return 4;
        fwrite(identity, 1, identityLength, out);
        if (fclose(out) != 0 || rename(temporary, final) != 0)
            return 4;
    }

    char status[32] = { 0 };
    snprintf(path, sizeof path, "%s/exit-status", exe);
    if (readFile(path, status, sizeof status - 1) > 0)
        return atoi(status);

    const char* marker = getenv("VELMORA_UPDATE_STARTED");
    if (marker) {
        FILE* started = fopen(marker, "wb");
        if (!started || fclose(started) != 0)
            return 5;
    }
    char seconds[32] = { 0 };
    snprintf(path, sizeof path, "%s/run-seconds", exe);
    if (readFile(path, seconds, sizeof seconds - 1) > 0) {
        sleep((unsigned)atoi(seconds));
        return 0;
    }
    alarm(60);
    for (;;)
        pause();
}
