/*
 * MDClient.h - the platform's media network client: RTSP 1.0 sessions with
 * TCP-interleaved transport. One shared I/O engine serves every session of the
 * process, and its threads never run platform code. Each session queues what
 * it receives, bounded in memory, and delivery threads run its callbacks in
 * order, never two of one session at the same time. A callback that blocks
 * holds only its own session and the thread it runs on: more delivery threads
 * are added while callbacks block, so other sessions go on (within a 10 ms
 * tick). When a session's consumer falls behind, its packets are dropped up to
 * the next key frame (the SDP's codec tells where one starts), logged once.
 *
 * A dead camera is a failed connection (message 1): while playing, nothing
 * received for 10 s; while paused, a keep-alive unanswered for 10 s.
 */
#ifndef MDCLIENT_H
#define MDCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Data types delivered to the data callback. */
#define MDC_DATA_SDP 0
#define MDC_DATA_UDP_VIDEO 1 /* 1..3 reserved for UDP transport */
#define MDC_DATA_UDP_AUDIO 2
#define MDC_DATA_UDP_META 3
#define MDC_DATA_VIDEO 6 /* RTP over interleaved TCP */
#define MDC_DATA_AUDIO 7
#define MDC_DATA_META 8
#define MDC_DATA_RTCP_VIDEO 9
#define MDC_DATA_RTCP_AUDIO 10
#define MDC_DATA_RTCP_META 11

/* Message types delivered to the message callback. */
#define MDC_MSG_CLOSED 1   /* connection closed or failed, or the camera went silent */
#define MDC_MSG_COMPLETE 2 /* server ended the stream (RTCP BYE, end of range) */

/* Error codes (non-zero results). */
#define MDC_ERR_INVALID_ARG 0x80000001
#define MDC_ERR_NO_SESSION 0x80000002
#define MDC_ERR_BAD_URL 0x80000003
#define MDC_ERR_CONNECT 0x80000004
#define MDC_ERR_TIMEOUT 0x80000005
#define MDC_ERR_AUTH 0x80000006
#define MDC_ERR_PROTOCOL 0x80000007
#define MDC_ERR_STATUS 0x80000008
#define MDC_ERR_STATE 0x80000009
#define MDC_ERR_CLOSED 0x8000000A

typedef void (*MDC_DataCallBack)(int32_t clientId, int32_t dataType, const uint8_t* data, int32_t length, void* user);
typedef void (*MDC_MsgCallBack)(int32_t clientId, int32_t msgType, const char* message, int32_t length, void* user);

/* Play information: kind 1, 1, 0, speed 1.0, 0, then the range as
 * microseconds since 1970 (UTC). Sent as "Range: clock=" on PLAY. */
typedef struct MDC_PlayInfoV1 {
  int32_t kind;
  int32_t field1;
  int32_t field2;
  float speed;
  int32_t field4;
  double startPosition;
  double endPosition;
} MDC_PlayInfoV1;

/* Status change: kind 0 PAUSE, 1 PLAY, 2 PLAY with Scale; 520 bytes. */
#define MDC_STATUS_PAUSE 0
#define MDC_STATUS_RESUME 1
#define MDC_STATUS_SPEED 2
typedef struct MDC_StatusChange {
  int32_t kind;
  int32_t padding;
  double speed;
  uint8_t reserved[504];
} MDC_StatusChange;

#ifdef __cplusplus
static_assert(sizeof(MDC_PlayInfoV1) == 40, "MDC_PlayInfoV1 size");
static_assert(sizeof(MDC_StatusChange) == 520, "MDC_StatusChange size");
#endif

/* Parses the URL and allocates a session; no network. Returns the client id,
 * negative on failure.
 *
 * The URL is rtsp://user:password@host:port/path?query with user and password
 * exactly as the caller has them, never percent-encoded: the client does not
 * decode them, so any printable ASCII works, '%', blanks, '@', ':', '/', '?'
 * and '#' included. The user runs to the first ':' (so it cannot hold one);
 * the password runs to the last '@' that is followed by host[:port] and then
 * '/' or '?' (a password holding '/', '?' or '#' needs a path after the host),
 * and an '@' in the path or query must be written %40. Credentials never
 * reach a request line or a log. */
int32_t MDC_Create(const char* url, int32_t flags);
int32_t MDC_SetMsgCallBack(int32_t clientId, MDC_MsgCallBack callback, void* user);
/* Range to request on PLAY; call before MDC_Open. */
int32_t MDC_SetInfoV1(int32_t clientId, const MDC_PlayInfoV1* info);
/* Runs DESCRIBE, SETUP and PLAY; returns 0 only when PLAY was answered 200.
 * Bounded: 10 s to connect, 10 s per answer. The SDP is delivered first, then
 * every packet, including those the server sent with or before its answer. */
int32_t MDC_Open(int32_t clientId, MDC_DataCallBack callback, void* user);
int32_t MDC_ChangeStatus(int32_t clientId, const MDC_StatusChange* status);
/* After MDC_Close returns no callback of the session runs or will run; called
 * from inside one of them it does not wait for that callback. TEARDOWN is sent
 * with a short bound, so a dead camera does not hold the caller. */
int32_t MDC_Close(int32_t clientId);
int32_t MDC_Destroy(int32_t clientId);
/* Writes the client's name and version, NUL-terminated. */
int32_t MDC_GetVersion(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* MDCLIENT_H */
