/* Stands in for whisper.cpp's whisper-server (as of 1.9.1). Takes its real
 * arguments (-m <model> --host <host> --port <port> --request-path <prefix>
 * ...) and answers GET <prefix>/health and POST <prefix>/inference on that
 * address. Like the real one it loads the model before it binds the port,
 * allows the port to be shared (SO_REUSEPORT), keeps connections alive,
 * refuses audio it cannot decode with a 400, names the language in full
 * ("english") in its verbose JSON, and exits with status 0 on its first
 * SIGTERM but at once with status 1 on a second one.
 *
 * The "model" file is its script, one key=value per line:
 *   load_ms=N          the model load takes N ms (before the port is bound)
 *   shutdown_ms=N      the graceful exit after SIGTERM takes N ms (100)
 *   health_unready=N   the first N health probes get 503 "loading model"
 *   health=never       every health probe gets 503
 *   stderr=TEXT        written to standard error at start (repeatable)
 *   request_stderr=TEXT written to standard error on each inference
 *   answer=STATUS BODY an inference answer for decodable audio; repeatable,
 *                      used in order, the last one repeats. "answer=exit"
 *                      exits once the request is read, "answer=hang" never
 *                      answers. Without one: verbose JSON with empty text.
 *   launch=N           the answer= lines after it, up to the next launch= or
 *                      lane=, serve only the N-th launch (from 1) that
 *                      record=DIR counts in DIR/servers; the answers before
 *                      any launch= serve every launch that has none of its
 *                      own
 *   lane=N             the same for the second lane beside the N-th launch:
 *                      a server started in a session of its own, which
 *                      DIR/servers does not count. A lane without lines of
 *                      its own answers as its launch does.
 *   answer_delay_ms=N  wait before each inference answer; after a launch=
 *                      line, for that launch alone
 *   silence_unanswered=1 audio without speech (16-bit samples whose mean
 *                      magnitude stays below 0.008 of full scale in every
 *                      half second) gets the empty answer, as the real one
 *                      gives nothing for silence, and takes no answer= line
 *   progress_ms=N      with -pp, while it holds an answer (its delay, or a
 *                      hang), a progress line to standard error every N ms,
 *                      "whisper_print_progress_callback: progress =   5%",
 *                      in steps of 5 up to 100 per request, as the real one
 *                      prints while it decodes
 *   chatter=TEXT       while it holds an answer, TEXT to standard error every
 *   chatter_ms=N       N ms (500): a server that prints but does not decode
 *   exit_after_ms=N    exit by itself N ms after start
 *   ignore_sigterm=1   SIGTERM does not end it
 *   record=DIR         appends its pid to DIR/launches (and, unless it is a
 *                      lane, to DIR/servers), writes its arguments
 *                      to DIR/args-<pid>, its GOMP_SPINCOUNT ("unset"
 *                      without one) to DIR/spin-<pid>, its session's id to
 *                      DIR/session-<pid>, the n-th inference body (from 1)
 *                      to DIR/request-<pid>-<n>, a line to
 *                      DIR/signals-<pid> for each SIGTERM or SIGINT, and
 *                      DIR/dropped-<pid>-<n> for a request whose client
 *                      went away while it held the answer
 *
 * Like the real one (its abort callback asks whether the connection
 * closed), it stops holding an answer when the client goes away, prints
 * "client disconnected, aborted processing" and answers nothing.
 *   answer_after_peer=1 with record=, each inference answer waits (up to
 *                      20 s) until another server recording to the same DIR
 *                      has recorded its request of the same number: both
 *                      sides of a race hold the request before either answers
 *   record_lengths=1   DIR/request-<pid>-<n> holds only the size in bytes of
 *                      the WAV data chunk of the request's "file" part, in
 *                      decimal (-1 when there is none), not the whole body
 */
/* memmem */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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
static int answerLaunches[MAX_ANSWERS];
static int answerCount = 0;
static int scriptLaunch = 0;
static long healthUnready = 0;
static int healthNever = 0;
static long answerDelayMs = 0;
#define MAX_LAUNCHES 16
/* By launch number, lanes' (negative) included, offset by MAX_LAUNCHES. */
static long launchDelayMs[2 * MAX_LAUNCHES + 1];
static int launchDelaySet[2 * MAX_LAUNCHES + 1];
static int silenceUnanswered = 0;
static int printProgress = 0;
static long progressMs = 0;
static char chatter[4096] = "";
static long chatterMs = 500;
static long exitAfterMs = -1;
static char record[4096] = "";
static char requestStderr[4096] = "";
static long loadMs = 0;
static long shutdownMs = 100;
static int ignoreSigterm = 0;
static int recordLengths = 0;
static int answerAfterPeer = 0;
static char signalsPath[4300] = "";
static volatile sig_atomic_t terminating = 0;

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
        else if (strcmp(key, "answer") == 0 && answerCount < MAX_ANSWERS) {
            answerLaunches[answerCount] = scriptLaunch;
            answers[answerCount++] = strdup(value);
        } else if (strcmp(key, "launch") == 0)
            scriptLaunch = atoi(value);
        else if (strcmp(key, "lane") == 0)
            scriptLaunch = -atoi(value);
        else if (strcmp(key, "answer_delay_ms") == 0 && scriptLaunch != 0 && abs(scriptLaunch) <= MAX_LAUNCHES) {
            launchDelayMs[scriptLaunch + MAX_LAUNCHES] = atol(value);
            launchDelaySet[scriptLaunch + MAX_LAUNCHES] = 1;
        } else if (strcmp(key, "answer_delay_ms") == 0)
            answerDelayMs = atol(value);
        else if (strcmp(key, "silence_unanswered") == 0)
            silenceUnanswered = atoi(value);
        else if (strcmp(key, "progress_ms") == 0)
            progressMs = atol(value);
        else if (strcmp(key, "chatter") == 0)
            snprintf(chatter, sizeof chatter, "%s", value);
        else if (strcmp(key, "chatter_ms") == 0)
            chatterMs = atol(value);
        else if (strcmp(key, "exit_after_ms") == 0)
            exitAfterMs = atol(value);
        else if (strcmp(key, "ignore_sigterm") == 0)
            ignoreSigterm = 1;
        else if (strcmp(key, "record_lengths") == 0)
            recordLengths = atoi(value);
        else if (strcmp(key, "answer_after_peer") == 0)
            answerAfterPeer = atoi(value);
        else if (strcmp(key, "load_ms") == 0)
            loadMs = atol(value);
        else if (strcmp(key, "shutdown_ms") == 0)
            shutdownMs = atol(value);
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

static int countLines(const char* path)
{
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    int lines = 0;
    for (int c; (c = fgetc(file)) != EOF;)
        lines += c == '\n';
    fclose(file);
    return lines;
}

static int hasAnswersOf(int launch)
{
    for (int i = 0; i < answerCount; ++i) {
        if (answerLaunches[i] == launch)
            return 1;
    }
    return 0;
}

/* Keeps the answers of this launch (a lane's: -launch): its own when the
 * script has some, else a lane's launch's, else those of no launch in
 * particular. The delay likewise. */
static void keepAnswersOfLaunch(int launch)
{
    const int server = launch < 0 ? -launch : launch;
    if (server <= MAX_LAUNCHES) {
        if (launchDelaySet[launch + MAX_LAUNCHES])
            answerDelayMs = launchDelayMs[launch + MAX_LAUNCHES];
        else if (launch < 0 && launchDelaySet[server + MAX_LAUNCHES])
            answerDelayMs = launchDelayMs[server + MAX_LAUNCHES];
    }
    const int wanted = hasAnswersOf(launch) ? launch : launch < 0 && hasAnswersOf(server) ? server : 0;
    int kept = 0;
    for (int i = 0; i < answerCount; ++i) {
        if (answerLaunches[i] == wanted)
            answers[kept++] = answers[i];
        else
            free(answers[i]);
    }
    answerCount = kept;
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

static void respondAs(int fd, int status, const char* contentType, const char* body, int keepAlive)
{
    const char* reason = status == 200   ? "OK"
                         : status == 400 ? "Bad Request"
                         : status == 404 ? "Not Found"
                         : status == 503 ? "Service Unavailable"
                                         : "Status";
    char head[512];
    int n = snprintf(head, sizeof head,
                     "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: %s\r\n"
                     "Server: whisper.cpp\r\n\r\n",
                     status, reason, contentType, strlen(body), keepAlive ? "keep-alive" : "close");
    sendAll(fd, head, (size_t)n);
    sendAll(fd, body, strlen(body));
}

static void respond(int fd, int status, const char* body, int keepAlive)
{
    respondAs(fd, status, "application/json", body, keepAlive);
}

/* First SIGTERM or SIGINT: finish gracefully; a second one: out at once, as whisper-server does. */
static void onTerminate(int signalNumber)
{
    (void)signalNumber;
    if (signalsPath[0]) {
        int fd = open(signalsPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, "TERM\n", 5);
            (void)ignored;
            close(fd);
        }
    }
    if (terminating) {
        static const char message[] = "Received second interrupt, terminating immediately.\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(1);
    }
    terminating = 1;
}

static void exitGracefully(void)
{
    printf("\nCaught signal 15, shutting down gracefully...\n");
    fflush(stdout);
    sleepMs(shutdownMs);
    exit(0);
}

/* Whether the client on `fd` has gone away: its end is closed (whatever it
 * sent before is read and dropped). */
static int clientGone(int fd)
{
    struct pollfd watch = { fd, POLLIN | POLLRDHUP, 0 };
    if (poll(&watch, 1, 0) <= 0)
        return 0;
    if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return 1;
    char drop[4096];
    const ssize_t got = recv(fd, drop, sizeof drop, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

/* Holds an answer for `ms` (for good when negative), printing what the
 * script asks for meanwhile: progress lines (only with -pp, at most up to
 * 100%), chatter. Returns 0 early, without the rest of the wait, when the
 * client on `fd` goes away; 1 when the wait ran out. */
static int holdAnswer(long ms, int fd)
{
    const long start = nowMs();
    long nextProgress = start + progressMs, nextChatter = start + chatterMs;
    int percent = 0;
    for (;;) {
        const long now = nowMs();
        if (ms >= 0 && now >= start + ms)
            return 1;
        if (clientGone(fd))
            return 0;
        if (printProgress && progressMs > 0 && percent < 100 && now >= nextProgress) {
            percent += 5;
            fprintf(stderr, "whisper_print_progress_callback: progress = %3d%%\n", percent);
            fflush(stderr);
            nextProgress += progressMs;
        }
        if (chatter[0] && chatterMs > 0 && now >= nextChatter) {
            fprintf(stderr, "%s\n", chatter);
            fflush(stderr);
            nextChatter += chatterMs;
        }
        long wait = ms >= 0 ? start + ms - now : 1000;
        if (printProgress && progressMs > 0 && percent < 100 && nextProgress - now < wait)
            wait = nextProgress - now;
        if (chatter[0] && chatterMs > 0 && nextChatter - now < wait)
            wait = nextChatter - now;
        /* A look at the client at least every 10 ms, as often as the real
         * one asks between the steps of its decode. */
        if (wait > 10)
            wait = 10;
        sleepMs(wait > 0 ? wait : 0);
    }
}

static const char* findBytes(const char* data, size_t size, const char* needle, size_t needleSize)
{
    /* A part of ten minutes of audio is 19 MB: a search byte by byte would
       cost the server more than the client's own work. */
    return (const char*)memmem(data, size, needle, needleSize);
}

static unsigned long readLe32(const unsigned char* p)
{
    return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

/* The content of the multipart "file" part; NULL when there is none. */
static const char* filePart(const char* body, size_t size, size_t* partSize)
{
    const char* disposition = findBytes(body, size, "name=\"file\"", 11);
    if (!disposition)
        return NULL;
    const char* start = findBytes(disposition, size - (size_t)(disposition - body), "\r\n\r\n", 4);
    if (!start)
        return NULL;
    start += 4;
    /* The part ends at CRLF "--" boundary. */
    const char* end = findBytes(start, size - (size_t)(start - body), "\r\n--", 4);
    if (!end)
        return NULL;
    *partSize = (size_t)(end - start);
    return start;
}

/* Whether the audio is a RIFF/WAVE file with at least one sample in its data chunk. */
static int decodableWav(const char* audio, size_t size)
{
    const unsigned char* p = (const unsigned char*)audio;
    if (size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return 0;
    size_t at = 12;
    while (at + 8 <= size) {
        unsigned long chunk = readLe32(p + at + 4);
        if (memcmp(p + at, "data", 4) == 0)
            return chunk >= 2 && at + 8 + 2 <= size;
        at += 8 + chunk + (chunk & 1);
    }
    return 0;
}

/* The size of the data chunk of a RIFF/WAVE file; -1 when it has none. */
static long wavDataSize(const char* audio, size_t size)
{
    const unsigned char* p = (const unsigned char*)audio;
    if (!audio || size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return -1;
    size_t at = 12;
    while (at + 8 <= size) {
        unsigned long chunk = readLe32(p + at + 4);
        if (memcmp(p + at, "data", 4) == 0)
            return (long)chunk;
        at += 8 + chunk + (chunk & 1);
    }
    return -1;
}

/* Whether another server recording to the same folder has recorded its n-th
 * request, which it does once it has read all of it. */
static int peerHasRequest(int n)
{
    DIR* folder = opendir(record);
    if (!folder)
        return 0;
    char own[64];
    snprintf(own, sizeof own, "request-%d-", (int)getpid());
    char suffix[32];
    snprintf(suffix, sizeof suffix, "-%d", n);
    const size_t suffixLength = strlen(suffix);
    int found = 0;
    const struct dirent* entry;
    while (!found && (entry = readdir(folder)) != NULL) {
        const char* name = entry->d_name;
        const size_t length = strlen(name);
        found = strncmp(name, "request-", 8) == 0 && strncmp(name, own, strlen(own)) != 0 && length > suffixLength
            && strcmp(name + length - suffixLength, suffix) == 0;
    }
    closedir(folder);
    return found;
}

/* Whether a 16 kHz mono 16-bit WAV holds no speech: in every half second
 * the mean magnitude of its samples stays below 0.008 of full scale. */
static int silentWav(const char* audio, size_t size)
{
    const unsigned char* p = (const unsigned char*)audio;
    size_t at = 12;
    while (at + 8 <= size) {
        unsigned long chunk = readLe32(p + at + 4);
        if (memcmp(p + at, "data", 4) == 0) {
            size_t samples = chunk / 2;
            if (at + 8 + samples * 2 > size)
                samples = (size - at - 8) / 2;
            const unsigned char* data = p + at + 8;
            const size_t window = 8000;
            for (size_t start = 0; start < samples; start += window) {
                const size_t end = start + window < samples ? start + window : samples;
                double sum = 0;
                for (size_t i = start; i < end; ++i) {
                    const int sample = (short)(data[2 * i] | (data[2 * i + 1] << 8));
                    sum += sample < 0 ? -sample : sample;
                }
                if (sum / (double)(end - start) >= 0.008 * 32768.0)
                    return 0;
            }
            return 1;
        }
        at += 8 + chunk + (chunk & 1);
    }
    return 0;
}

/* Reads one request; returns the whole message, with *bodyOffset where the body starts. */
static char* readRequest(int fd, size_t* total, size_t* bodyOffset)
{
    size_t capacity = 65536, size = 0;
    *bodyOffset = 0;
    char* buffer = malloc(capacity + 1);
    long contentLength = -1;
    for (;;) {
        if (size == capacity) {
            capacity *= 2;
            buffer = realloc(buffer, capacity + 1);
        }
        ssize_t n = recv(fd, buffer + size, capacity - size, 0);
        if (n < 0 && errno == EINTR)
            continue;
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
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-pp") == 0)
            printProgress = 1;
    }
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
        snprintf(path, sizeof path, "%s/servers", record);
        const int lane = getsid(0) == getpid();
        if (!lane)
            writeFile(path, "a", line, (size_t)n);
        keepAnswersOfLaunch(lane ? -countLines(path) : countLines(path));
        snprintf(path, sizeof path, "%s/args-%d", record, (int)getpid());
        FILE* file = fopen(path, "w");
        if (file) {
            for (int i = 1; i < argc; ++i)
                fprintf(file, "%s\n", argv[i]);
            fclose(file);
        }
        snprintf(path, sizeof path, "%s/spin-%d", record, (int)getpid());
        const char* spin = getenv("GOMP_SPINCOUNT");
        writeFile(path, "w", spin ? spin : "unset", strlen(spin ? spin : "unset"));
        snprintf(signalsPath, sizeof signalsPath, "%s/signals-%d", record, (int)getpid());
        snprintf(path, sizeof path, "%s/session-%d", record, (int)getpid());
        char session[32];
        const int sessionLength = snprintf(session, sizeof session, "%d", (int)getsid(0));
        writeFile(path, "w", session, (size_t)sessionLength);
    }
    if (ignoreSigterm)
        signal(SIGTERM, SIG_IGN);

    /* The model loads first; only then is the port bound. */
    sleepMs(loadMs);

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0
        || listen(listener, 16) != 0) {
        fprintf(stderr, "\ncouldn't bind to server socket: hostname=%s port=%d\n\n", host, port);
        return 1;
    }
    printf("\nwhisper server listening at http://%s:%d\n\n", host, port);
    fflush(stdout);

    /* Installed after the bind, as whisper-server does; no SA_RESTART, so waits end. */
    if (!ignoreSigterm) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, NULL);
        sigaction(SIGINT, &action, NULL);
    }

    char healthPath[4200], inferencePath[4200];
    snprintf(healthPath, sizeof healthPath, "%s/health", prefix);
    snprintf(inferencePath, sizeof inferencePath, "%s/inference", prefix);
    long healthCount = 0;
    int inferenceCount = 0;
    int answeredCount = 0;

    enum { maxClients = 32, keepAliveMs = 5000 };
    int clients[maxClients];
    long lastActive[maxClients];
    int clientCount = 0;

    for (;;) {
        if (terminating)
            exitGracefully();
        int wait = 1000;
        if (exitAfterMs >= 0) {
            long left = started + exitAfterMs - nowMs();
            if (left <= 0)
                return 0;
            if (left < wait)
                wait = (int)left;
        }
        struct pollfd fds[maxClients + 1];
        fds[0].fd = listener;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        for (int i = 0; i < clientCount; ++i) {
            fds[i + 1].fd = clients[i];
            fds[i + 1].events = POLLIN;
            fds[i + 1].revents = 0;
        }
        if (poll(fds, (nfds_t)clientCount + 1, wait) < 0)
            continue;

        int ready[maxClients];
        int readyCount = 0;
        for (int i = 0; i < clientCount; ++i) {
            if (fds[i + 1].revents)
                ready[readyCount++] = clients[i];
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept(listener, NULL, NULL);
            if (fd >= 0) {
                if (clientCount == maxClients) {
                    close(clients[0]);
                    memmove(clients, clients + 1, sizeof clients[0] * (maxClients - 1));
                    memmove(lastActive, lastActive + 1, sizeof lastActive[0] * (maxClients - 1));
                    --clientCount;
                }
                clients[clientCount] = fd;
                lastActive[clientCount++] = nowMs();
            }
        }

        for (int r = 0; r < readyCount; ++r) {
            const int fd = ready[r];
            size_t total = 0, bodyOffset = 0;
            char* message = readRequest(fd, &total, &bodyOffset);
            int keepAlive = total > 0 && bodyOffset > 0;
            if (keepAlive) {
                for (char* line = message; line && line < message + bodyOffset;
                     line = strstr(line, "\r\n") ? strstr(line, "\r\n") + 2 : NULL) {
                    if (strncasecmp(line, "Connection: close", 17) == 0)
                        keepAlive = 0;
                }
            }
            char method[16] = "", target[4200] = "";
            if (total > 0)
                sscanf(message, "%15s %4199s", method, target);

            if (total == 0 || bodyOffset == 0) {
                /* The client went away. */
            } else if (strcmp(method, "GET") == 0 && strcmp(target, healthPath) == 0) {
                ++healthCount;
                if (healthNever || healthCount <= healthUnready)
                    respond(fd, 503, "{\"status\":\"loading model\"}", keepAlive);
                else
                    respond(fd, 200, "{\"status\":\"ok\"}", keepAlive);
            } else if (strcmp(method, "POST") == 0 && strcmp(target, inferencePath) == 0) {
                ++inferenceCount;
                if (record[0]) {
                    char path[4300];
                    snprintf(path, sizeof path, "%s/request-%d-%d", record, (int)getpid(), inferenceCount);
                    if (recordLengths) {
                        size_t partSize = 0;
                        const char* part = filePart(message + bodyOffset, total - bodyOffset, &partSize);
                        char line[32];
                        int n = snprintf(line, sizeof line, "%ld", wavDataSize(part, partSize));
                        writeFile(path, "w", line, (size_t)n);
                    } else {
                        writeFile(path, "w", message + bodyOffset, total - bodyOffset);
                    }
                }
                if (requestStderr[0]) {
                    fprintf(stderr, "%s\n", requestStderr);
                    fflush(stderr);
                }
                size_t audioSize = 0;
                const char* audio = filePart(message + bodyOffset, total - bodyOffset, &audioSize);
                if (!audio || !decodableWav(audio, audioSize)) {
                    /* The real one's error handler turns every 400 into this body. */
                    fprintf(stderr, audio ? "error: failed to read audio data\n"
                                          : "error: no 'file' field in the request\n");
                    fflush(stderr);
                    respondAs(fd, 400, "text/plain", "Invalid request", keepAlive);
                } else {
                    const int silent = silenceUnanswered && silentWav(audio, audioSize);
                    if (!silent)
                        ++answeredCount;
                    const int nth = silenceUnanswered ? answeredCount : inferenceCount;
                    const char* answer = answerCount == 0 || silent
                        ? NULL
                        : answers[nth <= answerCount ? nth - 1 : answerCount - 1];
                    int held = 1;
                    /* Both sides of a race hold the request before either answers. */
                    for (int waited = 0; answerAfterPeer && record[0] && waited < 20000
                         && !peerHasRequest(inferenceCount);
                         waited += 10)
                        usleep(10000);
                    if (answerDelayMs > 0)
                        held = holdAnswer(answerDelayMs, fd);
                    if (!held) {
                        fprintf(stderr, "client disconnected, aborted processing\n");
                        fflush(stderr);
                        if (record[0]) {
                            char path[4300];
                            snprintf(path, sizeof path, "%s/dropped-%d-%d", record, (int)getpid(), inferenceCount);
                            writeFile(path, "w", "", 0);
                        }
                        answer = "dropped";
                    }
                    if (answer && strcmp(answer, "exit") == 0)
                        _exit(1);
                    if (answer && strcmp(answer, "hang") == 0) {
                        if (progressMs > 0 || chatter[0])
                            holdAnswer(-1, fd);
                        for (;;)
                            pause();
                    }
                    if (answer && strcmp(answer, "dropped") == 0) {
                        keepAlive = 0;
                    } else if (answer) {
                        int status = atoi(answer);
                        const char* body = strchr(answer, ' ');
                        respond(fd, status, body ? body + 1 : "", keepAlive);
                    } else {
                        respond(fd, 200,
                                "{\"task\":\"transcribe\",\"language\":\"english\",\"duration\":1.0,"
                                "\"text\":\"\",\"segments\":[]}",
                                keepAlive);
                    }
                }
            } else {
                char body[4400];
                snprintf(body, sizeof body, "File Not Found (%s)", target);
                respondAs(fd, 404, "text/plain", body, keepAlive);
            }
            free(message);
            for (int i = 0; i < clientCount; ++i) {
                if (clients[i] != fd)
                    continue;
                if (keepAlive) {
                    lastActive[i] = nowMs();
                } else {
                    shutdown(fd, SHUT_WR);
                    close(fd);
                    clients[i] = clients[--clientCount];
                    lastActive[i] = lastActive[clientCount];
                }
                break;
            }
        }
        for (int i = 0; i < clientCount;) {
            if (nowMs() - lastActive[i] > keepAliveMs) {
                close(clients[i]);
                clients[i] = clients[--clientCount];
                lastActive[i] = lastActive[clientCount];
            } else {
                ++i;
            }
        }
    }
}
