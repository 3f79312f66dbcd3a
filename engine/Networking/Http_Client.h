// The HTTP client: each request is a record of the asynchronous queue that one
// worker thread fills (status, response headers, the whole body); the main
// thread marks it done once its thread has ended and the queue drain delivers
// it. At most 8 transfers run at once; the rest wait in the queue and start
// as threads end.
#pragma once

#include "Networking/Http_Queue.h"

#include <cstdint>

constexpr int kHttpMaxThreads = 8;
// The largest response body kept; a larger one ends its transfer with an
// error (the record is still delivered, with what arrived before the end).
constexpr int64_t kHttpDefaultMaxResponse = 64 * 1024 * 1024;

bool Http_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);
bool Http_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
               void* userData);
// bodyLength below 0: body is a text of its own length (or no body when null).
bool Http_Request(const char* url, const char* method, const char* headers, const uint8_t* body, int bodyLength,
                  HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);

// Per frame on the main thread, before the queue drain: records whose thread
// has ended become done; waiting records start on the freed threads.
void Http_Process();
// Ends every running transfer and waits for its thread (shutdown and tests).
void Http_StopAll();
// The game has called an HTTP built-in: transfer errors are logged from now on.
void Http_SetUsed();
void Http_SetMaxResponseSize(int64_t bytes);
int Http_RunningThreads();
