// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) message digests, both incremental:
// initialise, add bytes any number of times, finish. They serve the buffer
// digests, the WebSocket accept value and the digest built-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MD5Context
{
    uint32_t count[2];  // bits added, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];  // set by MD5_Final
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
// Pads, finishes and stores the digest in the context.
void MD5_Final(MD5Context* context);

struct SHA1Context
{
    uint32_t state[5];   // the digest once finished
    uint32_t lengthLow;  // bits added
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    bool computed;
    bool corrupted;  // input after finishing, or a bit count past 64 bits
};

void SHA1_Init(SHA1Context* context);
// Input to a finished or corrupted context only marks it corrupted.
void SHA1_Update(SHA1Context* context, const void* bytes, size_t length);
void SHA1_Pad(SHA1Context* context);
// False for a corrupted context; otherwise pads once and marks it computed.
bool SHA1_Final(SHA1Context* context);

// Text forms: 32 and 40 lower-case hexadecimal digits.
std::string MD5_Text(const MD5Context* context);
std::string SHA1_Text(const SHA1Context* context);
