/* Drives the core through its C interface only, as any C program would. */
#include "zantaro_core.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                              \
        }                                                                            \
    } while (0)

int main(void) {
    const char* format = "127.0.0.1:%d";
    CHECK(SetSetting(61000, 5, format, (int64_t)strlen(format), "sock", "http") == 1);
    CHECK(SetSetting(61000, 5, format, (int64_t)strlen(format), "sock", "HTTP") == 0);

    CHECK(EnableAutoRenew(1) == 1);
    CHECK(GetEnableAutoRenew() == 1);
    CHECK(SetRenewSetting(7, 3) == 1);
    CHECK(GetAutoRefreshProxyRateLimit() == 7);
    CHECK(GetAutoRefreshProxyCountLimit() == 3);
    CHECK(GetLastResonCancelRefresh() == -1);
    SetNewProtocol(0);
    CHECK(GetNewProtocol() == 0);
    CHECK(GetPID() > 0);
    /* No saved forward waits anywhere: each port's list is "null". */
    char* waiting = GetWaitingForward(61000);
    CHECK(waiting != NULL && strcmp(waiting, "null") == 0);
    free(waiting);
    /* No listener on port 1: the channel stays closed, the call still says 1. */
    CHECK(Comunicate(1, "token", 5) == 1);
    MoveComunicate(2);
    /* No data file named: nothing is saved. */
    char* saved = GetSavedPorts();
    CHECK(saved != NULL && strcmp(saved, "[]") == 0);
    free(saved);
    StopComunicate();
    return failures == 0 ? 0 : 1;
}
