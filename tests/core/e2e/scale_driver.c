/* The core alone in a process, driven through its C interface in the
 * application's order of calls, with the local API on: the scale tests and
 * the scale benchmark forward many ports through it and read its memory and
 * descriptors from /proc. A plain C program on the shared library, so
 * another build's library can stand in (LD_LIBRARY_PATH).
 *
 *   scale_driver SERVICE_URL ACCESS_TOKEN DATA_FILE START_PORT PORT_COUNT
 *                API_PORT CHANNEL_PORT CHANNEL_TOKEN [SOFT_LIMIT HARD_LIMIT]
 *
 * With the two limits it first sets its limit of open descriptors to them,
 * as a desktop session may have left it. It prints "LIMIT <soft> <hard>" once
 * the core has started and "READY" once the local API is asked to start
 * ("API WAITS" before it where another program has the API's port: the core
 * starts it once the port is free), then runs until its input ends and
 * leaves as the application does when its window closes: the data file
 * keeps every forward for the next start. Meanwhile each line
 * "FORMAT <address format>" on its input changes the address format, as the
 * header does, and is answered "FORMAT <SetSetting's result>" once done. */
#include "zantaro_core.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static int64_t len(const char* text) {
    return (int64_t)strlen(text);
}

int main(int argc, char** argv) {
    if (argc != 9 && argc != 11) {
        fprintf(stderr,
                "usage: %s SERVICE_URL ACCESS_TOKEN DATA_FILE START_PORT PORT_COUNT API_PORT CHANNEL_PORT "
                "CHANNEL_TOKEN [SOFT_LIMIT HARD_LIMIT]\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 11) {
        struct rlimit limit;
        limit.rlim_cur = (rlim_t)atoll(argv[9]);
        limit.rlim_max = (rlim_t)atoll(argv[10]);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            perror("setrlimit");
            return 3;
        }
    }
    const char* serviceUrl = argv[1];
    const char* accessToken = argv[2];
    const char* dataFile = argv[3];
    const int64_t startPort = atoll(argv[4]);
    const int64_t portCount = atoll(argv[5]);
    const int64_t apiPort = atoll(argv[6]);
    const int64_t channelPort = atoll(argv[7]);
    const char* channelToken = argv[8];
    const char* format = "127.0.0.1:%d";
    const char* device = "{\"device\":\"scale-driver\"}";

    SetRenewSetting(5, 3);
    struct rlimit started;
    getrlimit(RLIMIT_NOFILE, &started);
    printf("LIMIT %llu %llu\n", (unsigned long long)started.rlim_cur, (unsigned long long)started.rlim_max);
    SetSaveFile(dataFile, len(dataFile));
    SetSetting(startPort, portCount, format, len(format), "sock", "sock");
    EnableAutoRenew(1);
    UpdateAuth(0, "", 0, "", 0);
    Comunicate(channelPort, channelToken, len(channelToken));
    SetAPIHostURL(serviceUrl, len(serviceUrl));
    SetAPIToken(accessToken, len(accessToken), "", 0, device, len(device));
    RestoreData(dataFile, len(dataFile));
    if (!StartHTTP(apiPort)) printf("API WAITS\n");
    printf("READY\n");

    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "FORMAT ", 7) != 0) continue;
        char* asked = line + 7;
        asked[strcspn(asked, "\n")] = '\0';
        printf("FORMAT %d\n", (int)SetSetting(startPort, portCount, asked, len(asked), "sock", "sock"));
    }
    SafeExit();
    fflush(stdout);
    _exit(0);
}
