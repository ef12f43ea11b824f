/* Another program that holds ports, for the benchmarks that start the
 * application beside it: listens on every address of each port from FIRST
 * on (COUNT of them), says "holding N ports" once it does, and lets them go
 * when its standard input ends or it is told to stop.
 *
 *     zantaro-port-holder FIRST COUNT
 */
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: zantaro-port-holder FIRST COUNT\n");
        return 2;
    }
    const long first = strtol(argv[1], NULL, 10);
    const long count = strtol(argv[2], NULL, 10);
    if (first < 1 || count < 0 || first + count - 1 > 65535) {
        fprintf(stderr, "zantaro-port-holder: ports %s and %s on are not TCP ports\n", argv[1], argv[2]);
        return 2;
    }
    long held = 0;
    for (long port = first; port < first + count; ++port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address = {0};
        address.sin_family = AF_INET;
        address.sin_port = htons((unsigned short)port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 16) != 0) {
            perror("zantaro-port-holder");
            fprintf(stderr, "zantaro-port-holder: port %ld could not be held\n", port);
            if (fd >= 0) close(fd);
            continue;
        }
        ++held;
    }
    printf("holding %ld ports\n", held);
    fflush(stdout);
    /* Until the standard input ends; the descriptors close with the process. */
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
