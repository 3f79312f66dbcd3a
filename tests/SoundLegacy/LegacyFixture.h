// The legacy sound system on the mixer over a test's memory output, with its
// built-ins registered and a scripted media-control responder that records
// every command and answers from a table.
//
//   class MyTest : public LegacySound {};
//   int32_t s = AddSound("snd_a", "a.wav", 0, SineWav(...));  // a legacy sound index
//   Call("sound_play", {Num(s)});   // through the gateway, as game code calls it
//   SoundTick();                    // the legacy fades, then the audio engine
//   mci.commands;                   // every command sent so far
#pragma once

#include "Audio/AudioFixture.h"
#include "Function/Function_SoundLegacy.h"
#include "Functions/FunctionsFixture.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Main.h"
#include "Sound/Sound_Media.h"

#include "host/media/Mci.h"

#include <cstdio>
#include <map>

struct ScriptedMci : host::IMci
{
    std::vector<std::string> commands;
    std::map<std::string, std::string> replies;
    std::map<std::string, uint32_t> codes;

    uint32_t Send(const char* command, char* reply, int replyLength) override
    {
        commands.push_back(command);
        auto r = replies.find(command);
        if (r != replies.end() && reply != nullptr && replyLength > 0)
            std::snprintf(reply, size_t(replyLength), "%s", r->second.c_str());
        auto c = codes.find(command);
        return c == codes.end() ? 0 : c->second;
    }
    // The commands that begin with a prefix, in order.
    std::vector<std::string> Starting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : commands)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

class LegacySound : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        host::Audio_InstallOutput(&memory);
        mixer::Mixer_Reset();
        g_Switches.noAudio = false;
        Options_Reset();
        Sound_HardwareReset();
        Sound_ClearTable();
        host::Mci_Install(&mci);
        Sound_InitHardware();
        InitFunctions_SoundLegacy();
        harness.ClearCaptured();
    }

    void TearDown() override
    {
        Sound_QuitHardware();
        Sound_HardwareReset();
        Sound_ClearTable();
        mixer::Mixer_Reset();
        host::Audio_InstallOutput(nullptr);
        host::Mci_Install(nullptr);
        Options_Reset();
        g_Switches.noAudio = false;
        FunctionsFixture::TearDown();
    }

    // A legacy sound whose wave data is an AUDO-style entry (count word, then
    // the WAV image); no wave data when wav is empty. Its index.
    int32_t AddSound(const std::string& name, const std::string& fileName, int32_t kind,
                     const std::vector<uint8_t>& wav = {}, bool preload = false)
    {
        auto sound = std::make_unique<CSound>();
        sound->kind = kind;
        sound->fileName = fileName;
        size_t dot = fileName.rfind('.');
        sound->extension = dot == std::string::npos ? "" : fileName.substr(dot);
        sound->preload = preload;
        if (!wav.empty()) {
            auto entry = std::make_unique<std::vector<uint8_t>>(4 + wav.size());
            uint32_t count = uint32_t(wav.size());
            std::memcpy(entry->data(), &count, 4);
            std::memcpy(entry->data() + 4, wav.data(), wav.size());
            sound->waveData = entry->data();
            entries.push_back(std::move(entry));
        }
        SoundRegistry& r = Sound_Registry;
        r.sounds.push_back(std::move(sound));
        r.names.push_back(name);
        r.count = int32_t(r.sounds.size());
        return r.count - 1;
    }

    HardwareSound* Hardware(int32_t index) { return SoundSlot_Get(Sound_Get(index)->slot); }

    static mixer::ALint State(mixer::ALuint source)
    {
        mixer::ALint state = 0;
        mixer::alGetSourcei(source, mixer::AL_SOURCE_STATE, &state);
        return state;
    }
    static float Gain(mixer::ALuint source)
    {
        float gain = 0;
        mixer::alGetSourcef(source, mixer::AL_GAIN, &gain);
        return gain;
    }

    std::string Debug() const { return harness.Output(g_pDebugConsole); }

    Harness harness;
    host::MemoryAudio memory;
    ScriptedMci mci;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> entries;
};
