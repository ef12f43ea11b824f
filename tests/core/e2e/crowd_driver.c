#define _GNU_SOURCE  /* POLLRDHUP */
/* Another account's crowd of connections, for the scale tests: started as
 * that account, it holds COUNT connections to 127.0.0.1:PORT open and
 * silent, and every second opens a new one for each the core closed, until
 * its input ends. Each line of input asks for its numbers, printed as
 * "OPEN <sockets open> CLOSED <closed by the core so far> RELAYED <sockets
 * with a relay's bytes waiting>" (a socket still connecting counts as open).
 *
 * With BULK_HOST, each connection is a stalled client instead: as soon as it
 * is connected it sends, in one write, a SOCKS5 greeting (no login), a
 * CONNECT to BULK_HOST (the stand-in's bulk destination) and the line that
 * asks it for a gigabyte, then reads nothing, so the relay's bytes pile up
 * in every buffer on their way.
 *
 *   crowd_driver PORT COUNT [BULK_HOST] */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static struct sockaddr_in target;

/* A stalled client's request, when asked for: greeting, CONNECT, the bulk line. */
static char request[512];
static size_t requestLength;

/* The greeting's answer and the CONNECT reply with an IPv4 address: a socket
 * with more than this waiting has a relay's bytes. */
enum { kHandshakeReplies = 2 + 10 };

static double now(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + (double)at.tv_nsec / 1e9;
}

/* A socket connecting to the target, or -1 (tried again on the next round). */
static int connecting(void) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (const struct sockaddr*)&target, sizeof target) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

/* What a socket waits for: a silent one for anything, so that it sees its
 * end; a stalled one, which must not read, for its end alone, and to be
 * connected while its request is not sent. */
static short watched(int sent) {
    if (requestLength == 0) return POLLIN;
    return sent ? POLLRDHUP : POLLOUT | POLLRDHUP;
}

static void buildRequest(const char* host) {
    const size_t hostLength = strlen(host);
    if (hostLength > 255) exit(2);
    size_t at = 0;
    const unsigned char greeting[] = {5, 1, 0, 5, 1, 0, 3};
    memcpy(request, greeting, sizeof greeting);
    at += sizeof greeting;
    request[at++] = (char)hostLength;
    memcpy(request + at, host, hostLength);
    at += hostLength;
    request[at++] = 0;
    request[at++] = 9;
    at += (size_t)snprintf(request + at, sizeof request - at, "SEND 1073741824\n");
    requestLength = at;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s PORT COUNT [BULK_HOST]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int count = atoi(argv[2]);
    target.sin_family = AF_INET;
    target.sin_port = htons((uint16_t)atoi(argv[1]));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (argc == 4) buildRequest(argv[3]);

    struct pollfd* sockets = calloc((size_t)count + 1, sizeof *sockets);
    int* sent = calloc((size_t)count + 1, sizeof *sent);
    if (!sockets || !sent) return 3;
    sockets[0].fd = STDIN_FILENO;
    sockets[0].events = POLLIN;
    for (int i = 1; i <= count; ++i) {
        sockets[i].fd = connecting();
        sockets[i].events = watched(0);
    }
    unsigned long closed = 0;
    double reopened = now();
    for (;;) {
        if (poll(sockets, (nfds_t)count + 1, 100) < 0 && errno != EINTR) return 4;
        if (sockets[0].revents) {
            char asked[256];
            const ssize_t length = read(STDIN_FILENO, asked, sizeof asked);
            if (length <= 0) break;
            int open = 0;
            int relayed = 0;
            for (int i = 1; i <= count; ++i) {
                if (sockets[i].fd < 0) continue;
                ++open;
                int waiting = 0;
                if (ioctl(sockets[i].fd, FIONREAD, &waiting) == 0 && waiting > kHandshakeReplies) ++relayed;
            }
            for (ssize_t at = 0; at < length; ++at) {
                if (asked[at] == '\n') printf("OPEN %d CLOSED %lu RELAYED %d\n", open, closed, relayed);
            }
        }
        const int reopen = now() - reopened >= 1.0;
        if (reopen) reopened = now();
        for (int i = 1; i <= count; ++i) {
            if (sockets[i].fd < 0) {
                if (reopen) {
                    sockets[i].fd = connecting();
                    sent[i] = 0;
                    sockets[i].events = watched(0);
                }
                continue;
            }
            const short events = sockets[i].revents;
            int ended = (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
            if (!ended && requestLength > 0 && !sent[i] && (events & POLLOUT)) {
                ended = send(sockets[i].fd, request, requestLength, MSG_NOSIGNAL) != (ssize_t)requestLength;
                sent[i] = 1;
                sockets[i].events = watched(1);
            }
            if (!ended && requestLength == 0 && (events & POLLIN)) {
                char byte;
                const ssize_t got = recv(sockets[i].fd, &byte, 1, 0);
                ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (!ended) continue;
            /* The end, a reset or a refused connect: the core let it go. */
            close(sockets[i].fd);
            ++closed;
            sockets[i].fd = -1;
        }
    }
    return 0;
}
