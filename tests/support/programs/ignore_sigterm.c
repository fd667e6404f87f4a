/* Ignores SIGTERM and waits until it is killed. With "--grandchild" it first
 * forks a child of its own that ignores SIGTERM too and stays in the same
 * process group. Prints "ready <pid> <grandchild pid or 0>" once SIGTERM is
 * ignored, so a test knows the signal can no longer end it. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    signal(SIGTERM, SIG_IGN);
    pid_t grandchild = 0;
    if (argc > 1 && strcmp(argv[1], "--grandchild") == 0) {
        grandchild = fork();
        if (grandchild < 0)
            return 2;
        if (grandchild == 0) {
            for (;;)
                pause();
        }
    }
    printf("ready %d %d\n", (int)getpid(), (int)grandchild);
    fflush(stdout);
    for (;;)
        pause();
}
