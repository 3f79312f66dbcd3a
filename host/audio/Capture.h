// The audio capture stand-in: the list of capture endpoints (each with the id
// it is opened by and a name for people) and a capture stream that hands out
// packets of recorded frames, to be taken and released one at a time.
//
// Two implementations: SDL2 capture (the stream is asked for the wanted format
// and SDL converts to it), and a scripted one for tests, which delivers the
// packets a test pushes, in the format the test chose:
//
//   host::ScriptedCapture mic;
//   mic.SetEndpoints({{"usb-1", "Desk Microphone"}});
//   mic.SetFormat({48000, 2, 32});            // float stereo at 48 kHz
//   host::Capture_InstallScripted(&mic);      // the endpoints and streams are mic's
//   mic.PushFloat(samples, 2);                // one packet
//   mic.WaitDrained(2000);                    // until the stream has taken it
//   host::Capture_InstallScripted(nullptr);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// Packet flag: the packet is silence whatever its bytes hold.
constexpr uint32_t kCaptureSilent = 2;

struct CaptureEndpoint
{
    std::string id;    // what the stream is opened by
    std::string name;  // shown to people; may be empty
};

struct CaptureFormat
{
    int frequency = 16000;  // Hz
    int channels = 1;
    int bits = 32;  // 32: float samples, 16: signed 16-bit
};

class IAudioCapture
{
public:
    virtual ~IAudioCapture() = default;
    // Opens the stream for `wanted`. 0: it delivers `wanted`; 1: it delivers
    // the closest format it has, given in `closest`; -1: it cannot open (error says why).
    virtual int Open(const CaptureFormat& wanted, CaptureFormat& closest, std::string& error) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // Frames in the next packet, after waiting up to waitMs for one; 0 when
    // none came, -1 on failure.
    virtual int NextPacketSize(int waitMs) = 0;
    // The next packet, valid until ReleaseBuffer. False on failure.
    virtual bool GetBuffer(const uint8_t** data, int* frames, uint32_t* flags) = 0;
    virtual bool ReleaseBuffer(int frames) = 0;
};

// The active capture endpoints; false (error set) when they cannot be listed.
bool Capture_ListEndpoints(std::vector<CaptureEndpoint>& out, std::string& error);
// A stream over the endpoint with this id (not opened yet), or null.
std::unique_ptr<IAudioCapture> Capture_MakeStream(const std::string& id, std::string& error);

// A test's capture device.
class ScriptedCapture
{
public:
    void SetEndpoints(std::vector<CaptureEndpoint> endpoints);
    // What an opened stream delivers; when it differs from what is wanted the
    // stream reports it as the closest match.
    void SetFormat(const CaptureFormat& format);
    void FailOpen(bool fail);
    // Makes the next GetBuffer fail (its packet stays queued).
    void FailNextGetBuffer();
    // Queues one packet of `frames` frames (bytes in the stream's format).
    void Push(std::vector<uint8_t> bytes, int frames, uint32_t flags = 0);
    void PushFloat(const std::vector<float>& samples, int channels, uint32_t flags = 0);
    void PushInt16(const std::vector<int16_t>& samples, int channels, uint32_t flags = 0);
    // Waits (at most timeoutMs) until every queued packet has been released.
    bool WaitDrained(int timeoutMs);
    bool Opened();
    bool Started();
    // The endpoint id the last stream was made for.
    std::string LastStreamId();

    struct Packet
    {
        std::vector<uint8_t> bytes;
        int frames = 0;
        uint32_t flags = 0;
    };

private:
    friend class ScriptedStream;
    friend bool Capture_ListEndpoints(std::vector<CaptureEndpoint>& out, std::string& error);
    friend std::unique_ptr<IAudioCapture> Capture_MakeStream(const std::string& id, std::string& error);
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CaptureEndpoint> m_endpoints;
    CaptureFormat m_format;
    bool m_failOpen = false;
    bool m_failGet = false;
    bool m_opened = false;
    bool m_started = false;
    bool m_taken = false;  // the front packet is out with the stream
    std::string m_lastId;
    std::deque<Packet> m_packets;
};

// Capture_ListEndpoints and Capture_MakeStream use `scripted` until called with null.
void Capture_InstallScripted(ScriptedCapture* scripted);

}  // namespace host
