/*
 * Runs one blocking HTTP transfer per call through a libcurl that is opened at run time.
 * CurlLoaded fills the shared g_curl table once, and Http_Perform checks it before touching any
 * pointer in that table. Each call then builds its own easy handle and a TransferState on the
 * stack, which libcurl passes back to OnHeader, OnBody and OnProgress while the transfer runs.
 * Those callbacks collect the header block, forward body bytes and poll for cancellation. The
 * caller gets status and headers before any body, and an empty string on success.
 */
#include "host/http/Http.h"

#include "host/libs/Lazy.h"

// The calls below go through the pointers the library is loaded into; its
// header's type-checking wrappers would name the functions themselves.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace host {

namespace {

// libcurl (and the TLS, GSSAPI and LDAP libraries it brings with it) is loaded
// on the first transfer rather than by the program loader: mapping and setting
// them up cost more than the rest of the start-up, and most games never use the
// network.
struct CurlApi
{
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
};

// Null until CurlLoaded has returned true, and not written again after that.
CurlApi g_curl;

// F is deduced from the slot, so the field's declaration in CurlApi decides the signature the
// symbol is cast to.
template <typename F> bool Resolve(void* library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(lazy::Find(library, name));
    return slot != nullptr;
}

// Loads the library and sets it up, once; false when it cannot be loaded.
bool CurlLoaded()
{
    // A function-local static is initialised once even when several threads arrive together; a
    // failure is remembered too, so loading is not retried.
    static const bool loaded = [] {
        void* library = lazy::Open("libcurl.so.4");
        if (library == nullptr) return false;
        // Filled locally and copied to g_curl only when complete, so a missing symbol never leaves
        // a half-filled table behind.
        CurlApi api;
        const bool all = Resolve(library, "curl_global_init", api.global_init) &&
                         Resolve(library, "curl_easy_init", api.easy_init) &&
                         Resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                         Resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                         Resolve(library, "curl_easy_perform", api.easy_perform) &&
                         Resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                         Resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                         Resolve(library, "curl_slist_append", api.slist_append) &&
                         Resolve(library, "curl_slist_free_all", api.slist_free_all);
        if (!all) {
            lazy::Close(library);
            return false;
        }
        g_curl = api;
        g_curl.global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    return loaded;
}

// Borrows the caller's events and the handle; it must outlive easy_perform, since libcurl holds
// its address.
struct TransferState
{
    const HttpTransferEvents* events = nullptr;
    CURL* curl = nullptr;
    std::string headers;
    bool headersSent = false;
    bool refused = false;  // the body sink said no
};

// Reports status and headers at most once: from the first body bytes, or after the transfer when
// no body came. If no response arrived, the status is 0.
void SendHeaders(TransferState& s)
{
    if (s.headersSent) return;
    s.headersSent = true;
    long status = 0;
    g_curl.easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
    if (s.events->onHeaders) s.events->onHeaders(int(status), s.headers);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& s = *static_cast<TransferState*>(user);
    const size_t n = size * count;
    // Each response of a redirect chain starts with its status line: only the
    // last response's block is kept.
    if (n >= 5 && std::string(data, 5) == "HTTP/") s.headers.clear();
    // Lines that would take the block past 1 MiB are dropped whole, yet still counted as consumed,
    // because a short return would make libcurl fail the transfer.
    if (s.headers.size() + n <= 1024 * 1024) s.headers.append(data, n);
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& s = *static_cast<TransferState*>(user);
    const size_t n = size * count;
    SendHeaders(s);
    if (s.events->onBody && !s.events->onBody(reinterpret_cast<const uint8_t*>(data), n)) {
        // Returning 0 for a non-empty chunk gives only a general write error, so this flag lets
        // Http_Perform name the cause.
        s.refused = true;
        return 0;
    }
    return n;
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; without a keepGoing
// function the transfer just runs on.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& s = *static_cast<TransferState*>(user);
    return (s.events->keepGoing && !s.events->keepGoing()) ? 1 : 0;
}

}  // namespace

void Http_GlobalInit() { CurlLoaded(); }

std::string Http_Perform(const HttpTransfer& transfer, const HttpTransferEvents& events)
{
    if (!CurlLoaded()) return "the network library (libcurl) could not be loaded";
    CURL* curl = g_curl.easy_init();
    if (curl == nullptr) return "could not start a transfer";
    TransferState state;
    state.events = &events;
    state.curl = curl;
    // Zeroed so that an empty buffer afterwards means libcurl left no detailed message.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const std::string& line : transfer.headers)
        headers = g_curl.slist_append(headers, line.c_str());

    g_curl.easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
    g_curl.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for timeouts, which would be unsuitable on worker threads.
    g_curl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    g_curl.easy_setopt(curl, CURLOPT_USERAGENT, "Tessarine HTTP");
    g_curl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl.easy_setopt(curl, CURLOPT_MAXREDIRS, 8L);
#if LIBCURL_VERSION_NUM >= 0x075500
    g_curl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    g_curl.easy_setopt(curl, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    g_curl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    g_curl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, transfer.connectTimeoutMs);
    g_curl.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    g_curl.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, transfer.stallTimeoutS);
    g_curl.easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl.easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    g_curl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    g_curl.easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // Progress reporting is off by default, and OnProgress would not be called without this.
    g_curl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    g_curl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    g_curl.easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    // Fresh answers every time: nothing is taken from or written to a cache.
    headers = g_curl.slist_append(headers, "Cache-Control: no-cache");
    g_curl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (transfer.method == "GET" && !transfer.hasBody) {
        g_curl.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (transfer.method == "HEAD") {
        g_curl.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        // A PUT with a body takes the POST path so the bytes are sent, then has its request word
        // replaced below. A DELETE without one only changes the word.
        if (transfer.method == "POST" || transfer.hasBody) {
            g_curl.easy_setopt(curl, CURLOPT_POST, 1L);
            // libcurl keeps this pointer without copying, so the body must stay valid until
            // easy_perform returns. The explicit length lets it contain zero bytes.
            g_curl.easy_setopt(curl, CURLOPT_POSTFIELDS,
                             transfer.hasBody ? transfer.body : reinterpret_cast<const uint8_t*>(""));
            g_curl.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.hasBody ? transfer.bodyLength : 0));
        }
        if (transfer.method != "POST") g_curl.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
    }

    const CURLcode code = g_curl.easy_perform(curl);
    SendHeaders(state);
    std::string error;
    if (code != CURLE_OK) {
        // Tested before the code, which would otherwise yield libcurl's write-error text.
        if (state.refused)
            error = "the response was refused";
        else if (code == CURLE_ABORTED_BY_CALLBACK)
            error = "aborted";
        else
            error = errorText[0] != 0 ? errorText : g_curl.easy_strerror(code);
    }
    // The handle refers to this list during the transfer, so it is freed only once that is over.
    g_curl.slist_free_all(headers);
    g_curl.easy_cleanup(curl);
    return error;
}

}  // namespace host
