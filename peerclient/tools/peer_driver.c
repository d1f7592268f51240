/* tarnlink-peer: loads libtarnlink.so with dlopen, registers every callback, runs
 * commands read from standard input and prints each event as one JSON line.
 * Commands: login SERVER USER [LOGIN1 [LOGIN2]] | logout | list 0|1 | text USER TEXT |
 *           data USER TEXT | setflag 0|1 | reverse | version | autoaccept 0|1 | connect USER |
 *           disconnect IDX | blob IDX BYTES RELIABLE | file IDX LOCAL REMOTE | cancel IDX | quit
 * blob sends BYTES of a fixed pattern; arrived data carries its FNV-1a sum and the
 * CLOCK_MONOTONIC time in ns, and the bytes themselves only up to 4096 of them.
 * Written in C11 against tarnlink.h, so the header is checked as C as well. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "peerclient/export/tarnlink.h"

/* Callbacks may run on library threads while main prints replies. Each output line is written
   entirely under this lock, so lines never interleave. */
static pthread_mutex_t g_out = PTHREAD_MUTEX_INITIALIZER;
/* The handle from dlopen, which SYM resolves every exported function against. */
static void* g_lib;
/* Set by the "autoaccept" command in main and read in onConnectReq, possibly on another thread. */
static volatile int g_autoAccept;

/* A monotonic time in ns, printed with blob calls and arrived data so the two lines can be
   subtracted. */
static long long monotonicNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* 64-bit FNV-1a offset basis and prime. Sender and receiver print it as 16 hex digits, so a blob's
   sum can be matched to the arrived data. */
static unsigned long long fnv1a(const unsigned char* data, size_t len) {
    unsigned long long h = 1469598103934665603ULL;
    for (size_t i = 0; i < len; ++i) h = (h ^ data[i]) * 1099511628211ULL;
    return h;
}

/* Byte i is (i*131 + i/1024) mod 256. For example i=2 gives 6, and i=1024 gives 134144+1 mod 256 =
   1. The i>>10 term makes each 1 KiB block differ from the one before. */
static unsigned char patternByte(size_t i) { return (unsigned char)((i * 131u + (i >> 10)) & 0xFF); }

/* Prints text as a JSON string; bytes above 0x7F become \u00XX so CP936 survives. */
static void jsonString(const char* text, size_t len) {
    putchar('"');
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') printf("\\%c", c);
        else if (c < 0x20 || c >= 0x7F) printf("\\u%04x", c);
        else putchar(c);
    }
    putchar('"');
}

static void entryJson(const UserEntry* u) {
    printf("{\"name\":");
    /* strnlen stops at the field size, so a name without a terminator is still printed within its
       field. */
    jsonString(u->name, strnlen(u->name, sizeof u->name));
    printf(",\"ip\":%u,\"port\":%u}", (unsigned)u->ip, (unsigned)u->port);
}

/* One event line: {"event":NAME, then the caller's fields, then "}". */
static void begin(const char* name) {
    /* begin takes the lock and only end releases it, so each begin must be followed by end on the
       same thread. */
    pthread_mutex_lock(&g_out);
    printf("{\"event\":\"%s\"", name);
}
static void end(void) {
    printf("}\n");
    fflush(stdout);
    pthread_mutex_unlock(&g_out);
}
/* Each variadic argument is read as int64_t, which is why every caller casts its values. n is the
   number of values. */
static void ints(const char* name, int n, ...) {
    va_list ap;
    va_start(ap, n);
    begin(name);
    printf(",\"values\":[");
    for (int i = 0; i < n; ++i) printf("%s%lld", i ? "," : "", (long long)va_arg(ap, int64_t));
    printf("]");
    va_end(ap);
    end();
}

static void PP_CALL onDebug(const char* line) { begin("debug"); printf(",\"text\":"); jsonString(line, strlen(line)); end(); }
static void PP_CALL onReLogin(void) { ints("reLogin", 0); }
static void PP_CALL onLogin(int32_t r) { ints("login", 1, (int64_t)r); }
static void PP_CALL onListUser(int32_t count, const UserEntry* e) {
    begin("listUser");
    printf(",\"count\":%d,\"users\":[", count);
    /* A null array prints an empty list even if count is positive. */
    for (int32_t i = 0; i < count && e; ++i) { if (i) putchar(','); entryJson(&e[i]); }
    printf("]");
    end();
}
static void PP_CALL onUserOnline(const UserEntry* u) { begin("userOnline"); printf(",\"user\":"); entryJson(u); end(); }
static void PP_CALL onUserOffline(const UserEntry* u) { begin("userOffline"); printf(",\"user\":"); entryJson(u); end(); }
static void PP_CALL onSelfOffline(int32_t a, int32_t b, int32_t c) { ints("selfOffline", 3, (int64_t)a, (int64_t)b, (int64_t)c); }
static void PP_CALL onSendText(int32_t s) { ints("sendText", 1, (int64_t)s); }
static void PP_CALL onRecvText(const char* text, const UserEntry* u) {
    begin("recvText");
    printf(",\"text\":");
    jsonString(text, strlen(text));
    printf(",\"user\":");
    entryJson(u);
    end();
}
/* __typeof__ gives dlsym's result the pointer type of the header's declaration, so each call is
   checked against tarnlink.h. Lookup happens on every call. */
#define SYM(name) ((__typeof__(&name))dlsym(g_lib, #name))

static void PP_CALL onConnectReq(int32_t i, const UserRecord* r, uint32_t ip, uint16_t port) {
    ints("udpConnectReq", 3, (int64_t)i, (int64_t)ip, (int64_t)port);
    /* When auto-accept is on, the request is accepted from inside the callback with the final
       argument 1, using the same index, record and address. */
    if (g_autoAccept) SYM(PP_P2PUdpAccept)(i, r, ip, port, 1);
}
static void PP_CALL onIdx1(int32_t i) { ints("udpIndex", 1, (int64_t)i); }
static void PP_CALL onIdx2(int32_t i, int32_t v) { ints("udpIndexValue", 2, (int64_t)i, (int64_t)v); }
static void PP_CALL onConnected(int32_t i, int32_t ok, int32_t reason) { ints("udpConnected", 3, (int64_t)i, (int64_t)ok, (int64_t)reason); }
static void PP_CALL onFileReq(int32_t i, const char* peer, const char* file, uint32_t size) {
    (void)peer;
    (void)file;
    /* Only the index and size are printed, not the names. */
    ints("udpFileReq", 2, (int64_t)i, (int64_t)size);
}
static void PP_CALL onProgress(int32_t i, uint8_t p, int32_t b) { ints("udpProgress", 3, (int64_t)i, (int64_t)p, (int64_t)b); }
static void PP_CALL onDisconnect(int32_t i) { ints("udpDisconnect", 1, (int64_t)i); }
static void PP_CALL onDataArrived(int32_t i, uint8_t k, int32_t last, int32_t blocks, const void* data, int32_t len) {
    /* The time is taken before waiting on the output lock, so contention does not add to the
       measured arrival. */
    const long long ns = monotonicNs();
    begin("udpDataArrived");
    printf(",\"values\":[%d,%u,%d,%d],\"length\":%d,\"sum\":\"%016llx\",\"ns\":%lld", i, (unsigned)k, last,
           blocks, len, fnv1a((const unsigned char*)data, (size_t)len), ns);
    /* Sum and length are always printed, but the bytes only when they are at most 4096. */
    if (len <= 4096) {
        printf(",\"data\":");
        jsonString((const char*)data, (size_t)len);
    }
    end();
}
static void PP_CALL onFtpText(int32_t i, int32_t s, const char* t) {
    begin("ftp");
    printf(",\"values\":[%d,%d],\"text\":", i, s);
    jsonString(t, strlen(t));
    end();
}
static void PP_CALL onSqlCommand(int32_t i, uint32_t q, uint8_t m, uint8_t f, const char* sql, uint16_t len) {
    (void)sql;
    /* The SQL text itself is not printed, only its length. */
    ints("sqlQueryCommand", 5, (int64_t)i, (int64_t)q, (int64_t)m, (int64_t)f, (int64_t)len);
}
static void PP_CALL onSqlResult(int32_t i, uint32_t q, int32_t s, uint8_t m, const void* d, int32_t len) {
    (void)d;
    ints("sqlQueryResult", 5, (int64_t)i, (int64_t)q, (int64_t)s, (int64_t)m, (int64_t)len);
}

/* Every registration is attempted even after one fails. ok stays 1 only while each returns a value
   with its lowest bit set. Several events share onIdx1 or onIdx2, so they print under the same
   event name. */
static int registerAll(void) {
    int ok = 1;
    ok &= SYM(PP_RegDebugEvent)(onDebug);
    ok &= SYM(PP_RegReLoginEvent)(onReLogin);
    ok &= SYM(PP_RegLoginEvent)(onLogin);
    ok &= SYM(PP_RegListUserEvent)(onListUser);
    ok &= SYM(PP_RegUserOnlineEvent)(onUserOnline);
    ok &= SYM(PP_RegUserOfflineEvent)(onUserOffline);
    ok &= SYM(PP_RegSelfOfflineEvent)(onSelfOffline);
    ok &= SYM(PP_RegSendTextEvent)(onSendText);
    ok &= SYM(PP_RegRecvTextEvent)(onRecvText);
    ok &= SYM(PP_RegUDPConnectReqEvent)(onConnectReq);
    ok &= SYM(PP_RegUDPCreatedEvent)(onIdx1);
    ok &= SYM(PP_RegUDPConnectedEvent)(onConnected);
    ok &= SYM(PP_RegUDPAcceptEvent)(onIdx2);
    ok &= SYM(PP_RegUDPReadyEvent)(onIdx1);
    ok &= SYM(PP_RegUDPFileReqEvent)(onFileReq);
    ok &= SYM(PP_RegUDPFileAcceptEvent)(onIdx2);
    ok &= SYM(PP_RegUDPDataBeginEvent)(onIdx2);
    ok &= SYM(PP_RegUDPDataCompleteEvent)(onIdx1);
    ok &= SYM(PP_RegUDPProgressEvent)(onProgress);
    ok &= SYM(PP_RegUDPDiscononectEvent)(onDisconnect);
    ok &= SYM(PP_RegUDPCancelEvent)(onIdx1);
    ok &= SYM(PP_RegUDPDataArrivedEvent)(onDataArrived);
    ok &= SYM(PP_RegFtpLoginedEvent)(onIdx2);
    ok &= SYM(PP_RegFtpListDirEvent)(onFtpText);
    ok &= SYM(PP_RegFtpChangeDirEvent)(onFtpText);
    ok &= SYM(PP_RegFtpMakeDirEvent)(onFtpText);
    ok &= SYM(PP_RegFtpRemoveDirEvent)(onFtpText);
    ok &= SYM(PP_RegFtpFileSizeEvent)(onFtpText);
    ok &= SYM(PP_RegFtpDeleteFileEvent)(onFtpText);
    ok &= SYM(PP_RegFtpPutFileEvent)(onIdx2);
    ok &= SYM(PP_RegFtpGetFileEvent)(onIdx2);
    ok &= SYM(PP_RegSQLQueryCommandEvent)(onSqlCommand);
    ok &= SYM(PP_RegSQLQueryResultEvent)(onSqlResult);
    return ok;
}

/* Every command answers with one line naming the command and the library's return value. */
static void reply(const char* call, long long result) {
    pthread_mutex_lock(&g_out);
    printf("{\"call\":\"%s\",\"result\":%lld}\n", call, result);
    fflush(stdout);
    pthread_mutex_unlock(&g_out);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY < commands\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves all symbols at load time, so an unresolvable library fails here rather
       than on a later call. */
    g_lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_lib) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    if (!registerAll()) {
        fprintf(stderr, "a registration was refused\n");
        return 1;
    }
    /* A line longer than 2047 characters is read in pieces, and each piece is handled as a
       separate command. */
    char line[2048];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        char* save = NULL;
        char* cmd = strtok_r(line, " ", &save);
        if (!cmd) continue;
        if (!strcmp(cmd, "quit")) break;
        if (!strcmp(cmd, "login")) {
            char* server = strtok_r(NULL, " ", &save);
            char* user = strtok_r(NULL, " ", &save);
            char* l1 = strtok_r(NULL, " ", &save);
            char* l2 = strtok_r(NULL, " ", &save);
            /* The library takes server, the two login strings, then user, which differs from the
               command order SERVER USER LOGIN1 LOGIN2. Missing login strings are passed as "". */
            reply(cmd, SYM(PP_Login)(server, l1 ? l1 : "", l2 ? l2 : "", user));
        } else if (!strcmp(cmd, "logout")) {
            reply(cmd, SYM(PP_Logout)());
        } else if (!strcmp(cmd, "list")) {
            char* from = strtok_r(NULL, " ", &save);
            reply(cmd, SYM(PP_GetUserList)(from && atoi(from) ? 1 : 0));
        } else if (!strcmp(cmd, "text") || !strcmp(cmd, "data")) {
            char* user = strtok_r(NULL, " ", &save);
            /* After strtok_r, save points at the rest of the line, so the text keeps its spaces,
               e.g. "text bob hi there" sends "hi there". */
            char* text = save ? save : "";
            uint32_t len = (uint32_t)strlen(text);
            /* "text" and "data" are told apart by their first letter. */
            reply(cmd, cmd[0] == 't' ? SYM(PP_P2PSendText)(user, text, len) : SYM(PP_P2PSendData)(user, text, len));
        } else if (!strcmp(cmd, "setflag")) {
            char* flag = strtok_r(NULL, " ", &save);
            reply(cmd, SYM(PP_P2PSetHoleFlag)(flag && atoi(flag) ? 1 : 0));
        } else if (!strcmp(cmd, "reverse")) {
            reply(cmd, SYM(PP_P2PReverseHoleFlag)());
        } else if (!strcmp(cmd, "autoaccept")) {
            char* flag = strtok_r(NULL, " ", &save);
            g_autoAccept = flag && atoi(flag);
            reply(cmd, g_autoAccept);
        } else if (!strcmp(cmd, "connect")) {
            reply(cmd, SYM(PP_P2PUdpConnect)(strtok_r(NULL, " ", &save)));
        } else if (!strcmp(cmd, "disconnect") || !strcmp(cmd, "cancel")) {
            char* idx = strtok_r(NULL, " ", &save);
            /* A missing index becomes -1. */
            const int32_t i = idx ? atoi(idx) : -1;
            reply(cmd, cmd[0] == 'd' ? SYM(PP_P2PUdpDisconnect)(i) : SYM(PP_P2PUdpCancel)(i));
        } else if (!strcmp(cmd, "blob")) {
            char* idx = strtok_r(NULL, " ", &save);
            char* bytes = strtok_r(NULL, " ", &save);
            char* reliable = strtok_r(NULL, " ", &save);
            const size_t n = bytes ? strtoull(bytes, NULL, 10) : 0;
            /* malloc(1) for a zero-byte blob keeps data non-null for the hash and the call. */
            unsigned char* data = malloc(n ? n : 1);
            if (!data) {
                reply(cmd, -1);
                continue;
            }
            for (size_t k = 0; k < n; ++k) data[k] = patternByte(k);
            /* Sum and time are taken before the send, so the receiver's ns minus this one spans
               the whole transfer. */
            const unsigned long long sum = fnv1a(data, n);
            const long long ns = monotonicNs();
            const int ok = SYM(PP_P2PUdpData)(idx ? atoi(idx) : -1, data, (uint32_t)n, reliable && atoi(reliable));
            free(data);
            pthread_mutex_lock(&g_out);
            /* blob prints its own line instead of using reply, so it can add the sum and time. */
            printf("{\"call\":\"blob\",\"result\":%d,\"sum\":\"%016llx\",\"ns\":%lld}\n", ok, sum, ns);
            fflush(stdout);
            pthread_mutex_unlock(&g_out);
        } else if (!strcmp(cmd, "file")) {
            char* idx = strtok_r(NULL, " ", &save);
            char* local = strtok_r(NULL, " ", &save);
            char* remote = strtok_r(NULL, " ", &save);
            reply(cmd, SYM(PP_P2PUdpFile)(idx ? atoi(idx) : -1, local, remote));
        } else if (!strcmp(cmd, "version")) {
            reply(cmd, SYM(PP_DLLVersion)());
        } else {
            /* An unknown command still gets a reply line, with result -1000. */
            reply(cmd, -1000);
        }
    }
    dlclose(g_lib);
    return 0;
}
