// The file, buffer, HTTP and networking families registered over a temporary
// save area, with every asynchronous and networking event recorded as game
// code would see it in async_load (texts and numbers by key; a data event's
// buffer read out while it exists).
#pragma once

#include "Files/FilesFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Client.h"
#include "Networking/Http_Queue.h"
#include "Networking/Networking.h"
#include "Support/Support_Data_Structures.h"

#include <chrono>
#include <map>
#include <thread>

struct SeenEvent
{
    int kind = 0;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::string bytes;  // a data event's buffer
    double Num(const std::string& key) const { return numbers.count(key) ? numbers.at(key) : -12345; }
    std::string Text(const std::string& key) const { return texts.count(key) ? texts.at(key) : "<none>"; }
};

class NetFixture : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        DS_Reset();
        Http_Reset();
        Net_RegisterBuiltins();
        Net_SetEventObserver(OnNet, this);
        Async_SetEventObserver(OnAsync, this);
    }
    void TearDown() override
    {
        Net_Shutdown();
        Http_Reset();
        Http_SetMaxResponseSize(0);
        Net_SetEventObserver(nullptr, nullptr);
        Async_SetEventObserver(nullptr, nullptr);
        DS_Reset();
        FilesFixture::TearDown();
    }

    static SeenEvent Snapshot(int kind, int mapId)
    {
        SeenEvent e;
        e.kind = kind;
        CDS_Map* map = DS_MapGetById(mapId);
        if (map == nullptr) return e;
        for (CDS_MapEntry* entry = map->FindFirst(); entry != nullptr; entry = map->FindNext(&entry->m_key)) {
            const char* key = RValue_StringPtr(&entry->m_key);
            if (key == nullptr) continue;
            if (const char* text = RValue_StringPtr(&entry->m_value))
                e.texts[key] = text;
            else
                e.numbers[key] = RValue_ToReal(&entry->m_value);
        }
        if (e.Num("type") == 3) {
            if (IBuffer* b = Buffer_GetById(int(e.Num("buffer"))))
                e.bytes.assign(reinterpret_cast<const char*>(b->Data()), size_t(e.Num("size")));
        }
        return e;
    }
    static void OnNet(int mapId, void* user)
    {
        auto* self = static_cast<NetFixture*>(user);
        self->net.push_back(Snapshot(ev_networking, mapId));
        if (self->onNet) self->onNet(self->net.back());
    }
    static void OnAsync(int kind, int mapId, void* user)
    {
        static_cast<NetFixture*>(user)->async.push_back(Snapshot(kind, mapId));
    }

    // Runs frames (network step and queue drain) until the test holds, at most
    // about `ms` milliseconds of real time.
    bool FramesUntil(const std::function<bool()>& done, int ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Net_Process();
            Http_DrainQueue();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::vector<SeenEvent> NetOfType(int type) const
    {
        std::vector<SeenEvent> out;
        for (const SeenEvent& e : net)
            if (e.Num("type") == type) out.push_back(e);
        return out;
    }

    // A buffer holding the bytes.
    static int BufferWith(const std::string& bytes)
    {
        const int id = Buffer_Create(int(std::max<size_t>(bytes.size(), 1)), eBuffer_Grow, 1);
        Buffer_WriteBytesById(id, bytes.data(), int(bytes.size()));
        return id;
    }

    std::vector<SeenEvent> net, async;
    std::function<void(const SeenEvent&)> onNet;
};
