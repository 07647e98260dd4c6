// The network library, loaded only when it is first really used.
//
// gorva-run links the XML library statically. That library can fetch documents over the
// network and therefore refers to libcurl, which brings some thirty shared libraries (TLS,
// Kerberos, LDAP, SSH …) with it. Loading and relocating them at every start cost about
// 20 ms of CPU and 8 MiB of memory, for a program that never fetches anything: it loads no
// external DTD and resolves no entity (see the parsers' settings). So this file defines the
// few libcurl functions the XML library calls, and each of them loads the real libcurl with
// dlopen the first time one is called that needs it, then forwards. Behaviour is the same as
// with the library linked: a fetch works if libcurl is installed, and fails as when curl
// cannot start if it is not.
//
// The library's start-up calls curl_global_init unconditionally; that call only notes its
// flags here, and the real initialisation runs right after loading, before the first handle
// is made (libcurl allows that order: a handle made first initialises the library itself).
//
// The declarations below are the stable public libcurl interface, written out because the
// development headers are not needed otherwise: handles are opaque pointers, result codes are
// ints, and curl_easy_setopt's variable argument has the type its option number says (long
// below 10000, an object pointer below 20000, a function pointer below 30000, a curl_off_t
// below 40000, a blob pointer from 40000).
#include <dlfcn.h>
#include <sys/select.h>

#include <cstdarg>
#include <mutex>

namespace {

using Handle = void*;
constexpr int kFailedInit = 2;     // CURLE_FAILED_INIT
constexpr int kMultiInternal = 4;  // CURLM_INTERNAL_ERROR

struct Curl {
    int (*globalInit)(long);
    void (*globalCleanup)();
    Handle (*easyInit)();
    int (*easySetopt)(Handle, int, ...);
    int (*easyGetinfo)(Handle, int, ...);
    void (*easyCleanup)(Handle);
    Handle (*multiInit)();
    int (*multiAddHandle)(Handle, Handle);
    int (*multiRemoveHandle)(Handle, Handle);
    int (*multiCleanup)(Handle);
    int (*multiFdset)(Handle, fd_set*, fd_set*, fd_set*, int*);
    void* (*multiInfoRead)(Handle, int*);
    int (*multiPerform)(Handle, int*);
    int (*multiTimeout)(Handle, long*);
    void* (*slistAppend)(void*, const char*);
    void (*slistFreeAll)(void*);
};

std::mutex gMutex;
long gInitFlags = -1;  // the flags of curl_global_init while the real call is pending; -1: none
bool gTried = false;
const Curl* gCurl = nullptr;

template <class F>
bool Bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// The real library, loaded and initialised on the first call that needs it; null when it
// cannot be loaded.
const Curl* Load() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gTried) return gCurl;
    gTried = true;
    void* lib = nullptr;
    for (const char* name : {"libcurl-gnutls.so.4", "libcurl.so.4"})
        if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) return nullptr;
    static Curl c;
    const bool bound = Bind(lib, "curl_global_init", c.globalInit) &&
                       Bind(lib, "curl_global_cleanup", c.globalCleanup) &&
                       Bind(lib, "curl_easy_init", c.easyInit) &&
                       Bind(lib, "curl_easy_setopt", c.easySetopt) &&
                       Bind(lib, "curl_easy_getinfo", c.easyGetinfo) &&
                       Bind(lib, "curl_easy_cleanup", c.easyCleanup) &&
                       Bind(lib, "curl_multi_init", c.multiInit) &&
                       Bind(lib, "curl_multi_add_handle", c.multiAddHandle) &&
                       Bind(lib, "curl_multi_remove_handle", c.multiRemoveHandle) &&
                       Bind(lib, "curl_multi_cleanup", c.multiCleanup) &&
                       Bind(lib, "curl_multi_fdset", c.multiFdset) &&
                       Bind(lib, "curl_multi_info_read", c.multiInfoRead) &&
                       Bind(lib, "curl_multi_perform", c.multiPerform) &&
                       Bind(lib, "curl_multi_timeout", c.multiTimeout) &&
                       Bind(lib, "curl_slist_append", c.slistAppend) &&
                       Bind(lib, "curl_slist_free_all", c.slistFreeAll);
    if (!bound) {
        dlclose(lib);
        return nullptr;
    }
    if (gInitFlags >= 0 && c.globalInit(gInitFlags) != 0) return nullptr;
    gCurl = &c;
    return gCurl;
}

}  // namespace

extern "C" {

int curl_global_init(long flags) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gCurl) return gCurl->globalInit(flags);
    gInitFlags = flags;
    return 0;
}

void curl_global_cleanup() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gCurl) gCurl->globalCleanup();
    gInitFlags = -1;
}

Handle curl_easy_init() {
    const Curl* c = Load();
    return c ? c->easyInit() : nullptr;
}

int curl_easy_setopt(Handle h, int option, ...) {
    const Curl* c = Load();
    if (!c) return kFailedInit;
    va_list ap;
    va_start(ap, option);
    int r;
    if (option < 10000)
        r = c->easySetopt(h, option, va_arg(ap, long));
    else if (option < 20000 || option >= 40000)
        r = c->easySetopt(h, option, va_arg(ap, void*));
    else if (option < 30000)
        r = c->easySetopt(h, option, va_arg(ap, void (*)()));
    else
        r = c->easySetopt(h, option, va_arg(ap, long long));
    va_end(ap);
    return r;
}

int curl_easy_getinfo(Handle h, int info, ...) {
    const Curl* c = Load();
    if (!c) return kFailedInit;
    va_list ap;
    va_start(ap, info);
    const int r = c->easyGetinfo(h, info, va_arg(ap, void*));  // always a pointer to the answer
    va_end(ap);
    return r;
}

void curl_easy_cleanup(Handle h) {
    if (const Curl* c = Load()) c->easyCleanup(h);
}

Handle curl_multi_init() {
    const Curl* c = Load();
    return c ? c->multiInit() : nullptr;
}

int curl_multi_add_handle(Handle m, Handle h) {
    const Curl* c = Load();
    return c ? c->multiAddHandle(m, h) : kMultiInternal;
}

int curl_multi_remove_handle(Handle m, Handle h) {
    const Curl* c = Load();
    return c ? c->multiRemoveHandle(m, h) : kMultiInternal;
}

int curl_multi_cleanup(Handle m) {
    const Curl* c = Load();
    return c ? c->multiCleanup(m) : kMultiInternal;
}

int curl_multi_fdset(Handle m, fd_set* r, fd_set* w, fd_set* e, int* max) {
    const Curl* c = Load();
    return c ? c->multiFdset(m, r, w, e, max) : kMultiInternal;
}

void* curl_multi_info_read(Handle m, int* left) {
    const Curl* c = Load();
    return c ? c->multiInfoRead(m, left) : nullptr;
}

int curl_multi_perform(Handle m, int* running) {
    const Curl* c = Load();
    return c ? c->multiPerform(m, running) : kMultiInternal;
}

int curl_multi_timeout(Handle m, long* ms) {
    const Curl* c = Load();
    return c ? c->multiTimeout(m, ms) : kMultiInternal;
}

void* curl_slist_append(void* list, const char* s) {
    const Curl* c = Load();
    return c ? c->slistAppend(list, s) : nullptr;
}

void curl_slist_free_all(void* list) {
    if (const Curl* c = Load()) c->slistFreeAll(list);
}

}  // extern "C"
