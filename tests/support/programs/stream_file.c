/* stream_file <file> [content-type]
 * A small HTTP/1.1 server on 127.0.0.1: prints "<port>\n" once it listens,
 * then answers every GET, whatever its path, with the whole file (200,
 * Content-Length, the content type, default application/gzip) read and sent
 * in 64 KiB pieces, and closes the connection. Runs until it is killed. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static int sendAll(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return -1;
        bytes += sent;
        length -= (size_t)sent;
    }
    return 0;
}

/* Reads up to the blank line that ends the request's head. */
static int readHead(int fd)
{
    char buffer[8192];
    size_t used = 0;
    while (used < sizeof buffer - 1) {
        ssize_t got = recv(fd, buffer + used, sizeof buffer - 1 - used, 0);
        if (got <= 0)
            return -1;
        used += (size_t)got;
        buffer[used] = '\0';
        if (strstr(buffer, "\r\n\r\n"))
            return 0;
    }
    return -1;
}

static void answer(int client, const char* path, const char* type)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (file < 0 || fstat(file, &info) != 0) {
        const char* missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, missing, strlen(missing));
        if (file >= 0)
            close(file);
        return;
    }
    char head[256];
    int length = snprintf(head, sizeof head,
        "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lld\r\nConnection: close\r\n\r\n", type,
        (long long)info.st_size);
    if (sendAll(client, head, (size_t)length) == 0) {
        static char piece[64 * 1024];
        ssize_t got;
        while ((got = read(file, piece, sizeof piece)) > 0)
            if (sendAll(client, piece, (size_t)got) != 0)
                break;
    }
    close(file);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* type = argc > 2 ? argv[2] : "application/gzip";
    signal(SIGPIPE, SIG_IGN);
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (server < 0 || bind(server, (struct sockaddr*)&address, sizeof address) != 0 || listen(server, 8) != 0
        || getsockname(server, (struct sockaddr*)&address, &size) != 0)
        return 1;
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    for (;;) {
        int client = accept4(server, NULL, NULL, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (readHead(client) == 0)
            answer(client, argv[1], type);
        shutdown(client, SHUT_WR);
        close(client);
    }
}
