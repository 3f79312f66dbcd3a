// The state manager: render states into the description block, the dirty
// groups, and the conversion of the block into device descriptions.
#include "GraphicsFixture.h"
#include "Option/Option_Main.h"

using StateManager = GraphicsTest;

// Takes each pair through the blend setter and a flush into the state block, then converts the
// block, so the whole path is covered. Colour and alpha factors are checked apart because alpha
// cannot use a colour factor: source 5 with destination 3 gives SrcColour for colour but SrcAlpha
// for alpha. Numbers without a factor, such as 99, become Zero.
TEST_F(StateManager, BlendFactorsBecomeDeviceFactors)
{
    struct Case
    {
        uint32_t src, dst;
        host::GpuBlend srcColour, dstColour, srcAlpha, dstAlpha;
    };
    using B = host::GpuBlend;
    const Case cases[] = {
        {5, 6, B::SrcAlpha, B::InvSrcAlpha, B::SrcAlpha, B::InvSrcAlpha},
        {12, 13, B::Zero, B::Zero, B::Zero, B::Zero},                 // the older both-source-alpha factors
        {5, 3, B::SrcAlpha, B::SrcColour, B::SrcAlpha, B::SrcAlpha},  // colour factors become alpha factors
        {9, 10, B::DestColour, B::InvDestColour, B::DestAlpha, B::InvDestAlpha},
        {14, 15, B::BlendFactor, B::InvBlendFactor, B::BlendFactor, B::InvBlendFactor},
        {0, 99, B::Zero, B::Zero, B::Zero, B::Zero},
    };
    for (const Case& c : cases) {
        Graphics_SetBlendModeExt(c.src, c.dst);
        CGPUState::Flush();
        const host::GpuBlendDesc d = StateManager_BlendDesc(StateManager_State.block);
        EXPECT_EQ(d.srcColour, c.srcColour) << c.src;
        EXPECT_EQ(d.dstColour, c.dstColour) << c.dst;
        EXPECT_EQ(d.srcAlpha, c.srcAlpha) << c.src;
        EXPECT_EQ(d.dstAlpha, c.dstAlpha) << c.dst;
    }
}

// Depth writes are switched on and the depth test off. The older model then reports no depth
// writes, while the newer one keeps them, so the expected value is the flag itself.
TEST_F(StateManager, DepthWritesFollowTheDepthTestOnlyInTheOlderModel)
{
    for (bool newer : {false, true}) {
        g_GameInfo.newerModel = newer;
        StateManager_SetRenderState(RS_ZWRITEENABLE, 1);
        StateManager_SetRenderState(RS_ZENABLE, 0);
        EXPECT_EQ(StateManager_DepthStencilDesc(StateManager_State.block).depthWrite, newer) << newer;
    }
    // g_GameInfo is global, so the loop's last value, true, must not be left behind for other
    // tests.
    g_GameInfo.newerModel = false;
}

// Converts a local StateBlock directly, without going through the setters or the dirty groups.
TEST_F(StateManager, RasterizerSamplerAndDepthConversions)
{
    StateBlock b;
    using C = host::GpuCull;
    const std::pair<uint32_t, C> culls[] = {{0, C::None}, {1, C::Front}, {2, C::Back}, {7, C::None}};
    for (const auto& [mode, cull] : culls) {
        b.cullMode = mode;
        EXPECT_EQ(StateManager_RasterizerDesc(b).cull, cull) << mode;
    }
    b.fillMode = 2;
    EXPECT_EQ(StateManager_RasterizerDesc(b).fill, host::GpuFill::Wireframe);
    EXPECT_TRUE(StateManager_RasterizerDesc(b).scissorEnable);

    // Values without a counterpart fall back to a harmless choice: comparison 0 passes always, and
    // stencil operation 9 keeps the stored value.
    b.depthFunc = 0;
    b.stencilFail = 9;
    EXPECT_EQ(StateManager_DepthStencilDesc(b).depthFunc, host::GpuCompare::Always);
    EXPECT_EQ(StateManager_DepthStencilDesc(b).stencilFail, host::GpuStencilOp::Keep);

    // Filled by position, so reordering the fields of StateStage would change what this test sets
    // without a compile error.
    b.stages[2] = StateStage{0, 1, 0, 0, 5, 0.0f, 3.0f, 0.0f, 4};
    host::GpuSamplerDesc s = StateManager_SamplerDesc(b, 2, 0xB000);
    EXPECT_EQ(s.magFilter, host::GpuFilter::Point);
    EXPECT_EQ(s.minFilter, host::GpuFilter::Linear);
    EXPECT_EQ(s.addressU, host::GpuAddress::Wrap);
    EXPECT_EQ(s.addressV, host::GpuAddress::Clamp);
    EXPECT_EQ(s.maxLod, 3.0f);
    EXPECT_EQ(StateManager_SamplerDesc(b, 2, 0x9300).maxLod, FLT_MAX);  // level 9.3 and below
    // The mip filter alone decides this: the minification filter still holds the value that gave
    // Linear above.
    b.stages[2].mipFilter = 2;
    EXPECT_EQ(StateManager_SamplerDesc(b, 2, 0xB000).minFilter, host::GpuFilter::Anisotropic);
}

TEST_F(StateManager, GroupsAreMarkedAndSamplersWaitForATexture)
{
    StateManager_State.dirty = 0;
    struct Case
    {
        int32_t id;
        uint32_t groups;
    };
    // One state may mark two groups, as RS_FOGENABLE does, or none. The mask is cleared before
    // each case and compared whole, so an extra group fails as surely as a missing one.
    const Case cases[] = {{RS_SRCBLEND, SM_DIRTY_BLEND},
                          {RS_ZFUNC, SM_DIRTY_DEPTHSTENCIL},
                          {RS_CULLMODE, SM_DIRTY_RASTERIZER},
                          {RS_ALPHAREF, SM_DIRTY_PIXELCONSTANTS},
                          {RS_LIGHTING, SM_DIRTY_SWITCHES},
                          {RS_FOGENABLE, SM_DIRTY_PIXELCONSTANTS | SM_DIRTY_SWITCHES},
                          {RS_SHADEMODE, 0},
                          {40, 0}};
    for (const Case& c : cases) {
        StateManager_State.dirty = 0;
        StateManager_SetRenderState(c.id, 3);
        EXPECT_EQ(StateManager_State.dirty, c.groups) << c.id;
    }
    StateManager_State.dirty = 0;
    // The next check only means something while stage 5 is empty.
    ASSERT_EQ(Graphics_GetStageTexture(5), nullptr);
    StateManager_SetSamplerState(5, SS_MAGFILTER, 0);
    EXPECT_EQ(StateManager_State.dirty, 0u);  // no texture on stage 5 yet
    DeviceTexture* t = DeviceTexture_Create(4, 4, 0, 0, TEXFMT_RGBA8);
    Graphics_SetStageTexture(5, t);
    // Binding the texture marks the stage's sampler group, so the filter set while the stage was
    // empty is not lost.
    EXPECT_EQ(StateManager_State.dirty, SM_DIRTY_SAMPLER0 << 5);
    StateManager_State.dirty = 0;
    StateManager_SetSamplerState(5, SS_MAGFILTER, 1);
    EXPECT_EQ(StateManager_State.dirty, SM_DIRTY_SAMPLER0 << 5);
    DeviceTexture_Free(t);
}
