/* Stands in for whisper.cpp's whisper-server. Takes its real arguments
 * (-m <model> --host <host> --port <port> --request-path <prefix> ...) and
 * answers GET <prefix>/health and POST <prefix>/inference on that address,
 * one connection at a time, each closed after its answer.
 *
 * The "model" file is its script, one key=value per line:
 *   health_unready=N   the first N health probes get 503 "loading model"
 *   health=never       every health probe gets 503
 *   stderr=TEXT        written to standard error at start (repeatable)
 *   request_stderr=TEXT written to standard error on each inference
 *   answer=STATUS BODY an inference answer; repeatable, used in order, the
 *                      last one repeats. "answer=exit" exits once the request
 *                      is read, "answer=hang" never answers.
 *   answer_delay_ms=N  wait before each inference answer
 *   exit_after_ms=N    exit by itself N ms after start
 *   ignore_sigterm=1   SIGTERM does not end it
 *   record=DIR         appends its pid to DIR/launches, writes its arguments
 *                      to DIR/args-<pid> and the n-th inference body (from 1)
 *                      to DIR/request-<pid>-<n>
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_ANSWERS 16

static char* answers[MAX_ANSWERS];
static int answerCount = 0;
static long healthUnready = 0;
static int healthNever = 0;
static long answerDelayMs = 0;
static long exitAfterMs = -1;
static char record[4096] = "";
static char requestStderr[4096] = "";

static long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static void sleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void chomp(char* line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
}

static void readScript(const char* path)
{
    FILE* file = fopen(path, "r");
    if (!file)
        return;
    char* line = NULL;
    size_t size = 0;
    while (getline(&line, &size, file) >= 0) {
        chomp(line);
        char* eq = strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        const char* key = line;
        const char* value = eq + 1;
        if (strcmp(key, "health_unready") == 0)
            healthUnready = atol(value);
        else if (strcmp(key, "health") == 0)
            healthNever = strcmp(value, "never") == 0;
        else if (strcmp(key, "stderr") == 0)
            fprintf(stderr, "%s\n", value);
        else if (strcmp(key, "request_stderr") == 0)
            snprintf(requestStderr, sizeof requestStderr, "%s", value);
        else if (strcmp(key, "answer") == 0 && answerCount < MAX_ANSWERS)
            answers[answerCount++] = strdup(value);
        else if (strcmp(key, "answer_delay_ms") == 0)
            answerDelayMs = atol(value);
        else if (strcmp(key, "exit_after_ms") == 0)
            exitAfterMs = atol(value);
        else if (strcmp(key, "ignore_sigterm") == 0)
            signal(SIGTERM, SIG_IGN);
        else if (strcmp(key, "record") == 0)
            snprintf(record, sizeof record, "%s", value);
    }
    free(line);
    fclose(file);
    fflush(stderr);
}

static void writeFile(const char* path, const char* mode, const char* data, size_t size)
{
    FILE* file = fopen(path, mode);
    if (!file)
        return;
    fwrite(data, 1, size, file);
    fclose(file);
}

static void sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= (size_t)n;
    }
}

static void respond(int fd, int status, const char* body)
{
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 503 ? "Service Unavailable" : "Status";
    char head[256];
    int n = snprintf(head, sizeof head,
                     "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                     status, reason, strlen(body));
    sendAll(fd, head, (size_t)n);
    sendAll(fd, body, strlen(body));
}

/* Reads one request; returns the whole message, with *bodyOffset where the body starts. */
static char* readRequest(int fd, size_t* total, size_t* bodyOffset)
{
    size_t capacity = 65536, size = 0;
    char* buffer = malloc(capacity + 1);
    long contentLength = -1;
    for (;;) {
        if (size == capacity) {
            capacity *= 2;
            buffer = realloc(buffer, capacity + 1);
        }
        ssize_t n = recv(fd, buffer + size, capacity - size, 0);
        if (n <= 0)
            break;
        size += (size_t)n;
        buffer[size] = '\0';
        char* end = strstr(buffer, "\r\n\r\n");
        if (!end)
            continue;
        *bodyOffset = (size_t)(end - buffer) + 4;
        if (contentLength < 0) {
            contentLength = 0;
            for (char* line = buffer; line && line < end; line = strstr(line, "\r\n") ? strstr(line, "\r\n") + 2 : NULL) {
                if (strncasecmp(line, "Content-Length:", 15) == 0)
                    contentLength = atol(line + 15);
            }
        }
        if (size >= *bodyOffset + (size_t)contentLength)
            break;
    }
    *total = size;
    return buffer;
}

int main(int argc, char** argv)
{
    const char* host = "127.0.0.1";
    const char* prefix = "";
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-m") == 0)
            readScript(argv[i + 1]);
        else if (strcmp(argv[i], "--host") == 0)
            host = argv[i + 1];
        else if (strcmp(argv[i], "--port") == 0)
            port = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--request-path") == 0)
            prefix = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);
    const long started = nowMs();

    if (record[0]) {
        char path[4200], line[64];
        snprintf(path, sizeof path, "%s/launches", record);
        int n = snprintf(line, sizeof line, "%d\n", (int)getpid());
        writeFile(path, "a", line, (size_t)n);
        snprintf(path, sizeof path, "%s/args-%d", record, (int)getpid());
        FILE* file = fopen(path, "w");
        if (file) {
            for (int i = 1; i < argc; ++i)
                fprintf(file, "%s\n", argv[i]);
            fclose(file);
        }
    }

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0
        || listen(listener, 16) != 0) {
        fprintf(stderr, "error: failed to bind %s:%d: %s\n", host, port, strerror(errno));
        return 1;
    }
    fprintf(stderr, "whisper server listening at http://%s:%d%s\n", host, port, prefix);
    fflush(stderr);

    char healthPath[4200], inferencePath[4200];
    snprintf(healthPath, sizeof healthPath, "%s/health", prefix);
    snprintf(inferencePath, sizeof inferencePath, "%s/inference", prefix);
    long healthCount = 0;
    int inferenceCount = 0;

    for (;;) {
        int wait = -1;
        if (exitAfterMs >= 0) {
            long left = started + exitAfterMs - nowMs();
            if (left <= 0)
                return 0;
            wait = (int)left;
        }
        struct pollfd pfd = {listener, POLLIN, 0};
        if (poll(&pfd, 1, wait) <= 0)
            continue;
        int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        size_t total = 0, bodyOffset = 0;
        char* message = readRequest(fd, &total, &bodyOffset);
        char method[16] = "", target[4200] = "";
        sscanf(message, "%15s %4199s", method, target);

        if (strcmp(method, "GET") == 0 && strcmp(target, healthPath) == 0) {
            ++healthCount;
            if (healthNever || healthCount <= healthUnready)
                respond(fd, 503, "{\"status\":\"loading model\"}");
            else
                respond(fd, 200, "{\"status\":\"ok\"}");
        } else if (strcmp(method, "POST") == 0 && strcmp(target, inferencePath) == 0) {
            ++inferenceCount;
            if (record[0]) {
                char path[4300];
                snprintf(path, sizeof path, "%s/request-%d-%d", record, (int)getpid(), inferenceCount);
                writeFile(path, "w", message + bodyOffset, total - bodyOffset);
            }
            if (requestStderr[0]) {
                fprintf(stderr, "%s\n", requestStderr);
                fflush(stderr);
            }
            const char* answer = answerCount == 0 ? "200 {\"text\":\"\"}"
                                                  : answers[inferenceCount <= answerCount ? inferenceCount - 1 : answerCount - 1];
            if (answerDelayMs > 0)
                sleepMs(answerDelayMs);
            if (strcmp(answer, "exit") == 0)
                _exit(1);
            if (strcmp(answer, "hang") == 0) {
                for (;;)
                    pause();
            }
            int status = atoi(answer);
            const char* body = strchr(answer, ' ');
            respond(fd, status, body ? body + 1 : "");
        } else {
            respond(fd, 404, "{\"error\":\"not found\"}");
        }
        free(message);
        shutdown(fd, SHUT_WR);
        close(fd);
    }
}
