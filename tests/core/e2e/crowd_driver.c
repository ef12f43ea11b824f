/* Another account's crowd of connections, for the scale tests: started as
 * that account, it holds COUNT connections to 127.0.0.1:PORT open and
 * silent, and every second opens a new one for each the core closed, until
 * its input ends. Each line of input asks for its numbers, printed as
 * "OPEN <sockets open> CLOSED <closed by the core so far>" (a socket still
 * connecting counts as open).
 *
 *   crowd_driver PORT COUNT */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static struct sockaddr_in target;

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

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PORT COUNT\n", argv[0]);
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

    struct pollfd* sockets = calloc((size_t)count + 1, sizeof *sockets);
    if (!sockets) return 3;
    sockets[0].fd = STDIN_FILENO;
    sockets[0].events = POLLIN;
    for (int i = 1; i <= count; ++i) {
        sockets[i].fd = connecting();
        sockets[i].events = POLLIN;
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
            for (int i = 1; i <= count; ++i) open += sockets[i].fd >= 0;
            for (ssize_t at = 0; at < length; ++at) {
                if (asked[at] == '\n') printf("OPEN %d CLOSED %lu\n", open, closed);
            }
        }
        const int reopen = now() - reopened >= 1.0;
        if (reopen) reopened = now();
        for (int i = 1; i <= count; ++i) {
            if (sockets[i].fd < 0) {
                if (reopen) sockets[i].fd = connecting();
                continue;
            }
            if (!(sockets[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char byte;
            const ssize_t got = recv(sockets[i].fd, &byte, 1, 0);
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) continue;
            /* The end, a reset or a refused connect: the core let it go. */
            close(sockets[i].fd);
            ++closed;
            sockets[i].fd = -1;
        }
    }
    return 0;
}
