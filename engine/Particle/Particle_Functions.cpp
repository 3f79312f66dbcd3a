// The particle built-ins: argument conversion and one call each into the
// type, system, emitter and effect operations, which check the indices.
#include "Particle/Particle.h"

#include "Code/Code_Conversion.h"
#include "Function/Function_Internal.h"
#include "Room/Room_Layers.h"

namespace {

// These four short helpers convert argument k and do not check it against the argument count, so
// each built-in relies on the count given at its registration.
int32_t I(const RValue* args, int k) { return KTGetInt32(args, k); }
float F(const RValue* args, int k) { return KTGetFloat(args, k); }
bool B(const RValue* args, int k) { return KTGetBool(args, k); }
// Converted as a signed integer and then reinterpreted, so the bits are kept: -1 becomes
// 0xFFFFFFFF.
uint32_t C(const RValue* args, int k) { return uint32_t(KTGetInt32(args, k)); }

// A layer named by a string, else by its id, in the room layer operations address.
CLayer* LayerArgument(const RValue* args, int k)
{
    // With no target room there is no layer to find, and callers get null just as for an unknown
    // layer.
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    // A string is tried only as a name, so "5" looks for a layer called 5 and never for id 5.
    if (args[k].Kind() == RValueKind::String) return Layer_FindByName(room, KTGetString(args, k));
    return Layer_FindById(room, KTGetInt32(args, k));
}

// ---- Types ----
BUILTIN(F_PartTypeCreate) { Result_Real(result, ParticleType_Create()); }
// Operations without a value leave result untouched here and in the similar wrappers below.
BUILTIN(F_PartTypeDestroy) { ParticleType_Destroy(I(args, 0)); }
// Truth values go back to the game as the numbers 1 and 0.
BUILTIN(F_PartTypeExists) { Result_Real(result, ParticleType_Exists(I(args, 0)) ? 1 : 0); }
BUILTIN(F_PartTypeClear) { ParticleType_Clear(I(args, 0)); }
BUILTIN(F_PartTypeShape) { ParticleType_SetShape(I(args, 0), I(args, 1)); }
// The three flags are, in order, animate, stretch and random. Stretch matters to the drawing only
// when animate is on.
BUILTIN(F_PartTypeSprite) { ParticleType_SetSprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4)); }
// Size, speed, direction and orientation share the order minimum, maximum, increment, wiggle after
// the type index.
BUILTIN(F_PartTypeSize) { ParticleType_SetSize(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
BUILTIN(F_PartTypeScale) { ParticleType_SetScale(I(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_PartTypeLife) { ParticleType_SetLife(I(args, 0), I(args, 1), I(args, 2)); }
// The count comes before the child type here and in the death form, the reverse of the emitter
// calls further down.
BUILTIN(F_PartTypeStep) { ParticleType_SetStep(I(args, 0), I(args, 1), I(args, 2)); }
BUILTIN(F_PartTypeDeath) { ParticleType_SetDeath(I(args, 0), I(args, 1), I(args, 2)); }
BUILTIN(F_PartTypeSpeed) { ParticleType_SetSpeed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
BUILTIN(F_PartTypeDirection)
{
    ParticleType_SetDirection(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(F_PartTypeOrientation)
{
    // The last flag makes the angle relative, so the drawing adds the particle's direction of
    // motion to it.
    ParticleType_SetOrientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
// Amount first, then direction in degrees.
BUILTIN(F_PartTypeGravity) { ParticleType_SetGravity(I(args, 0), F(args, 1), F(args, 2)); }
// Two whole colours, unlike the RGB and HSV forms, which take a range for each channel as plain
// integers.
BUILTIN(F_PartTypeColourMix) { ParticleType_SetColourMix(I(args, 0), C(args, 1), C(args, 2)); }
BUILTIN(F_PartTypeColourRGB)
{
    // Minimum and maximum pairs for red, green and blue in turn, so arguments 1 and 2 are the red
    // range.
    ParticleType_SetColourRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
BUILTIN(F_PartTypeColourHSV)
{
    // The same pairing for hue, saturation and value.
    ParticleType_SetColourHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
BUILTIN(F_PartTypeColour1) { ParticleType_SetColour1(I(args, 0), C(args, 1)); }
BUILTIN(F_PartTypeColour2) { ParticleType_SetColour2(I(args, 0), C(args, 1), C(args, 2)); }
BUILTIN(F_PartTypeColour3) { ParticleType_SetColour3(I(args, 0), C(args, 1), C(args, 2), C(args, 3)); }
// Alphas are passed as floats. The two-value form gives the first and last alpha, the three-value
// form adds the middle one between them.
BUILTIN(F_PartTypeAlpha1) { ParticleType_SetAlpha1(I(args, 0), F(args, 1)); }
BUILTIN(F_PartTypeAlpha2) { ParticleType_SetAlpha2(I(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_PartTypeAlpha3) { ParticleType_SetAlpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
// True selects additive blending. Mixing both kinds in one system makes the drawing switch the
// blend mode between particles.
BUILTIN(F_PartTypeBlend) { ParticleType_SetBlend(I(args, 0), B(args, 1)); }

// ---- Systems ----
BUILTIN(F_PartSystemCreate) { Result_Real(result, ParticleSystem_Create(-1, true)); }
// Makes a system on a named or numbered layer. Unlike part_system_create, which passes -1 and
// true, the system is not persistent unless asked.
BUILTIN(F_PartSystemCreateLayer)
{
    // Set before the lookup so that the early return reports -1 for an unknown layer.
    Result_Real(result, -1);
    CLayer* layer = LayerArgument(args, 0);
    if (layer == nullptr) return;
    // The count is tested first, so argument 1 is read only when it was given.
    const bool persistent = argc >= 2 && B(args, 1);
    Result_Real(result, ParticleSystem_Create(layer->m_id, persistent));
}
BUILTIN(F_PartSystemDestroy) { ParticleSystem_Destroy(I(args, 0)); }
BUILTIN(F_PartSystemExists) { Result_Real(result, ParticleSystem_Exists(I(args, 0)) ? 1 : 0); }
BUILTIN(F_PartSystemClear) { ParticleSystem_Clear(I(args, 0)); }
// True draws the particle array from its start, false from its end.
BUILTIN(F_PartSystemDrawOrder) { ParticleSystem_SetDrawOrder(I(args, 0), B(args, 1)); }
BUILTIN(F_PartSystemDepth) { ParticleSystem_SetDepth(I(args, 0), F(args, 1)); }
// The position is an offset added to the particles when they are drawn.
BUILTIN(F_PartSystemPosition) { ParticleSystem_SetPosition(I(args, 0), F(args, 1), F(args, 2)); }
BUILTIN(F_PartSystemAutomaticUpdate) { ParticleSystem_SetAutomaticUpdate(I(args, 0), B(args, 1)); }
// Switched off, the system is left out of the drawing by depth and of the depth queries, and
// appears only through part_system_drawit.
BUILTIN(F_PartSystemAutomaticDraw) { ParticleSystem_SetAutomaticDraw(I(args, 0), B(args, 1)); }
BUILTIN(F_PartSystemUpdate) { ParticleSystem_Update(I(args, 0)); }
// Does not look at the automatic flag, so a system that also draws automatically is drawn once
// more by this call.
BUILTIN(F_PartSystemDrawit) { ParticleSystem_Draw(I(args, 0)); }
BUILTIN(F_PartSystemGetLayer) { Result_Real(result, ParticleSystem_GetLayer(I(args, 0))); }
BUILTIN(F_PartSystemLayer)
{
    Result_Real(result, -1);
    const int32_t system = I(args, 0);
    // When the layer is not found the system keeps the layer it had.
    if (CLayer* layer = LayerArgument(args, 1)) ParticleSystem_SetLayer(system, layer->m_id);
}
BUILTIN(F_PartParticlesCreate)
{
    // Position, then type, then number of particles.
    ParticleSystem_CreateParticles(I(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4));
}
BUILTIN(F_PartParticlesCreateColour)
{
    // The colour sits between the type and the number, which moves the number to argument 5.
    ParticleSystem_CreateParticlesColour(I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4), I(args, 5));
}
BUILTIN(F_PartParticlesClear) { ParticleSystem_ClearParticles(I(args, 0)); }
BUILTIN(F_PartParticlesCount) { Result_Real(result, ParticleSystem_ParticleCount(I(args, 0))); }

// ---- Emitters ----
BUILTIN(F_PartEmitterCreate) { Result_Real(result, ParticleEmitter_Create(I(args, 0))); }
// An emitter index has meaning only together with its system, so the emitter calls take both,
// system first; destroy all needs just the system.
BUILTIN(F_PartEmitterDestroy) { ParticleEmitter_Destroy(I(args, 0), I(args, 1)); }
BUILTIN(F_PartEmitterDestroyAll) { ParticleEmitter_DestroyAll(I(args, 0)); }
BUILTIN(F_PartEmitterExists) { Result_Real(result, ParticleEmitter_Exists(I(args, 0), I(args, 1)) ? 1 : 0); }
BUILTIN(F_PartEmitterClear) { ParticleEmitter_Clear(I(args, 0), I(args, 1)); }
BUILTIN(F_PartEmitterRegion)
{
    // The region is given as xmin, xmax, ymin, ymax and not as two corner points: 0, 100, 20, 40
    // spans 100 across and 20 down. Shape and distribution follow.
    ParticleEmitter_SetRegion(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                              I(args, 7));
}
// Type before number, and the stream below uses the same order.
BUILTIN(F_PartEmitterBurst) { ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
BUILTIN(F_PartEmitterStream) { ParticleEmitter_SetStream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }

// ---- Effects ----
BUILTIN(F_EffectCreateAbove) { Effect_Create(false, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4)); }
// The first value picks the system: true for the one behind the instances, false, as in the call
// above, for the one in front.
BUILTIN(F_EffectCreateBelow) { Effect_Create(true, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4)); }
// Takes no arguments and empties both effect systems together.
BUILTIN(F_EffectClear) { Effect_Clear(); }

}  // namespace

// Ties each script name to its wrapper. The number in each plain entry equals the highest argument
// index the wrapper reads plus one, so part_type_colour_rgb, reading 0 to 6, has 7. Change both
// together, or a wrapper may read an argument that was not passed.
void Particle_RegisterBuiltins()
{
    FUNCTION_REGISTER("part_type_create", F_PartTypeCreate, 0);
    FUNCTION_REGISTER("part_type_destroy", F_PartTypeDestroy, 1);
    FUNCTION_REGISTER("part_type_exists", F_PartTypeExists, 1);
    FUNCTION_REGISTER("part_type_clear", F_PartTypeClear, 1);
    FUNCTION_REGISTER("part_type_shape", F_PartTypeShape, 2);
    FUNCTION_REGISTER("part_type_sprite", F_PartTypeSprite, 5);
    FUNCTION_REGISTER("part_type_size", F_PartTypeSize, 5);
    FUNCTION_REGISTER("part_type_scale", F_PartTypeScale, 3);
    FUNCTION_REGISTER("part_type_life", F_PartTypeLife, 3);
    FUNCTION_REGISTER("part_type_step", F_PartTypeStep, 3);
    FUNCTION_REGISTER("part_type_death", F_PartTypeDeath, 3);
    FUNCTION_REGISTER("part_type_speed", F_PartTypeSpeed, 5);
    FUNCTION_REGISTER("part_type_direction", F_PartTypeDirection, 5);
    FUNCTION_REGISTER("part_type_orientation", F_PartTypeOrientation, 6);
    FUNCTION_REGISTER("part_type_gravity", F_PartTypeGravity, 3);
    FUNCTION_REGISTER("part_type_colour_mix", F_PartTypeColourMix, 3);
    // Both spellings lead to the same wrapper, here and for the other colour names, so a change in
    // one wrapper covers the pair.
    FUNCTION_REGISTER("part_type_color_mix", F_PartTypeColourMix, 3);
    FUNCTION_REGISTER("part_type_colour_rgb", F_PartTypeColourRGB, 7);
    FUNCTION_REGISTER("part_type_color_rgb", F_PartTypeColourRGB, 7);
    FUNCTION_REGISTER("part_type_colour_hsv", F_PartTypeColourHSV, 7);
    FUNCTION_REGISTER("part_type_color_hsv", F_PartTypeColourHSV, 7);
    FUNCTION_REGISTER("part_type_colour1", F_PartTypeColour1, 2);
    FUNCTION_REGISTER("part_type_color1", F_PartTypeColour1, 2);
    FUNCTION_REGISTER("part_type_colour2", F_PartTypeColour2, 3);
    FUNCTION_REGISTER("part_type_color2", F_PartTypeColour2, 3);
    FUNCTION_REGISTER("part_type_colour3", F_PartTypeColour3, 4);
    FUNCTION_REGISTER("part_type_color3", F_PartTypeColour3, 4);
    // The name without a digit stands for the three-colour form and needs all four arguments.
    FUNCTION_REGISTER("part_type_colour", F_PartTypeColour3, 4);
    FUNCTION_REGISTER("part_type_color", F_PartTypeColour3, 4);
    FUNCTION_REGISTER("part_type_alpha1", F_PartTypeAlpha1, 2);
    FUNCTION_REGISTER("part_type_alpha2", F_PartTypeAlpha2, 3);
    FUNCTION_REGISTER("part_type_alpha3", F_PartTypeAlpha3, 4);
    // Likewise the plain alpha name is the three-value form.
    FUNCTION_REGISTER("part_type_alpha", F_PartTypeAlpha3, 4);
    FUNCTION_REGISTER("part_type_blend", F_PartTypeBlend, 2);

    FUNCTION_REGISTER("part_system_create", F_PartSystemCreate, 0);
    // The persistent flag may be left out.
    FUNCTION_REGISTER_ANY("part_system_create_layer", (Function_PaddedThunk<F_PartSystemCreateLayer, 2>));
    FUNCTION_REGISTER("part_system_destroy", F_PartSystemDestroy, 1);
    FUNCTION_REGISTER("part_system_exists", F_PartSystemExists, 1);
    FUNCTION_REGISTER("part_system_clear", F_PartSystemClear, 1);
    FUNCTION_REGISTER("part_system_draw_order", F_PartSystemDrawOrder, 2);
    FUNCTION_REGISTER("part_system_depth", F_PartSystemDepth, 2);
    FUNCTION_REGISTER("part_system_position", F_PartSystemPosition, 3);
    FUNCTION_REGISTER("part_system_automatic_update", F_PartSystemAutomaticUpdate, 2);
    FUNCTION_REGISTER("part_system_automatic_draw", F_PartSystemAutomaticDraw, 2);
    FUNCTION_REGISTER("part_system_update", F_PartSystemUpdate, 1);
    FUNCTION_REGISTER("part_system_drawit", F_PartSystemDrawit, 1);
    FUNCTION_REGISTER("part_system_get_layer", F_PartSystemGetLayer, 1);
    FUNCTION_REGISTER("part_system_layer", F_PartSystemLayer, 2);
    FUNCTION_REGISTER("part_particles_create", F_PartParticlesCreate, 5);
    FUNCTION_REGISTER("part_particles_create_colour", F_PartParticlesCreateColour, 6);
    FUNCTION_REGISTER("part_particles_create_color", F_PartParticlesCreateColour, 6);
    FUNCTION_REGISTER("part_particles_clear", F_PartParticlesClear, 1);
    FUNCTION_REGISTER("part_particles_count", F_PartParticlesCount, 1);
    FUNCTION_REGISTER("part_emitter_create", F_PartEmitterCreate, 1);
    FUNCTION_REGISTER("part_emitter_destroy", F_PartEmitterDestroy, 2);
    FUNCTION_REGISTER("part_emitter_destroy_all", F_PartEmitterDestroyAll, 1);
    FUNCTION_REGISTER("part_emitter_exists", F_PartEmitterExists, 2);
    FUNCTION_REGISTER("part_emitter_clear", F_PartEmitterClear, 2);
    // The longest list of the family: system, emitter, four bounds, shape and distribution.
    FUNCTION_REGISTER("part_emitter_region", F_PartEmitterRegion, 8);
    FUNCTION_REGISTER("part_emitter_burst", F_PartEmitterBurst, 4);
    FUNCTION_REGISTER("part_emitter_stream", F_PartEmitterStream, 4);

    // Kind, x, y, size and colour; above or below is fixed by the name and is not an argument.
    FUNCTION_REGISTER("effect_create_above", F_EffectCreateAbove, 5);
    FUNCTION_REGISTER("effect_create_below", F_EffectCreateBelow, 5);
    FUNCTION_REGISTER("effect_clear", F_EffectClear, 0);
}
