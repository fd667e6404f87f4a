/* print_env             prints each environment entry, one per line
 * print_env --args ...  prints each following argument, one per line
 * print_env --cwd       prints the working directory */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--args") == 0) {
        for (int i = 2; i < argc; ++i)
            printf("%s\n", argv[i]);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--cwd") == 0) {
        char buffer[4096];
        if (!getcwd(buffer, sizeof buffer))
            return 2;
        printf("%s\n", buffer);
        return 0;
    }
    for (char** entry = environ; *entry; ++entry)
        printf("%s\n", *entry);
    return 0;
}
