/*
 * Zantaro proxy core: the C interface.
 *
 * The application drives the core only through these functions. Texts cross
 * the boundary as a pointer and a byte length; the core copies them during the
 * call, so the caller may free its buffer as soon as the call returns. A text
 * ends at its first NUL byte. A text the core returns is NUL-terminated,
 * allocated with malloc, and released by the caller with free.
 *
 * Ports given to CreateLocalHost, KillInstance, IsIntanceRuning and TestHost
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

/* Port range, address format and the client/server techs ("http" or "sock";
 * exactly the first 4 bytes behind each tech pointer are read). Returns 0 and
 * changes nothing when a tech is not accepted. */
ZANTARO_API uint8_t SetSetting(int64_t startPort, int64_t portCount, const char* addressFormat,
                               int64_t addressFormatLen, const char* clientTech, const char* serverTech);

/* Credentials of the core's own service client. */
ZANTARO_API void SetAPIToken(const char* accessToken, int64_t accessTokenLen, const char* refreshToken,
                             int64_t refreshTokenLen, const char* deviceInfo, int64_t deviceInfoLen);

/* Opens the app channel to the application's loopback listener on `port`,
 * proving itself with `token`. Always returns 1; when the connection fails the
 * channel stays closed and packets are dropped. */
ZANTARO_API uint8_t Comunicate(int64_t port, const char* token, int64_t tokenLen);

/* Closes the app channel. */
ZANTARO_API void StopComunicate(void);

/* Path of the data file that keeps the forwarded ports. */
ZANTARO_API void SetSaveFile(const char* path, int64_t pathLen);

/* Base URL of the service's REST API. */
ZANTARO_API void SetAPIHostURL(const char* url, int64_t urlLen);

/* Client country code sent with service requests and kept in forward records. */
ZANTARO_API void SetClientCountryCode(const char* code, int64_t codeLen);

/* Process id of the calling process. */
ZANTARO_API int64_t GetPID(void);

/* Protocol flag: stored and returned; nothing in the core depends on it. */
ZANTARO_API void SetNewProtocol(uint8_t flag);
ZANTARO_API uint8_t GetNewProtocol(void);

/* Automatic refresh of failed upstreams: switch and limits. SetRenewSetting
 * also connects the core's parts (error and authentication hooks) and must be
 * called before the first forward or restore. Both return 1. */
ZANTARO_API int64_t EnableAutoRenew(uint8_t enabled);
ZANTARO_API int64_t SetRenewSetting(int64_t rateLimitSeconds, int64_t countLimit);
ZANTARO_API uint8_t GetEnableAutoRenew(void);
ZANTARO_API int64_t GetAutoRefreshProxyRateLimit(void);
ZANTARO_API int64_t GetAutoRefreshProxyCountLimit(void);

/* Reason code of the last refused automatic refresh; -1 before the first. */
ZANTARO_API int64_t GetLastResonCancelRefresh(void);

/* Local proxy authentication: switch and the credentials clients must give. */
ZANTARO_API void UpdateAuth(uint8_t enabled, const char* user, int64_t userLen, const char* password,
                            int64_t passwordLen);

#ifdef __cplusplus
}
#endif

#endif /* ZANTARO_CORE_H */
