// The HTTP transport under the engine's HTTP client: one blocking transfer per
// call, made on the caller's thread (the client's worker threads) with an easy
// handle of its own. Redirects are followed (http and https only, at most 8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct HttpTransfer
{
    std::string url;
    std::string method = "GET";
    std::vector<std::string> headers;  // "Name: value" lines
    const uint8_t* body = nullptr;     // sent when hasBody is set
    size_t bodyLength = 0;
    bool hasBody = false;
    long connectTimeoutMs = 30000;
    // A transfer that moves fewer than 1 byte a second for this long is ended.
    long stallTimeoutS = 60;
};

struct HttpTransferEvents
{
    // The final response's status and raw header block (CR LF line ends),
    // before its first body bytes (or at the end when there are none).
    std::function<void(int status, const std::string& headers)> onHeaders;
    // Body bytes as they come; false ends the transfer with an error.
    std::function<bool(const uint8_t* bytes, size_t count)> onBody;
    // Asked now and then; false ends the transfer ("aborted").
    std::function<bool()> keepGoing;
};

// Runs the transfer to its end; empty on success, else the error text.
std::string Http_Perform(const HttpTransfer& transfer, const HttpTransferEvents& events);

// Once, before any worker thread starts (the library's global set-up).
void Http_GlobalInit();

}  // namespace host
