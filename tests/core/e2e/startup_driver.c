/* A second run of the application, reduced to its start-up calls: a plain C
 * program that links the core's shared library, so the restore happens in a
 * process of its own through the exported interface and nothing else.
 *
 *   startup_driver CHANNEL_PORT TOKEN SERVICE_URL ACCESS_TOKEN DATA_FILE
 *                  START_PORT PORT_COUNT USER PASSWORD
 *
 * Then it reads commands from standard input, one a line:
 *   "stop"      StopAll, then "stopped" on standard output
 *   "api PORT"  StartHTTP on the port, then "api 1" or "api 0"
 * and ends at the end of its input (or after a minute without any). */
#include "zantaro_core.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int64_t len(const char* text) {
    return (int64_t)strlen(text);
}

/* The application's order of calls at start-up. */
static void startUp(char** argv) {
    const char* channelPort = argv[1];
    const char* token = argv[2];
    const char* serviceUrl = argv[3];
    const char* accessToken = argv[4];
    const char* dataFile = argv[5];
    const int64_t startPort = atoll(argv[6]);
    const int64_t portCount = atoll(argv[7]);
    const char* user = argv[8];
    const char* password = argv[9];
    /* The application hands its default address format over as ":%d". */
    const char* format = ":%d";
    const char* deviceInfo = "{\"device\":\"startup-driver\"}";

    SetRenewSetting(5, 3);
    if (!SetSetting(startPort, portCount, format, len(format), "sock", "sock")) {
        fprintf(stderr, "SetSetting refused the techs\n");
        exit(2);
    }
    /* An empty DATA_FILE: a run that has none yet. */
    if (dataFile[0] != '\0') SetSaveFile(dataFile, len(dataFile));
    EnableAutoRenew(1);
    UpdateAuth(1, user, len(user), password, len(password));
    Comunicate(atoll(channelPort), token, len(token));
    SetAPIHostURL(serviceUrl, len(serviceUrl));
    SetAPIToken(accessToken, len(accessToken), "", 0, deviceInfo, len(deviceInfo));
    if (dataFile[0] != '\0') RestoreData(dataFile, len(dataFile));
}

/* One line of standard input without its line end; 0 at the end of input or
 * when nothing came within a minute (the test that started us is gone). */
static int readCommand(char* line, size_t size) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 60 * 1000) != 1) return 0;
    if (!fgets(line, (int)size, stdin)) return 0;
    line[strcspn(line, "\r\n")] = '\0';
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 10) {
        fprintf(stderr,
                "usage: %s CHANNEL_PORT TOKEN SERVICE_URL ACCESS_TOKEN DATA_FILE START_PORT PORT_COUNT USER "
                "PASSWORD\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    startUp(argv);

    char line[64];
    while (readCommand(line, sizeof line)) {
        if (strcmp(line, "stop") == 0) {
            StopAll();
            printf("stopped\n");
        } else if (strncmp(line, "api ", 4) == 0) {
            printf("api %d\n", (int)StartHTTP(atoll(line + 4)));
        } else {
            fprintf(stderr, "unknown command: %s\n", line);
        }
    }
    return 0;
}
