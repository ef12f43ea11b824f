#define _GNU_SOURCE
/* Another account's flood of connects, for the window's link under one.
 * Started as that account, it connects to the 127.0.0.1 ports its input
 * names, from THREADS threads as fast as they can, each connect from a
 * loopback address of its own choosing, never waiting for one to finish and
 * closing each at once: the crowd a second account makes once it sees a new
 * port in /proc/net/tcp. It ends when its input ends or SECONDS have passed,
 * whichever comes first.
 *
 * Input lines: "PORT" floods that port too, "only PORT" that one alone,
 * "count" prints "CONNECTS <connects made so far>".
 *
 *   connect_flood THREADS SECONDS */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kMaxPorts = 16, kMaxThreads = 16 };

static _Atomic unsigned short ports[kMaxPorts];
static atomic_int portCount;
static atomic_long connects;
static atomic_int ending;

static double now(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + (double)at.tv_nsec / 1e9;
}

static void* flood(void* seedArgument) {
    unsigned seed = (unsigned)(size_t)seedArgument * 7919u + 1u;
    for (unsigned round = 0; !atomic_load(&ending); ++round) {
        const int count = atomic_load(&portCount);
        if (count == 0) {
            usleep(200);
            continue;
        }
        const unsigned short port = atomic_load(&ports[round % (unsigned)count]);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            usleep(100);
            continue;
        }
        /* A source address of 127/8 other than the target's own, so no pair
         * of addresses and ports runs out. */
        const unsigned r = (unsigned)rand_r(&seed);
        struct sockaddr_in source = {.sin_family = AF_INET};
        source.sin_addr.s_addr = htonl(0x7f000000u | (((r % 0xfffeu) + 2u) << 8) | (1u + r % 250u));
        bind(fd, (const struct sockaddr*)&source, sizeof source);
        struct sockaddr_in target = {.sin_family = AF_INET, .sin_port = htons(port)};
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (const struct sockaddr*)&target, sizeof target) == 0 || errno == EINPROGRESS) {
            atomic_fetch_add(&connects, 1);
        }
        close(fd);
    }
    return NULL;
}

/* One line of input. */
static void handle(const char* line) {
    if (strncmp(line, "count", 5) == 0) {
        printf("CONNECTS %ld\n", atomic_load(&connects));
        fflush(stdout);
        return;
    }
    int only = 0;
    if (strncmp(line, "only ", 5) == 0) {
        only = 1;
        line += 5;
    }
    const long port = strtol(line, NULL, 10);
    if (port <= 0 || port > 65535) return;
    if (only) {
        atomic_store(&ports[0], (unsigned short)port);
        atomic_store(&portCount, 1);
    } else if (atomic_load(&portCount) < kMaxPorts) {
        const int at = atomic_load(&portCount);
        atomic_store(&ports[at], (unsigned short)port);
        atomic_store(&portCount, at + 1);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: connect_flood THREADS SECONDS\n");
        return 2;
    }
    int threads = atoi(argv[1]);
    if (threads < 1) threads = 1;
    if (threads > kMaxThreads) threads = kMaxThreads;
    const double seconds = atof(argv[2]);
    const double start = now();

    pthread_t running[kMaxThreads];
    for (int i = 0; i < threads; ++i) pthread_create(&running[i], NULL, flood, (void*)(size_t)i);

    char line[64];
    size_t length = 0;
    while (now() - start < seconds) {
        struct pollfd input = {.fd = STDIN_FILENO, .events = POLLIN};
        if (poll(&input, 1, 100) <= 0) continue;
        char byte;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got <= 0) break;
        if (byte != '\n') {
            if (length + 1 < sizeof line) line[length++] = byte;
            continue;
        }
        line[length] = '\0';
        length = 0;
        handle(line);
    }
    atomic_store(&ending, 1);
    for (int i = 0; i < threads; ++i) pthread_join(running[i], NULL);
    printf("ENDED %ld\n", atomic_load(&connects));
    return 0;
}
