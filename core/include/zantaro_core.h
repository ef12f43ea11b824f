/*
 * Zantaro proxy core: the C interface.
 *
 * The application drives the core only through these functions. Texts cross
 * the boundary as a pointer and a byte length; the core copies them during the
 * call, so the caller may free its buffer as soon as the call returns. A text
 * ends at its first NUL byte. A text the core returns is NUL-terminated,
 * allocated with malloc, and released by the caller with free.
 *
 * Ports given to CreateLocalHost, KillInstance, KillInstances, IsIntanceRuning and TestHost
 * that are smaller than the configured start port are indexes into the port
 * range (start port + index); larger ports are used unchanged.
 *
 * Every function may be called from any thread. Functions that block their
 * caller (the list forwards, TestHost, StopAll) must not be called from a
 * thread of the core's own.
 */
#ifndef ZANTARO_CORE_H
#define ZANTARO_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZANTARO_API __attribute__((visibility("default")))
#else
#define ZANTARO_API
#endif

/* 1. JSON array of every forward record, or "null" when there is none. */
ZANTARO_API char* GetListForward(void);

/* 2. Stops every forwarded port, then the local HTTP API when it runs. */
ZANTARO_API void StopAll(void);

/* 3. Port range, address format and the client/server techs ("http" or
 * "sock"; exactly the first 4 bytes behind each tech pointer are read).
 * Returns 0 and changes nothing when a tech is not accepted. */
ZANTARO_API uint8_t SetSetting(int64_t startPort, int64_t portCount, const char* addressFormat,
                               int64_t addressFormatLen, const char* clientTech, const char* serverTech);

/* 4. Credentials of the core's own service client. */
ZANTARO_API void SetAPIToken(const char* accessToken, int64_t accessTokenLen, const char* refreshToken,
                             int64_t refreshTokenLen, const char* deviceInfo, int64_t deviceInfoLen);

/* 5. 1 when the core can use the port (it holds it at the address the format
 * names, forwards it, or it is free); 0 for a port still at its old address
 * because another program holds the new one. */
ZANTARO_API uint8_t CheckFreePort(int64_t port);

/* 6. Starts forwarding one proxy of the service to the port and returns 1 at
 * once; the outcome arrives on the app channel. */
ZANTARO_API uint8_t CreateLocalHost(int64_t port, const char* proxyId, int64_t proxyIdLen,
                                    const char* clientCountryCode, int64_t clientCountryCodeLen, const char* plan,
                                    int64_t planLen);

/* 7. Forwards a filtered list of the service's proxies to free ports from the
 * start port; blocks until done. 1 when at least one port was bound. */
ZANTARO_API uint8_t CreateListLocalHost(const char* key, int64_t keyLen, const char* countryCode,
                                        int64_t countryCodeLen, const char* state, int64_t stateLen,
                                        const char* city, int64_t cityLen, const char* isp, int64_t ispLen,
                                        const char* zipCode, int64_t zipCodeLen, const char* plan, int64_t planLen,
                                        int64_t number);

/* 8. As CreateListLocalHost with list mode -1; mode 0 forwards the Today
 * list, any other mode the favourites. */
ZANTARO_API uint8_t CreateListLocalHostV2(const char* key, int64_t keyLen, const char* countryCode,
                                          int64_t countryCodeLen, const char* state, int64_t stateLen,
                                          const char* city, int64_t cityLen, const char* isp, int64_t ispLen,
                                          const char* zipCode, int64_t zipCodeLen, const char* plan,
                                          int64_t planLen, int64_t number, int64_t listMode);

/* 9. Ends the forward on the port; the port stays held by the core. */
ZANTARO_API uint8_t KillInstance(int64_t port);

/* 10. 1 when a forward runs on the port. */
ZANTARO_API uint8_t IsIntanceRuning(int64_t port);

/* 11. Tests the port's upstream with a connect through it; blocks. */
ZANTARO_API uint8_t TestHost(int64_t port);

/* 12. Ends the process that listens on the port (never this process). */
ZANTARO_API void KillPort(int64_t port);

/* 13. Opens the app channel to the application's loopback listener on
 * `port`, proving itself with `token`. Always returns 1; when the
 * connection fails the channel stays closed and packets are dropped. */
ZANTARO_API uint8_t Comunicate(int64_t port, const char* token, int64_t tokenLen);

/* 14. Closes the app channel. */
ZANTARO_API void StopComunicate(void);

/* 15. Starts the local HTTP API on the port. A move from another port has
 * the new port before it lets the old one go; where the new one cannot be
 * had, 0, and the API goes on serving the old one (GetHttpState says why).
 * Asked again for the port it serves or waits for, it changes nothing and
 * says nothing. */
ZANTARO_API uint8_t StartHTTP(int64_t port);

/* 16. Stops the local HTTP API: its clients are refused from then on, and
 * its port stays held for the next start there. */
ZANTARO_API void StopHTTP(void);

/* 17. Path of the data file that keeps the forwarded ports. */
ZANTARO_API void SetSaveFile(const char* path, int64_t pathLen);

/* 18. Sets the data-file path and re-creates the saved forwards. */
ZANTARO_API void RestoreData(const char* path, int64_t pathLen);

/* 19. Base URL of the service's REST API (https; plain http on loopback). */
ZANTARO_API void SetAPIHostURL(const char* url, int64_t urlLen);

/* 20. Client country code sent with service requests and kept in records. */
ZANTARO_API void SetClientCountryCode(const char* code, int64_t codeLen);

/* 21. Holds the configured port range anew; 1 when at least one port is held. */
ZANTARO_API uint8_t TestEnv(void);

/* 22. Process id of the listener on the port, 0 when there is not exactly one. */
ZANTARO_API int64_t GetPIDByPort(int64_t port);

/* 23. Process id of the calling process. */
ZANTARO_API int64_t GetPID(void);

/* 24. Clears the request history log of the local HTTP API. */
ZANTARO_API void CleanHistory(void);

/* 25, 26. Protocol flag: stored and returned; nothing depends on it. */
ZANTARO_API void SetNewProtocol(uint8_t flag);
ZANTARO_API uint8_t GetNewProtocol(void);

/* 27-31. Automatic refresh of failed upstreams: switch and limits.
 * SetRenewSetting also connects the core's parts (error and authentication
 * hooks) and must be called before the first forward or restore. */
ZANTARO_API int64_t EnableAutoRenew(uint8_t enabled);
ZANTARO_API int64_t SetRenewSetting(int64_t rateLimitSeconds, int64_t countLimit);
ZANTARO_API uint8_t GetEnableAutoRenew(void);
ZANTARO_API int64_t GetAutoRefreshProxyRateLimit(void);
ZANTARO_API int64_t GetAutoRefreshProxyCountLimit(void);

/* 32. Reason code of the last refused automatic refresh; -1 before the first. */
ZANTARO_API int64_t GetLastResonCancelRefresh(void);

/* 33. Local proxy authentication: switch and the credentials clients give. */
ZANTARO_API void UpdateAuth(uint8_t enabled, const char* user, int64_t userLen, const char* password,
                            int64_t passwordLen);

/* 34. Lets a data-file write in progress finish, then stops further writes. */
ZANTARO_API void SafeExit(void);

/* 35. JSON array of the saved forwards that wait for their port (another
 * program held it when they were to come back), or "null" when none waits.
 * Each entry: "index" (the port), "proxy_id", "origin_id", "public_ip",
 * "city", "country_code", "address" and "holder" (the program that held the
 * port, "name (pid N)", or "" when unknown). Such a port is kept for its
 * forward: a new forward there is refused until KillInstance ends it. */
ZANTARO_API char* GetWaitingForwards(void);

/* 36. Ends the forward on each of the `count` ports of `ports`, one after
 * another as KillInstance does, and saves the data file once for them all;
 * blocks. 1 when every such port stays held by the core; 0, and nothing
 * ended, for a negative count or a missing array. */
ZANTARO_API uint8_t KillInstances(const int64_t* ports, int64_t count);

/* 37. The saved forward that waits for `port` (a port number, never an index
 * into the range), as GetWaitingForwards writes it: a JSON array of that one
 * entry, or "null" when none waits there. It costs what the one port costs,
 * however many forwards wait. */
ZANTARO_API char* GetWaitingForward(int64_t port);

/* 38. Where the local HTTP API stands: a JSON object with "port" and
 * "address" (where it serves; 0 and "" when it does not), "waits" (the port
 * it waits for while another program holds it, or 0), "why" (why the last
 * start or move did not get its port, naming the port's holder; "" after one
 * that did), "asked" (the port that start or move asked for; 0 with no
 * "why") and "version" (counts the changes). The app channel carries the
 * same object (packet 8) whenever it changes, whoever changed it: a start,
 * a stop, a format change, or a wait that ends. */
ZANTARO_API char* GetHttpState(void);

/* 39. The port range the core holds: a JSON object with "start" and "count"
 * (0 and 0 while it holds none) and "refused" (why the last range asked for
 * is not the one held, e.g. too many ports for the process's limit of open
 * files; "" once a range asked for is held). */
ZANTARO_API char* GetPortRange(void);

/* 40. The application's loopback listener moved to `port` (out of a new
 * port range): the open app channel stays, and a channel made again
 * connects there. */
ZANTARO_API void MoveComunicate(int64_t port);

/* 41. The ports of the forwards the data file keeps (SetSaveFile's path, or
 * its previous good copy when the file cannot be read), read afresh: a JSON
 * array of port numbers, "[]" when none is saved or no file can be read.
 * The core takes them back at the next restore, outside the range too, so
 * no listener of the application may stand on one. */
ZANTARO_API char* GetSavedPorts(void);

#ifdef __cplusplus
}
#endif

#endif /* ZANTARO_CORE_H */
