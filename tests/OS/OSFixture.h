// The platform family, the dialog and high-score built-ins and the misc
// family's OS services, registered as the runner registers them, over a
// bundle and a save area in a fresh temporary folder (FilesFixture) and the
// scripted dialog backend.
#pragma once

#include "Debug/InputQuery.h"
#include "Files/FilesFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Misc.h"
#include "Function/Function_OS.h"
#include "Function/Function_String.h"
#include "Networking/Http_Queue.h"
#include "Run/Run_Score.h"
#include "Runner/Runner_Startup.h"
#include "Variable/Variable_BuiltIn.h"

#include "host/os/InputDialog.h"
#include "host/os/MessageBox.h"

#include <map>

class OSFixture : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        DS_Reset();
        Http_Reset();
        InputQuery_Reset();
        OS_Reset();
        HighScore_Reset();
        Runner_ClearPendingLaunch();
        dialogs = &host::Dialogs_InstallScripted();
        Variable_BuiltIn_Init();
        InitFunctions_Interaction();
        InitFunctions_Misc();
        InitFunctions_DataStructures();
        Kito_RegisterFunctions();
        Win8_RegisterFunctions();
        Push_RegisterFunctions();
    }
    void TearDown() override
    {
        InputQuery_Reset();
        Http_Reset();
        DS_Reset();
        host::Dialogs_Install(nullptr);
        host::Os_SetHeadless(false);
        AchievementCache_Reset();
        HighScore_Reset();
        Runner_ClearPendingLaunch();
        OS_Reset();
        Variable_FreeTables();
        FilesFixture::TearDown();
    }

    // The answer of an asynchronous dialog as game code sees it in async_load:
    // the record's own completion builds the map, which is read through the
    // map built-ins and then destroyed, as the queue's drain does.
    std::map<std::string, std::string> Complete(int id)
    {
        std::map<std::string, std::string> out;
        DIALOG_REQ_CONTEXT* record = InputQuery_State.queue;
        while (record != nullptr && record->id != id)
            record = record->nextDialog;
        if (record == nullptr) {
            ADD_FAILURE() << "no dialog request " << id;
            return out;
        }
        record->frameHook(record);
        if (record->state != eHttp_Done) return out;
        int map = -1;
        EXPECT_EQ(record->process(record, record->userData, &map), eAsync_Dialog);
        for (const char* key : {"id", "status", "result", "value", "username", "password"}) {
            if (Real("ds_map_exists", {Num(map), Str(key)}) == 0) continue;
            RValue v = Call("ds_map_find_value", {Num(map), Str(key)});
            char number[32] = "";
            if (v.Kind() != RValueKind::String) std::snprintf(number, sizeof number, "%.10g", RValue_ToReal(&v));
            out[key] = v.Kind() == RValueKind::String ? RValue_StringPtr(&v) : number;
            RValue_Free(&v);
        }
        DS_MapDestroyById(map);
        Http_RemoveContext(record);
        return out;
    }

    host::ScriptedDialogs* dialogs = nullptr;
};
