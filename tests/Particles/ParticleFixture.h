// The particle built-ins on the software device, older model (systems are not
// on layers): the drawing fixture with the particle family registered, the
// shape textures made as at start-up, and the generator seeded. Goldens live
// in tests/Particles/golden.
#pragma once

#include "Base/Common.h"
#include "Drawing/DrawingFixture.h"
#include "Particle/Particle.h"
#include "Particle/Particle_Internal.h"

#include <vector>

class ParticleTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        goldenFolder = "/tests/Particles/golden/";
        Particle_Shutdown();
        Particle_RegisterBuiltins();
        Particle_CreateShapeTextures();
        Random_SetSeed(1234);
    }
    void TearDown() override
    {
        Particle_Shutdown();
        DrawingTest::TearDown();
    }

    static int Int(const char* name, std::initializer_list<double> args) { return int(Real(name, args)); }
    static std::vector<CParticle>& Particles(int system) { return ParticleSystem_Get(system)->particles; }
};
