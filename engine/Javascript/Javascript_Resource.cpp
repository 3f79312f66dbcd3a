// The "resource" object: every asset's name mapped to its index, built once
// the game data is loaded.
#include "Javascript/Javascript_Object.h"

#include "Background/Background_Main.h"
#include "Code/Code_GC.h"
#include "Code/Code_Script.h"
#include "Font/Font_Main.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Object/Object_Main.h"
#include "Path/Path_Main.h"
#include "Room/Room_Main.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Timeline/Timeline_Main.h"

namespace {

// Builds one script object that maps asset names to asset indexes and hangs it on the global
// object as "resource". JS_InitResource makes the object, then runs AddKind once per asset list,
// handing it a count and two functions that test an index and give its name. All lists share one
// flat namespace, so an entry tells the index but not the kind of asset it came from.
void AddKind(KTObjectBase* resource, int count, bool (*exists)(int), const char* (*name)(int))
{
    for (int i = 0; i < count; ++i) {
        // An index can lie below the count and still have no asset; such gaps are passed over and
        // the later indexes stay unchanged.
        if (!exists(i)) continue;
        const char* text = name(i);
        if (text == nullptr || *text == 0) continue;
        RValue index = RValue_Real(i);
        JS_SetMember(resource, text, &index, RVALUE_FLAG_ENUMERABLE);
    }
}

}  // namespace

void JS_InitResource()
{
    if (g_pGlobal == nullptr) return;
    RValue value;
    KTObjectBase* resource = JS_NewPlainObject(&value);
    // Kept on the collector's stack while it is filled, since nothing reachable from the global
    // object refers to it until the last line.
    GCContext_Push(resource);
    AddKind(resource, Object_Count(), Object_Exists, Object_GetName);
    AddKind(
        resource, Sprite_Count(), [](int i) { return Sprite_Exists(i); }, [](int i) { return Sprite_GetName(i); });
    AddKind(
        resource, Sound_Count(), [](int i) { return Sound_Exists(i); }, [](int i) { return Sound_GetName(i); });
    AddKind(
        resource, Audio_GetSoundNameCount(), [](int i) { return Audio_Exists(i); },
        [](int i) { return Audio_GetSoundNameAt(i); });
    AddKind(resource, Background_Count(), Background_Exists, Background_GetName);
    AddKind(resource, Path_Count(), Path_Exists, Path_GetName);
    AddKind(resource, Font_Count(), Font_Exists, Font_GetName);
    AddKind(resource, TimeLine_Count(), TimeLine_Exists, TimeLine_GetName);
    AddKind(resource, Script_Count(), Script_Exists, Script_GetName);
    AddKind(resource, Room_Count(), Room_Exists, Room_GetName);
    AddKind(
        resource, Shader_Registry.count, [](int i) { return Shader_Exists(i); },
        [](int i) -> const char* {
            // The lookup may give null, which AddKind then treats as an asset without a name.
            const CShader* s = Shader_Get(i);
            return s != nullptr ? s->name : nullptr;
        });
    GCContext_Pop();
    JS_SetMember(g_pGlobal, "resource", &value, RVALUE_FLAG_ENUMERABLE);
}
