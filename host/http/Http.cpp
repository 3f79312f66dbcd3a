#include "host/http/Http.h"

#include <curl/curl.h>
#include <mutex>

namespace host {

namespace {

struct TransferState
{
    const HttpTransferEvents* events = nullptr;
    CURL* curl = nullptr;
    std::string headers;
    bool headersSent = false;
    bool refused = false;  // the body sink said no
};

void SendHeaders(TransferState& s)
{
    if (s.headersSent) return;
    s.headersSent = true;
    long status = 0;
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
    if (s.events->onHeaders) s.events->onHeaders(int(status), s.headers);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& s = *static_cast<TransferState*>(user);
    const size_t n = size * count;
    // Each response of a redirect chain starts with its status line: only the
    // last response's block is kept.
    if (n >= 5 && std::string(data, 5) == "HTTP/") s.headers.clear();
    if (s.headers.size() + n <= 1024 * 1024) s.headers.append(data, n);
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& s = *static_cast<TransferState*>(user);
    const size_t n = size * count;
    SendHeaders(s);
    if (s.events->onBody && !s.events->onBody(reinterpret_cast<const uint8_t*>(data), n)) {
        s.refused = true;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& s = *static_cast<TransferState*>(user);
    return (s.events->keepGoing && !s.events->keepGoing()) ? 1 : 0;
}

}  // namespace

void Http_GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Http_Perform(const HttpTransfer& transfer, const HttpTransferEvents& events)
{
    Http_GlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return "could not start a transfer";
    TransferState state;
    state.events = &events;
    state.curl = curl;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const std::string& line : transfer.headers)
        headers = curl_slist_append(headers, line.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessarine HTTP");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 8L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, transfer.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, transfer.stallTimeoutS);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    // Fresh answers every time: nothing is taken from or written to a cache.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (transfer.method == "GET" && !transfer.hasBody) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (transfer.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (transfer.method == "POST" || transfer.hasBody) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                             transfer.hasBody ? transfer.body : reinterpret_cast<const uint8_t*>(""));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.hasBody ? transfer.bodyLength : 0));
        }
        if (transfer.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    SendHeaders(state);
    std::string error;
    if (code != CURLE_OK) {
        if (state.refused)
            error = "the response was refused";
        else if (code == CURLE_ABORTED_BY_CALLBACK)
            error = "aborted";
        else
            error = errorText[0] != 0 ? errorText : curl_easy_strerror(code);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return error;
}

}  // namespace host
