// The GPU state cache: pending against applied values, the dirty rule, the
// stack of saved states, and the engine-level setters.
#include "Buffer/IBuffer.h"
#include "Code/RValue.h"
#include "GraphicsFixture.h"

#include <bit>
#include <cstring>

namespace {

// Checks the cache that sits between the engine's state setters and the device's state block.
// Setters change pending values, Flush carries them to the block and makes them the applied ones,
// and the push and pop calls save and restore the pending set. The tests work on the globals
// GPU_State and StateManager_State, so the set-up flushes first; without that, a value left
// pending would make the dirty checks fail. Messages are read from the fixture's output text,
// which is emptied for the same reason.
class GPUState : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        CGPUState::Flush();  // start clean: pending == applied
        output.clear();
    }
};

}  // namespace

// Dirty is a comparison, not a record of writes: setting a value and setting it back leaves
// nothing to send.
TEST_F(GPUState, DirtyOnlyWhileThePendingValueDiffersFromTheApplied)
{
    // The steps build on each other. There is no flush between them, so the applied values stay
    // those of the set-up and each second write of a pair returns to them.
    struct Step
    {
        int32_t id;
        uint32_t value;
        bool dirty;  // any-dirty after the step
    };
    // Source blend 2 and back to 5 leaves it clean; an out-of-range id does nothing.
    const Step steps[] = {
        {RS_SRCBLEND, BLEND_ONE, true},
        {RS_SRCBLEND, BLEND_SRCALPHA, false},
        {RS_ZENABLE, 1, true},
        {RS_ZENABLE, 0, false},
        {36, 7, false},
        {-1, 7, false},
    };
    for (const Step& s : steps) {
        CGPUState::SetRenderState(s.id, s.value);
        EXPECT_EQ(CGPUState::AnyDirty(), s.dirty) << s.id << " = " << s.value;
    }
    // The write of 7 to id 36 was dropped, and a read of that id gives 0 rather than touching
    // memory past the table.
    EXPECT_EQ(CGPUState::GetRenderState(36), 0u);
    EXPECT_EQ(CGPUState::GetRenderState(RS_SRCBLEND), uint32_t(BLEND_SRCALPHA));
}

TEST_F(GPUState, EverySamplerStateHasItsOwnFlagAndReachesTheDeviceBlock)
{
    // Stage 7's filter goes to the state manager's block at the next flush.
    const uint32_t was = CGPUState::GetSamplerState(7, SS_MAGFILTER);
    // The filter is 0 or 1 here, so 1 - was is the other value and surely differs from the applied
    // one.
    CGPUState::SetSamplerState(7, SS_MAGFILTER, 1 - was);
    EXPECT_TRUE(CGPUState::AnyDirty());
    // The block still has the old value: a setter alone does not reach the device side.
    EXPECT_EQ(StateManager_State.block.stages[7].magFilter, was);
    CGPUState::Flush();
    EXPECT_FALSE(CGPUState::AnyDirty());
    EXPECT_EQ(StateManager_State.block.stages[7].magFilter, 1 - was);
    EXPECT_EQ(CGPUState::GetAppliedSamplerState(7, SS_MAGFILTER), 1 - was);

    // Out of range: ignored when set, 0 when read.
    CGPUState::SetSamplerState(8, SS_MAGFILTER, 0);
    // Here the stage is valid and the state index is not; the call above has it the other way
    // round.
    CGPUState::SetSamplerState(0, 10, 5);
    EXPECT_FALSE(CGPUState::AnyDirty());
    EXPECT_EQ(CGPUState::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(CGPUState::GetSamplerState(0, 10), 0u);
    EXPECT_EQ(CGPUState::GetAppliedSamplerState(9, 0), 0u);
}

TEST_F(GPUState, ApplyAllResendsEveryRenderStateAndStageZeroSamplers)
{
    // Change the device block behind the cache's back; ApplyAll puts it right.
    StateManager_State.block.srcBlend = BLEND_ZERO;
    // These writes bypass the cache, so its pending and applied values still agree and it has no
    // sign that the block is wrong. 7 is a marker that shows which stages get rewritten.
    StateManager_State.block.stages[0].addressU = 7;
    StateManager_State.block.stages[1].addressU = 7;
    CGPUState::ApplyAll();
    EXPECT_EQ(StateManager_State.block.srcBlend, uint32_t(BLEND_SRCALPHA));
    EXPECT_EQ(StateManager_State.block.stages[0].addressU, CGPUState::GetSamplerState(0, SS_ADDRESSU));
    EXPECT_EQ(StateManager_State.block.stages[1].addressU, 7u);  // stages 1..7 stay as they are
    EXPECT_FALSE(CGPUState::AnyDirty());
}

// Nothing is flushed between push and pop, so the applied values never move. Once the pop has put
// the pending ones back the two sets agree again.
TEST_F(GPUState, PushAndPopRestoreOnlyRealChanges)
{
    CGPUState::PushState();
    Graphics_SetBlendMode(1);
    CGPUState::SetSamplerState(3, SS_ADDRESSV, 0);
    CGPUState::PopState();
    EXPECT_FALSE(CGPUState::AnyDirty());  // back to the applied values: nothing to send
    EXPECT_EQ(GPU_State.depth, 0);
    EXPECT_EQ(output, "");
}

TEST_F(GPUState, StackOverflowAndUnderflow)
{
    struct Case
    {
        int pushes;
        int pops;
        const char* message;
        uint32_t blendAfter;  // source blend after the pops
    };
    // Each push i sets the source blend to 2 + i % 2 before pushing.
    const Case cases[] = {
        {33, 1, "GPU state stack has run out of space\n", BLEND_ONE},                    // 32nd entry (i = 31) restored
        {0, 1, "Attempting to drop below bottom of GPU state stack\n", BLEND_SRCALPHA},  // bottom entry: defaults
        {2, 3, "Attempting to drop below bottom of GPU state stack\n", BLEND_ONE},       // bottom entry of i = 0
    };
    // ResetDefaults empties the stack as well as restoring the values, so the rows do not affect
    // each other; the first one pushes 33 times and pops once.
    for (const Case& c : cases) {
        CGPUState::ResetDefaults();
        output.clear();
        for (int i = 0; i < c.pushes; ++i) {
            // Even pushes save BLEND_ONE and odd ones BLEND_ZERO, apart from i = 31. In the row of
            // 2 pushes and 3 pops, the pops give BLEND_ZERO, then BLEND_ONE, then the bottom entry
            // once more, which is BLEND_ONE.
            CGPUState::SetRenderState(RS_SRCBLEND, i % 2 ? BLEND_ZERO : BLEND_ONE);
            if (i == 31) CGPUState::SetRenderState(RS_SRCBLEND, BLEND_ONE);
            CGPUState::PushState();
        }
        // A value that no row expects, so a pop that restored nothing would show.
        CGPUState::SetRenderState(RS_SRCBLEND, BLEND_DESTCOLOR);
        for (int i = 0; i < c.pops; ++i)
            CGPUState::PopState();
        EXPECT_NE(output.find(c.message), std::string::npos) << c.pushes << "/" << c.pops;
        EXPECT_EQ(CGPUState::GetRenderState(RS_SRCBLEND), c.blendAfter) << c.pushes << "/" << c.pops;
        EXPECT_LE(GPU_State.depth, kGPUStateStackSize);
    }
}

TEST_F(GPUState, AResetGivesTheNextGameTheDefaultsAndAnEmptyStack)
{
    // What a fresh game starts with, then a game that changes states, pushes
    // them (deep into the stack) and ends with them pushed.
    CGPUState::ResetDefaults();
    // A copy by value, kept as the reference for both comparisons below.
    const GPUStateCache fresh = GPU_State;
    // 20 rounds reach each of the 8 stages at least twice, and none of the pushes is popped.
    for (int i = 0; i < 20; ++i) {
        CGPUState::SetRenderState(RS_SRCBLEND, i % 2 ? BLEND_ZERO : BLEND_ONE);
        CGPUState::SetRenderState(RS_ALPHAREF, uint32_t(i));
        CGPUState::SetSamplerState(i % kTextureStages, SS_ADDRESSU, 0);
        CGPUState::SetSamplerStateF(7, SS_MIPBIAS, float(i));
        CGPUState::PushState();
    }
    // Makes the old game's values the applied ones. The defaults set by the reset then differ from
    // them, which is why the cache must be dirty afterwards.
    CGPUState::Flush();
    CGPUState::ResetDefaults();
    EXPECT_EQ(GPU_State.depth, 0);
    EXPECT_TRUE(CGPUState::AnyDirty());
    // The pending arrays alone are compared, since the applied ones still describe what the old
    // game last sent.
    EXPECT_EQ(std::memcmp(fresh.pendingRender, GPU_State.pendingRender, sizeof fresh.pendingRender), 0);
    EXPECT_EQ(std::memcmp(fresh.pendingSampler, GPU_State.pendingSampler, sizeof fresh.pendingSampler), 0);

    // The next game's pop with nothing pushed restores the defaults, not the
    // last game's bottom entry; its first push and pop see its own states.
    CGPUState::SetRenderState(RS_ALPHAREF, 99);
    CGPUState::SetSamplerState(2, SS_ADDRESSV, 0);
    output.clear();
    CGPUState::PopState();
    EXPECT_NE(output.find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
    EXPECT_EQ(std::memcmp(fresh.pendingRender, GPU_State.pendingRender, sizeof fresh.pendingRender), 0);
    EXPECT_EQ(std::memcmp(fresh.pendingSampler, GPU_State.pendingSampler, sizeof fresh.pendingSampler), 0);
    CGPUState::SetRenderState(RS_ALPHAREF, 7);
    CGPUState::PushState();
    CGPUState::PushState();
    // 8 is never pushed. Both saved entries hold 7, so two pops must end at 7 with the stack
    // empty.
    CGPUState::SetRenderState(RS_ALPHAREF, 8);
    CGPUState::PopState();
    CGPUState::PopState();
    EXPECT_EQ(CGPUState::GetRenderState(RS_ALPHAREF), 7u);
    EXPECT_EQ(GPU_State.depth, 0);
}

TEST_F(GPUState, EngineSetters)
{
    struct Case
    {
        const char* name;
        void (*set)();
        // State id and expected value; states a setter changes beyond those listed are not
        // checked.
        std::vector<std::pair<int32_t, uint32_t>> render;
    };
    // The blend rows show one pair of factors going to two pairs of states: (9, 10) puts 9 in
    // states 6 and 34 and 10 in 7 and 35. An unknown mode falls back to the normal factors. Colour
    // write packs its flags from bit 0 up, so true, false, true, false is 1 + 4 = 5. Fog replaces
    // the top byte of its colour with 0xFF.
    const Case cases[] = {
        {"normal", [] { Graphics_SetBlendMode(0); }, {{6, 5}, {7, 6}, {34, 5}, {35, 6}}},
        {"add", [] { Graphics_SetBlendMode(1); }, {{6, 5}, {7, 2}, {34, 5}, {35, 2}}},
        {"max", [] { Graphics_SetBlendMode(2); }, {{6, 5}, {7, 4}, {34, 5}, {35, 4}}},
        {"subtract", [] { Graphics_SetBlendMode(3); }, {{6, 1}, {7, 4}, {34, 1}, {35, 4}}},
        {"unknown mode", [] { Graphics_SetBlendMode(9); }, {{6, 5}, {7, 6}}},
        {"ext", [] { Graphics_SetBlendModeExt(9, 10); }, {{6, 9}, {7, 10}, {34, 9}, {35, 10}}},
        {"colour write", [] { Graphics_SetColourWriteEnable(true, false, true, false); }, {{24, 5}}},
        {"alpha test", [] { Graphics_SetAlphaTest(true); }, {{5, 1}}},
        {"alpha ref", [] { Graphics_SetAlphaTestRef(128); }, {{10, 128}}},
        {"culling", [] { Graphics_SetCulling(true); }, {{8, 2}}},
        {"flat shading", [] { Graphics_SetShading(false); }, {{3, 1}}},
        {"z write", [] { Graphics_SetZWriteEnable(false); }, {{4, 0}}},
        {"lighting", [] { Graphics_SetLighting(true); }, {{21, 1}}},
        {"hidden without 3D", [] { Graphics_SetHidden(true); }, {{1, 0}}},
        {"fog off keeps its colour", [] { Graphics_SetFog(false, 0x123456, 1, 2); }, {{13, 0}, {15, 0}}},
        {"fog on",
         [] { Graphics_SetFog(true, 0x11223344, 10, 200); },
         {{13, 1},
          {16, 3},
          {15, 0xFF223344},
          {17, std::bit_cast<uint32_t>(10.0f)},
          {18, std::bit_cast<uint32_t>(200.0f)}}},
        // The end arrives as a 16-bit signed integer: 65536 + 100 keeps 100.
        {"fog end past 16 bits",
         [] { Graphics_SetFog(true, 0, 0, 65536 + 100); },
         {{18, std::bit_cast<uint32_t>(100.0f)}}},
    };
    for (const Case& c : cases) {
        // Each row starts from the defaults; the fog-off row needs this, as it expects the colour
        // to be still 0.
        CGPUState::ResetDefaults();
        c.set();
        for (const auto& [id, value] : c.render)
            EXPECT_EQ(CGPUState::GetRenderState(id), value) << c.name << ": state " << id;
    }
}

TEST_F(GPUState, StageInterpolationAndRepeat)
{
    Graphics_SetTextureInterpolation(false);
    for (int stage = 0; stage < kTextureStages; ++stage) {
        EXPECT_EQ(CGPUState::GetSamplerState(stage, SS_MAGFILTER), 0u);
        EXPECT_EQ(CGPUState::GetSamplerState(stage, SS_MINFILTER), 0u);
    }
    EXPECT_FALSE(Graphics_GetInterpolation());
    // One stage can differ from the setting made for all of them, and the flag kept per stage
    // follows.
    Graphics_SetStageInterpolation(3, true);
    EXPECT_EQ(CGPUState::GetSamplerState(3, SS_MINFILTER), 1u);
    EXPECT_EQ(Graphics_Flags.stageInterpolation[3], 1);

    // Stage 8 changes nothing.
    const GPUStateCache before = GPU_State;
    Graphics_SetStageInterpolation(8, true);
    Graphics_SetStageRepeat(8, true);
    EXPECT_EQ(std::memcmp(before.pendingSampler, GPU_State.pendingSampler, sizeof before.pendingSampler), 0);

    Graphics_SetTextureRepeat(true);
    EXPECT_EQ(CGPUState::GetSamplerState(5, SS_ADDRESSU), 0u);  // wrap
    EXPECT_TRUE(Graphics_GetTextureRepeat());
    // Stage 5 alone goes back to clamp after repeat was turned on for all; U was read before this
    // call and V is read after it.
    Graphics_SetStageRepeat(5, false);
    EXPECT_EQ(CGPUState::GetSamplerState(5, SS_ADDRESSV), 1u);  // clamp
}

TEST_F(GPUState, WriteRenderStatesGivesThirtyFiveWords)
{
    struct Words : IBuffer
    {
        std::vector<int32_t> words;
        int Write(int, RValue* v) override
        {
            words.push_back(v->v32);
            return 0;
        }
        int Read(int, RValue*) override { return -1; }
        int WriteString(const char*) override { return -1; }
        char* ReadString() override { return nullptr; }
    } buffer;
    EXPECT_EQ(CGPUState::WriteRenderStates(&buffer), 35);
    // Stops the test if the count is wrong, because the lines below index into the vector.
    ASSERT_EQ(buffer.words.size(), 35u);
    // Ids start at 1, so state n is word n - 1: word 0 is state 1 and word 34 is state 35. The 15
    // below is all four colour channels on, 1 + 2 + 4 + 8.
    EXPECT_EQ(buffer.words[RS_SRCBLEND - 1], BLEND_SRCALPHA);
    EXPECT_EQ(buffer.words[RS_COLORWRITEENABLE - 1], 15);
}
