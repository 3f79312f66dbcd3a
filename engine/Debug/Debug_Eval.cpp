// Breakpoints, stepping and the evaluation of the expressions the debugger
// compiles: watches and breakpoint conditions.
#include "Debug/Debug_NetworkInterface.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "Debug/Profiler.h"
#include "Option/Option_Main.h"

#include "host/clock/Clock.h"

#include <cstring>

namespace {

// The locals an evaluation gets when no frame is stopped: enough for any
// local id the debugger may name.
constexpr int kWatchLocals = 256;

// Holds code and texts for one run. Evaluate hands out pointers into strings, so an expression
// must stay unchanged until that run ends. The ok flag starts true and is only ever cleared.
struct LinkedExpression
{
    std::vector<uint32_t> words;
    std::vector<std::string> strings;
    bool ok = true;  // every patch fell inside the code
};

// Bits set in keepMask survive from the compiled word and the rest come from value. With keepMask
// 0xF0000000, a word 0xA0000000 and id 5 give 0xA0000005; keepMask 0 replaces the whole word.
void PatchWord(LinkedExpression& e, uint32_t byteOffset, uint32_t keepMask, uint32_t value)
{
    // A bad offset only clears ok, so parsing goes on and the reader stays in step for whatever
    // follows in the packet. With three words, byte offset 8 is the last one accepted.
    if (byteOffset % 4 != 0 || byteOffset / 4 >= e.words.size()) {
        e.ok = false;
        return;
    }
    uint32_t& word = e.words[byteOffset / 4];
    word = (word & keepMask) | (value & ~keepMask);
}

// Reads a compiled expression and links it against this game's names.
// Offsets outside the code leave the expression unusable (it is not run).
void ReadExpression(DebugReader& r, LinkedExpression* e)
{
    // Read only to move past it; the text is not used.
    r.String();
    const uint32_t length = r.U32();
    const std::vector<uint8_t> code = r.Bytes(length);
    if (r.Failed()) return;
    // A length of 10 would copy two words and drop two bytes, so the expression is marked
    // unusable, yet its tables are still read through.
    if (length % 4 != 0) e->ok = false;
    e->words.resize(code.size() / 4);
    if (!e->words.empty()) std::memcpy(e->words.data(), code.data(), e->words.size() * 4);

    const uint32_t variables = r.U32();
    for (uint32_t i = 0; i < variables && !r.Failed(); ++i) {
        const std::string name = r.String();
        const uint32_t refs = r.U32();
        // Each reference takes 8 bytes, a kind and an offset, so a count the packet cannot hold is
        // refused before the loop: 20 bytes left allow two at most.
        if (refs > r.Remaining() / 8) return r.Fail();
        for (uint32_t k = 0; k < refs; ++k) {
            const uint32_t kind = r.U32();
            const uint32_t offset = r.U32();
            const int id = Code_Variable_FindForDebugger(name.c_str(), int(kind));
            // The offset names an instruction and the id belongs in the word after it, hence the
            // 4. The top four bits of that word are kept.
            PatchWord(*e, offset + 4, 0xF0000000u, uint32_t(id));
        }
    }
    const uint32_t functions = r.U32();
    for (uint32_t i = 0; i < functions && !r.Failed(); ++i) {
        const std::string name = r.String();
        const uint32_t refs = r.U32();
        if (refs > r.Remaining() / 4) return r.Fail();
        // Stays -1 when the lookup stores nothing, which patches in 0xFFFFFFFF.
        int id = -1;
        Function_Find(name.c_str(), &id);
        for (uint32_t k = 0; k < refs; ++k)
            PatchWord(*e, r.U32() + 4, 0, uint32_t(id));
    }
    const uint32_t strings = r.U32();
    if (strings > r.Remaining() / 4) return r.Fail();
    for (uint32_t i = 0; i < strings && !r.Failed(); ++i)
        e->strings.push_back(r.String());
    const uint32_t stringRefs = r.U32();
    if (stringRefs > r.Remaining() / 4) return r.Fail();
    for (uint32_t k = 0; k < stringRefs; ++k) {
        const uint32_t offset = r.U32();
        // String references patch the word before their offset, where variables and functions
        // patch the one after. Below 4 there is no such word and the subtraction would wrap
        // around.
        if (offset < 4) {
            e->ok = false;
            continue;
        }
        PatchWord(*e, offset - 4, 0, 0xC0070000u);
    }
}

// Runs a linked expression in the frame the game is stopped in (or on the
// debugger's own instance); false when it could not be evaluated.
bool Evaluate(const LinkedExpression& e, RValue* result)
{
    DebugLinkState& d = Debug_Link;
    // Cleared ahead of the early return, so a refused expression hands back a default value and
    // nothing from an earlier run.
    RValue_Free(result);
    *result = RValue();
    if (!e.ok || e.words.empty()) return false;
    // Made on first use, then kept in the link state for later evaluations; Debug_Shutdown deletes
    // it.
    if (d.debuggerInstance == nullptr) d.debuggerInstance = new CInstance(0.0f, 0.0f, 0, -1, false);

    const bool savedSuppressed = g_bErrorsSuppressed;
    const bool savedShow = g_bShowErrors;
    g_bErrorsSuppressed = true;
    g_bShowErrors = false;
    // Cleared before the run so that afterwards the flag speaks for this expression alone.
    g_bErrorPending = false;

    VMExecContext* frame = VM_State.current;
    CInstance* self = frame != nullptr ? frame->self : d.debuggerInstance;
    CInstance* other = frame != nullptr ? frame->other : d.debuggerInstance;
    if (self == nullptr) self = d.debuggerInstance;
    if (other == nullptr) other = d.debuggerInstance;

    std::vector<const char*> texts;
    for (const std::string& s : e.strings)
        texts.push_back(s.c_str());
    const char* const* savedStrings = VM_State.debugStrings;
    const int savedStringCount = VM_State.debugStringCount;
    VM_State.debugStrings = texts.data();
    VM_State.debugStringCount = int(texts.size());
    // A kind below zero means no step is pending. The request is set aside for the run and put
    // back after it.
    const int32_t savedStep = d.step.kind;
    d.step.kind = -1;

    CCode* code = VM_NewCode("watch", e.words.data(), int(e.words.size()), kWatchLocals, 0);
    VM_ExecuteCode(code, self, other, result, frame != nullptr ? frame->locals : nullptr, 0, nullptr, 0, nullptr);
    delete code;

    d.step.kind = savedStep;
    VM_State.debugStrings = savedStrings;
    VM_State.debugStringCount = savedStringCount;
    // Copied before the flag is cleared; the other way round, every run would count as a success.
    const bool failed = g_bErrorPending;
    g_bErrorPending = false;
    g_bErrorsSuppressed = savedSuppressed;
    g_bShowErrors = savedShow;
    return !failed;
}

void Unable(RValue* result)
{
    RValue_Free(result);
    RValue_MakeString(result, "Unable to evaluate");
}

// The line, the code and the depth of the instruction a frame is at. Code
// with a source text and a line table steps by its source lines; code
// without (bytecode data carries none) steps by its instructions.
void Position(VMExecContext* ctx, int32_t* line, uint64_t* code, int32_t* depth)
{
    *line = -1;
    *code = 0;
    *depth = 0;
    // Leaves code at 0, which Debug_StepStopsAt takes as no place to stop.
    if (ctx == nullptr) return;
    // Contexts of callDepth 2 and 0 add up to (1 + 2) + (1 + 0) = 4. The number only serves for
    // comparison with another depth.
    for (VMExecContext* c = ctx; c != nullptr; c = c->older)
        *depth += 1 + c->callDepth;
    CCode* entry = ctx->codeEntry;
    if (entry == nullptr || entry->m_bytecode == nullptr) return;
    if (entry->m_source != nullptr && entry->m_source[0] != '\0' && entry->m_lineTable != nullptr) {
        *line = VM_SourceLineOf(VM_FindLineEntry(entry->m_lineTable, ctx->instrOffset), entry->m_source, nullptr);
        *code = uint64_t(reinterpret_cast<uintptr_t>(entry->m_source));
    } else {
        *line = ctx->instrOffset;
        *code = Debug_CodeIdentity(entry->m_bytecode);
    }
}

// The code record that owns a buffer from its start (or any that uses it).
CCode* OwnerOf(const uint32_t* address)
{
    // Several records can share one buffer at different entry offsets. The one that starts at 0
    // wins, else the first found, else null.
    CCode* any = nullptr;
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->m_next) {
        const VMBuffer* b = c->m_bytecode;
        if (b == nullptr || b->m_data == nullptr) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(address);
        if (p < b->m_data || p >= b->m_data + b->m_size) continue;
        if (c->m_entryOffset == 0) return c;
        if (any == nullptr) any = c;
    }
    return any;
}

}  // namespace

void Debug_SetBreakpoints(DebugReader& r)
{
    DebugLinkState& d = Debug_Link;
    const uint32_t n = r.U32();
    // An entry is at least 12 bytes, 8 for the address and 4 for the flag. A condition comes on
    // top, and its reads are checked inside the loop.
    if (n > r.Remaining() / 12) return r.Fail();
    d.breakpointsReceived = true;
    for (uint32_t i = 0; i < n && !r.Failed(); ++i) {
        const uint64_t address = r.U64();
        const uint32_t set = r.U32();
        std::vector<uint8_t> condition;
        // Read before the address is judged, so that skipping an entry still leaves the reader at
        // the start of the next.
        if (g_GameInfo.newerModel) {
            const uint32_t c = r.U32();
            condition = r.Bytes(c);
        }
        if (r.Failed()) return;
        uint32_t* word = Debug_ResolveCodeAddress(address);
        if (word == nullptr) continue;
        if (set == 0) {
            // The word's address is the key in both tables, so both entries go together.
            VM_ClearBreakpoint(word);
            d.conditions.erase(word);
            continue;
        }
        // An address that already has a breakpoint keeps it, with its first condition.
        if (VM_FindBreakpoint(word) != nullptr) continue;
        // The code is checked and decoded before a break word can be in it,
        // so both see its own instructions.
        CCode* owner = OwnerOf(word);
        if (owner == nullptr) continue;
        VMBuffer* buffer = owner->m_bytecode;
        // Below zero means not checked yet. After this, only a value of 1 lets a breakpoint in.
        if (buffer->m_checked < 0) {
            char error[256];
            VMBuffer_Validate(buffer, owner->m_entryOffset, error, sizeof error);
        }
        if (buffer->m_checked != 1) continue;
        VMBuffer_Prepare(buffer);
        std::vector<uint8_t>& kept = d.conditions[word];
        // Moved into the map before the VM gets a pointer to the bytes, as the local vector ends
        // with this pass. An empty condition goes in as length 0 and null, which
        // Debug_ConditionHolds takes as true.
        kept = std::move(condition);
        VM_SetBreakpoint(word, int32_t(kept.size()), kept.empty() ? nullptr : kept.data());
        if (VM_FindBreakpoint(word) == nullptr) d.conditions.erase(word);  // the table is full
    }
}

void Debug_Step(int32_t kind)
{
    DebugLinkState& d = Debug_Link;
    Position(VM_State.current, &d.step.startLine, &d.step.startCode, &d.step.startDepth);
    d.step.kind = kind;
    // The flags are cleared directly because Debug_SetPaused would wipe the start line and code
    // just measured.
    d.paused = false;
    g_GameState.debuggerPaused = false;
}

bool Debug_StepStopsAt(VMExecContext* ctx)
{
    const StepRequest& s = Debug_Link.step;
    int32_t line, depth;
    uint64_t code;
    Position(ctx, &line, &code, &depth);
    if (code == 0) return false;
    // The same line of the same code is no progress, even when reached again at another depth.
    if (code == s.startCode && line == s.startLine) return false;
    // Kind 0 stops at any depth, 2 needs other code no deeper than the start, and the rest just no
    // deeper. From depth 3, a called script at depth 4 stops only kind 0.
    if (s.kind == 0) return true;
    if (s.kind == 2) return depth <= s.startDepth && code != s.startCode;
    return depth <= s.startDepth;
}

void Debug_BreakForStep(VMExecContext* ctx)
{
    DebugLinkState& d = Debug_Link;
    // Used up before the loop, since Debug_BreakLoop leaves on its first pass if it finds a kind
    // of 0 or more.
    d.step.kind = -1;
    if (!d.connected) return;
    Profiler::SetPaused(true);
    d.steppedAt = ctx->code + ctx->instrOffset;
    Debug_BreakLoop();
}

void Debug_ServiceFromScript()
{
    DebugLinkState& d = Debug_Link;
    if (d.server == nullptr || d.paused) return;
    // Keeps the link answered during a long script. While paused this is skipped, as
    // Debug_BreakLoop does the serving.
    if (Timing_Time() - d.lastServiceTime > 500000) Debug_Tick();
}

void Debug_EvaluateExpression(DebugReader& r, RValue* result)
{
    LinkedExpression e;
    ReadExpression(r, &e);
    if (r.Failed() || !Evaluate(e, result)) Unable(result);
}

void Debug_CmdWatches(DebugReader& r, DebugWriter& w)
{
    const uint32_t n = r.U32();
    if (n > r.Remaining() / 8) return r.Fail();
    // If a later read fails, fewer results follow than this count says, but ProcessDebugPacket
    // then discards the whole reply.
    w.U32(n);
    for (uint32_t i = 0; i < n && !r.Failed(); ++i) {
        const uint32_t id = r.U32();
        RValue result;
        Debug_EvaluateExpression(r, &result);
        w.U32(id);
        Debug_WriteValue(w, &result);
        RValue_Free(&result);
    }
}

bool Debug_ConditionHolds(const uint8_t* condition, int32_t length)
{
    // No condition, an unreadable one and one that fails to run all count as holding, so the
    // breakpoint still stops the game.
    if (condition == nullptr || length <= 0) return true;
    DebugReader r(condition, size_t(length));
    LinkedExpression e;
    ReadExpression(r, &e);
    RValue result;
    const bool ok = !r.Failed() && Evaluate(e, &result);
    bool holds = true;
    if (ok) {
        double number = 0.0;
        switch (result.Kind()) {
        case RValueKind::Number:
        case RValueKind::Bool:
            number = result.val;
            break;
        case RValueKind::Int32:
            number = result.v32;
            break;
        case RValueKind::Int64:
            number = double(result.v64);
            break;
        default:
            break;
        }
        // A result of 1 holds; 0, 0.5 and -3 do not. Kinds without a case above, such as a string,
        // leave number at 0 and do not hold either.
        holds = number > 0.5;
    }
    RValue_Free(&result);
    return holds;
}
