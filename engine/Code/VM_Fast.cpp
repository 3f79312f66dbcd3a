// The decoded program of a code buffer, the fast run loop over it, and the
// steps that join frequent runs of instructions: a variable (a local or an argument of the running script)
// combined with a constant and either stored into a local or compared and
// branched on. Each joined step first checks that every value it touches is a
// plain Number in place; when one is not, it runs the first instruction with
// its own handler and the rest follow one by one, so errors, conversions and
// reference counting stay those of the single instructions. The fast loop
// runs the most frequent instructions on plain numbers itself, with the same
// checks, and calls the handler for everything else.
// The loop's values and the context are written field by field and read back
// at once; loads that join several fresh stores into one wide load cannot be
// served from the store buffer and stall. So the compiler is kept from joining
// neighbouring fields into vector loads and stores here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize", "no-crossjumping")
#endif

#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Internal.h"
#include "Platform/MemoryManager.h"
#include "Runner/Main.h"

#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vm {

namespace {

enum SourceKind : uint8_t
{
    SRC_LOCAL,
    SRC_ARG,
};

struct Joined
{
    int32_t endIndex;  // index of the instruction after the run
    int32_t source;    // local slot or argument number
    int32_t dest;      // local slot of the store
    int32_t target;    // branch target offset
    int32_t targetIndex;
    uint8_t sourceKind;
    uint8_t op;        // opcode of the arithmetic, or the comparison kind
    uint8_t outcomes;  // of the comparison: bit 0 true when less, 1 when equal, 2 when greater
    bool branchIfTrue;
    double k;  // the constant
};

constexpr uint32_t kNumber = uint32_t(RValueKind::Number);

// A value is moved as its two 8-byte halves (the payload, then flags and
// kind), the widths it is written with, so a value written a moment ago is
// read straight from the store buffer.
inline void CopyValue(void* to, const void* from)
{
    uint64_t lo, hi;
    std::memcpy(&lo, from, 8);
    std::memcpy(&hi, static_cast<const uint8_t*>(from) + 8, 8);
    std::memcpy(to, &lo, 8);
    std::memcpy(static_cast<uint8_t*>(to) + 8, &hi, 8);
}

// A Number with the given flags.
inline void PutNumber(RValue* out, double v, uint32_t flags)
{
    const uint64_t hi = uint64_t(flags) | uint64_t(kNumber) << 32;
    std::memcpy(static_cast<void*>(out), &v, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(out) + 8, &hi, 8);
}

// Makes a local slot a Number that keeps its flags. The flags and kind are
// written as the one 8-byte half that a push of the slot reads back, which
// the store buffer can then serve.
inline void MarkNumber(RValue* cell)
{
    const uint64_t hi = uint64_t(cell->flags) | uint64_t(kNumber) << 32;
    std::memcpy(reinterpret_cast<uint8_t*>(cell) + 8, &hi, 8);
}

// The forms of instructions the fast loop runs itself.
enum Step : uint8_t
{
    S_CALL,  // the handler
    S_END,   // the end of the code
    S_B,
    S_BT,
    S_BF,
    S_PUSHLOC,
    S_PUSHARG,
    S_POPLOC,
    S_ADDVV,
    S_SUBVV,
    S_MULVV,
    S_CMPBR,
    S_PUSHOP,
    S_STOREOP,
    S_BCMP,  // a branch to a joined comparison, which runs at once
    S_PUSHADD,
    S_PUSHSUB,
    S_STOREADD,
    S_STORESUB,
    S_CALLSCRIPT,  // a call of a script by its index
    S_RETV,        // a return of a value
    S_CALLEXEC,    // script_execute with the script's index on top
    S_LOOP,        // a joined comparison heading a loop of joined stores
    S_RETARG,      // a push of an argument and a return of it
    S_ADDRETV,     // add.v.v and a return of the sum
    S_CMPLESS,     // a joined comparison by < alone
    S_CMPMORE,     // a joined comparison by > alone
    S_RETADD,      // a joined variable + constant and a return of it
    S_RETSUB,      // a joined variable - constant and a return of it
    S_PUSHAND,     // a joined variable & constant, pushed
    // The forms from S_CMPLESS to S_RETSUB, S_PUSHADD and S_PUSHSUB read a
    // local; these are the same of an argument.
    S_CMPLESS_ARG,
    S_CMPMORE_ARG,
    S_PUSHADD_ARG,
    S_PUSHSUB_ARG,
    S_RETADD_ARG,
    S_RETSUB_ARG,
    // The joined stores and the other joined pushes of an argument (their own
    // forms then read a local; a loop of joined stores reads either).
    S_STOREADD_ARG,
    S_STORESUB_ARG,
    S_STOREOP_ARG,
    S_PUSHAND_ARG,
    S_PUSHOP_ARG,
};

// Real_TruncInt64, inline for the loop's own steps: out of range and NaN give
// INT64_MIN, which is what the processor's truncating conversion gives itself.
inline int64_t TruncInt64(double d)
{
#if defined(__x86_64__)
    return _mm_cvttsd_si64(_mm_set_sd(d));
#else
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
#endif
}

template <uint32_t Op> inline double Apply(double a, double b)
{
    if constexpr (Op == VMOP_ADD) return a + b;
    if constexpr (Op == VMOP_SUB) return a - b;
    if constexpr (Op == VMOP_MUL) return a * b;
    // The bitwise members work on the operands cut to 64-bit integers.
    const int64_t x = TruncInt64(a);
    const int64_t y = TruncInt64(b);
    if constexpr (Op == VMOP_AND) return double(x & y);
    if constexpr (Op == VMOP_OR) return double(x | y);
    return double(x ^ y);
}

inline double ApplyOp(uint32_t op, double a, double b)
{
    switch (op) {
    case VMOP_ADD:
        return Apply<VMOP_ADD>(a, b);
    case VMOP_SUB:
        return Apply<VMOP_SUB>(a, b);
    case VMOP_MUL:
        return Apply<VMOP_MUL>(a, b);
    case VMOP_AND:
        return Apply<VMOP_AND>(a, b);
    case VMOP_OR:
        return Apply<VMOP_OR>(a, b);
    default:
        return Apply<VMOP_XOR>(a, b);
    }
}

// A Number compared with a number as the typed comparison does it.
inline bool Compare(int kind, double a, double b)
{
    const double diff = a - b;
    if (std::isnan(diff)) return std::isinf(a) && std::isinf(b) ? Decide(kind, 0.0) : false;
    return Decide(kind, diff);
}

// The same by the outcomes of a joined comparison, without a branch on its kind.
inline bool CompareOutcomes(uint8_t outcomes, double a, double b)
{
    const double diff = a - b;
    const double eps = Value_CompareEpsilon;
    if (__builtin_expect(std::isnan(diff) || !(eps >= 0), false)) {
        static const uint8_t kKindOf[8] = {0, 1, 3, 2, 6, 4, 5, 0};
        return Compare(kKindOf[outcomes & 7], a, b);
    }
    const int where = diff < -eps ? 0 : diff > eps ? 2 : 1;
    return ((outcomes >> where) & 1) != 0;
}

// The arithmetic a joined step can run on numbers.
bool Joinable(uint32_t op)
{
    return op == VMOP_ADD || op == VMOP_SUB || op == VMOP_MUL || op == VMOP_AND || op == VMOP_OR || op == VMOP_XOR;
}

// The operand of a decoded instruction of the code at `code`.
inline const uint8_t* OperandOf(const VMDecoded& d, const uint8_t* code) { return code + d.offset + 4; }

// Recognises the variable push at entry d: its kind and slot or argument number.
bool Source(const VMDecoded& d, const uint8_t* code, Joined* j)
{
    // The reference word is the instruction's operand, when it has one of 4 bytes.
    if ((d.word & VM_WORD_HAS_OPERAND) == 0 || d.next - d.offset != 8) return false;
    const uint32_t ref = U32(OperandOf(d, code));
    if (d.fn == DoPushLocal) {
        j->sourceKind = SRC_LOCAL;
        j->source = int(ref & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
        return j->source >= 0;
    }
    // An argument of the running script, read as Push reads it.
    if (d.fn == Push && VM_Type1(d.word) == VMT_VAR &&
        (ref & (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD | VM_REF_SCOPE_PLUS_ID | 0xFF00u)) ==
            (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD) &&
        int16_t(d.word & 0xFFFF) == -13) {
        j->sourceKind = SRC_ARG;
        j->source = int(ref & 0xFF);
        return true;
    }
    return false;
}

// Recognises a constant push: its type (int or double) and value.
bool Constant(const VMDecoded& d, const uint8_t* code, uint32_t* type, double* k)
{
    if (d.fn == DoPushShort) {
        *type = VMT_INT;
        *k = double(int16_t(d.word & 0xFFFF));
        return true;
    }
    if (d.fn != Push || (d.word & VM_WORD_HAS_OPERAND) == 0) return false;
    if (VM_Type1(d.word) == VMT_INT) {
        *type = VMT_INT;
        *k = double(I32(OperandOf(d, code)));
        return true;
    }
    if (VM_Type1(d.word) == VMT_DOUBLE) {
        *type = VMT_DOUBLE;
        *k = F64(OperandOf(d, code));
        return true;
    }
    return false;
}

// The join that starts at instruction i, or false.
bool Join(const VMDecoded* prog, const uint8_t* code, int count, int size, int i, const int32_t* map, Joined* j)
{
    if (i + 3 > count) return false;
    if (!Source(prog[i], code, j)) return false;
    uint32_t ctype;
    if (!Constant(prog[i + 1], code, &ctype, &j->k)) return false;
    const VMDecoded& opd = prog[i + 2];
    const uint32_t op = VM_Opcode(opd.word);
    if (opd.fn != VM_OpcodeHandlers[op] || VM_Type1(opd.word) != ctype || VM_Type2(opd.word) != VMT_VAR) return false;
    // Only the typed regime (mode 0) of the arithmetic is joined.
    if (op != VMOP_SET && ((opd.word >> 8) & 0xF) != 0) return false;
    if (op == VMOP_SET) {
        const uint32_t kind = (opd.word >> 8) & 0xF;
        if (kind < 1 || kind > 6 || i + 4 > count) return false;
        const VMDecoded& br = prog[i + 3];
        if (br.fn != DoBranchTrue && br.fn != DoBranchFalse) return false;
        j->op = uint8_t(kind);
        static const uint8_t kOutcomes[7] = {0, 1, 3, 2, 5, 6, 4};
        j->outcomes = kOutcomes[kind];
        j->branchIfTrue = br.fn == DoBranchTrue;
        j->target = br.offset + 4 * VM_BranchWords(br.word);
        if (j->target < 0 || j->target > size || (j->target & 3) != 0) return false;
        j->targetIndex = map[j->target >> 2];
        j->endIndex = i + 4;
        return true;
    }
    if (!Joinable(op)) return false;
    j->op = uint8_t(op);
    if (i + 4 <= count && prog[i + 3].fn == DoPopLocal && prog[i + 3].next - prog[i + 3].offset == 8) {
        const uint32_t ref = U32(OperandOf(prog[i + 3], code));
        if ((ref & (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD | VM_REF_NOT_CONFIGURABLE)) ==
                (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD) &&
            int(ref & VM_REF_ID_MASK) >= VARIABLE_SLOT_BASE) {
            j->dest = int(ref & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
            j->endIndex = i + 4;
            return true;
        }
    }
    j->endIndex = i + 3;
    return true;
}

}  // namespace

namespace {

// The fast loop's own form of a single instruction, and what it needs.
void ChooseStep(VMDecoded& d, const uint8_t* code, const int32_t* map, int size)
{
    const uint32_t op = VM_Opcode(d.word);
    if (d.fn == DoBranch || d.fn == DoBranchTrue || d.fn == DoBranchFalse) {
        const int32_t target = d.offset + 4 * VM_BranchWords(d.word);
        if (target < 0 || target > size || (target & 3) != 0) return;
        d.aux = map[target >> 2];
        d.step = d.fn == DoBranch ? S_B : d.fn == DoBranchTrue ? S_BT : S_BF;
        return;
    }
    if ((d.word & VM_WORD_HAS_OPERAND) != 0 && d.next <= size) {
        Joined j{};
        if ((d.fn == DoPushLocal || d.fn == Push) && Source(d, code, &j)) {
            d.aux = j.source;
            d.step = j.sourceKind == SRC_LOCAL ? S_PUSHLOC : S_PUSHARG;
            return;
        }
        if (d.fn == DoPopLocal && d.next - d.offset == 8) {
            const uint32_t ref = U32(OperandOf(d, code));
            if ((ref & (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD | VM_REF_NOT_CONFIGURABLE)) ==
                    (VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD) &&
                int(ref & VM_REF_ID_MASK) >= VARIABLE_SLOT_BASE) {
                d.aux = int(ref & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
                d.step = S_POPLOC;
            }
            return;
        }
    }
    if (d.fn == DoCallScript && d.next - d.offset == 8) {
        d.aux = I32(OperandOf(d, code)) - kFunctionScriptIdBase;
        d.step = S_CALLSCRIPT;
        // A stamp the binding stamp has passed (it only grows): the first
        // call looks the script up.
        d.dest = int32_t(VM_ScriptBindingStamp - 1);
        return;
    }
    if (d.fn == DoCall && VM_Type1(d.word) == VMT_INT && (d.word & 0xFFFF) >= 1 && d.next - d.offset == 8 &&
        I32(OperandOf(d, code)) == kFunctionScriptExecuteId) {
        d.step = S_CALLEXEC;
        return;
    }
    if (d.fn == DoRet && VM_Type1(d.word) == VMT_VAR) {
        d.step = S_RETV;
        return;
    }
    if ((op == VMOP_ADD || op == VMOP_SUB || op == VMOP_MUL) && d.fn == VM_OpcodeHandlers[op] &&
        VM_Type1(d.word) == VMT_VAR && VM_Type2(d.word) == VMT_VAR && ((d.word >> 8) & 0xF) == 0)
        d.step = op == VMOP_ADD ? S_ADDVV : op == VMOP_SUB ? S_SUBVV : S_MULVV;
}

// The fast loop's table of places by form.
const void* const* FormTargets()
{
    const void* const* forms = nullptr;
    RunFast(nullptr, reinterpret_cast<uint8_t*>(&forms));
    return forms;
}

}  // namespace

void* BuildProgram(const VMBuffer* buffer, const VMHandler* handlers, int count)
{
    // The fast loop's place for each form.
    static const void* const* const forms = FormTargets();
    const size_t bytes = sizeof(VMDecoded) * size_t(count + 1);
    auto* prog = static_cast<VMDecoded*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
    const uint8_t* data = buffer->m_data;
    const int size = buffer->m_size > 0 ? buffer->m_size : 0;
    const int32_t* map = buffer->m_offsetMap;
    int k = 0;
    for (int at = 0; at + 4 <= size && k < count; ++k) {
        const uint32_t word = U32(data + at);
        int n = 4 + ((word & VM_WORD_HAS_OPERAND) ? kOperandSize[(word >> 16) & 0xF] : 0);
        prog[k] = VMDecoded{};
        prog[k].fn = handlers[k];
        prog[k].word = word;
        prog[k].offset = at;
        prog[k].next = at + n;
        ChooseStep(prog[k], data, map, size);
        at += n;
    }
    // The end of the code: the run stops there.
    prog[count] = VMDecoded{};
    prog[count].fn = handlers[count];
    prog[count].offset = size;
    prog[count].next = size;
    prog[count].step = S_END;
    // Only the last instruction can have its operand cut off by the end of
    // the code; joins read the operands of whole instructions only.
    const int whole = count > 0 && prog[count - 1].next > size ? count - 1 : count;
    for (int i = 0; i < whole; ++i) {
        Joined j{};
        if (!Join(prog, data, whole, size, i, map, &j)) continue;
        const bool compare = VM_Opcode(prog[i + 2].word) == VMOP_SET;
        prog[i].k = j.k;
        prog[i].source = j.source;
        prog[i].dest = j.dest;
        prog[i].endIndex = j.endIndex;
        prog[i].aux = j.targetIndex;
        prog[i].sourceKind = j.sourceKind;
        prog[i].outcomes = compare ? j.outcomes : j.op;
        prog[i].branchIfTrue = j.branchIfTrue;
        if (compare)
            prog[i].step = S_CMPBR;
        else if (j.endIndex == i + 4)
            prog[i].step = j.op == VMOP_ADD ? S_STOREADD : j.op == VMOP_SUB ? S_STORESUB : S_STOREOP;
        else
            prog[i].step = j.op == VMOP_ADD ? S_PUSHADD : j.op == VMOP_SUB ? S_PUSHSUB : j.op == VMOP_AND ? S_PUSHAND : S_PUSHOP;
    }
    for (int i = 0; i < count; ++i)
        if (prog[i].step == S_B && prog[prog[i].aux].step == S_CMPBR) prog[i].step = S_BCMP;
    // A return of what the instruction before it pushes runs as one step; the
    // return keeps its own form for a jump to it.
    for (int i = 0; i + 1 < count; ++i) {
        if (prog[i + 1].step != S_RETV) continue;
        if (prog[i].step == S_PUSHARG)
            prog[i].step = S_RETARG;
        else if (prog[i].step == S_ADDVV)
            prog[i].step = S_ADDRETV;
    }
    for (int i = 0; i < count; ++i) {
        if ((prog[i].step != S_PUSHADD && prog[i].step != S_PUSHSUB) || prog[prog[i].endIndex].step != S_RETV) continue;
        prog[i].step = prog[i].step == S_PUSHADD ? S_RETADD : S_RETSUB;
    }
    // A loop made of a joined comparison, joined stores and a branch back to
    // the comparison runs as one step; the branch's index is kept in dest.
    for (int i = 0; i < count; ++i) {
        if (prog[i].step != S_CMPBR) continue;
        int at = prog[i].endIndex;
        int stores = 0;
        while (at < count && at > i &&
               (prog[at].step == S_STOREADD || prog[at].step == S_STORESUB || prog[at].step == S_STOREOP)) {
            at = prog[at].endIndex;
            ++stores;
        }
        if (stores == 0 || at >= count || (prog[at].step != S_B && prog[at].step != S_BCMP) || prog[at].aux != i)
            continue;
        prog[i].step = S_LOOP;
        prog[i].dest = at;
        prog[at].step = S_B;
    }
    // An infinite constant keeps the general form: an infinite value of the
    // same sign gives a NaN difference that the epsilon's sign decides.
    for (int i = 0; i < count; ++i) {
        VMDecoded& e = prog[i];
        if (e.step != S_CMPBR || !std::isfinite(e.k) || (e.outcomes != 1 && e.outcomes != 4)) continue;
        e.step = e.outcomes == 1 ? S_CMPLESS : S_CMPMORE;
        e.goesOn[e.branchIfTrue ? 1 : 0] = e.aux;
        e.goesOn[e.branchIfTrue ? 0 : 1] = e.endIndex;
    }
    for (int i = 0; i < count; ++i) {
        VMDecoded& e = prog[i];
        if (e.step < S_CMPLESS || e.step > S_RETSUB || e.sourceKind != SRC_ARG) continue;
        static const uint8_t kArgForm[] = {S_CMPLESS_ARG, S_CMPMORE_ARG, S_RETADD_ARG, S_RETSUB_ARG};
        e.step = kArgForm[e.step - S_CMPLESS];
    }
    for (int i = 0; i < count; ++i) {
        VMDecoded& e = prog[i];
        if (e.sourceKind != SRC_ARG) continue;
        if (e.step == S_PUSHADD) e.step = S_PUSHADD_ARG;
        if (e.step == S_PUSHSUB) e.step = S_PUSHSUB_ARG;
        if (e.step == S_STOREADD) e.step = S_STOREADD_ARG;
        if (e.step == S_STORESUB) e.step = S_STORESUB_ARG;
        if (e.step == S_STOREOP) e.step = S_STOREOP_ARG;
        if (e.step == S_PUSHAND) e.step = S_PUSHAND_ARG;
        if (e.step == S_PUSHOP) e.step = S_PUSHOP_ARG;
    }
    for (int i = 0; i <= count; ++i)
        prog[i].target = forms[prog[i].step];
    return prog;
}

namespace {

// What the fast loop keeps at hand between calls out: the local slots and the
// arguments of the running code. Only a handler (or the message pump) can
// move them.
struct Frame
{
    RValue* slots;
    int32_t capacity;
    int32_t argc;
    RValue* args;

    void Load(const VMExecContext* ctx) { Load(ctx->locals, ctx->args, ctx->argc); }
    void Load(const KTObjectBase* locals, RValue* codeArgs, int32_t codeArgc)
    {
        slots = locals != nullptr ? locals->m_slots : nullptr;
        capacity = slots != nullptr ? locals->m_slotCapacity : 0;
        args = codeArgs;
        argc = codeArgc;
    }
    // The number a step reads, once it is known to be one.
    template <typename Step> double Read(const Step* j) const
    {
        return j->sourceKind == SRC_LOCAL ? slots[j->source].val : args[j->source].val;
    }
    RValue* Local(int32_t slot) const { return slot < capacity ? &slots[slot] : nullptr; }
    template <typename Step> const RValue* Number(const Step* j) const
    {
        const RValue* v;
        if (j->sourceKind == SRC_LOCAL) {
            if (j->source >= capacity) return nullptr;
            v = &slots[j->source];
        } else {
            if (j->source >= argc) return nullptr;
            v = &args[j->source];
        }
        return v->kind == kNumber ? v : nullptr;
    }
    // The same for a step known to read a local, or an argument.
    const RValue* LocalNumber(const VMDecoded* j) const
    {
        if (j->source >= capacity) return nullptr;
        const RValue* v = &slots[j->source];
        return v->kind == kNumber ? v : nullptr;
    }
    const RValue* ArgNumber(const VMDecoded* j) const
    {
        if (j->source >= argc) return nullptr;
        const RValue* v = &args[j->source];
        return v->kind == kNumber ? v : nullptr;
    }
    RValue* PlainLocal(int32_t slot) const
    {
        if (slot >= capacity) return nullptr;
        RValue* cell = &slots[slot];
        return RValue_NeedsFree(cell) || cell->Kind() == RValueKind::Array ? nullptr : cell;
    }
};

bool Pumped(const VMExecContext* ctx, Frame& f);

// The frame of the running code, just below its arguments.
inline VMCallFrame* FrameOf(const Frame& f)
{
    return reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(f.args) - sizeof(VMCallFrame));
}

// What the fast loop's own calls and returns leave out of the context: the
// running code's buffer fields, its frame and arguments (the loop's copy
// holds them) and the argument globals.
inline void Resync(VMExecContext* ctx, const Frame& f)
{
    LoadBuffer(ctx, ctx->codeEntry->m_bytecode);
    ctx->frameBase = reinterpret_cast<uint8_t*>(FrameOf(f));
    ctx->args = f.args;
    ctx->argc = f.argc;
    g_pArgumentValues = f.args;
    g_ArgumentCount = f.argc;
}

// The fast loop's copy of the branch counter and whether the context's
// buffer fields are stale (the loop's own calls and returns leave what Resync
// loads to be loaded once the run is handed to anything else: a handler, the
// message pump, the caller of the loop), in the one word the loop keeps in a
// register: the count above bit 0, the flag in it.
struct Counter
{
    uint64_t bits;

    explicit Counter(uint32_t count) : bits(uint64_t(count) << 1) {}
    bool Stale() const { return (bits & 1) != 0; }
    void MarkStale() { bits |= 1; }
    void ClearStale() { bits &= ~uint64_t(1); }
    uint32_t Count() const { return uint32_t(bits >> 1); }
    void SetCount(uint32_t count) { bits = uint64_t(count) << 1 | (bits & 1); }
    // Counts a branch: true on every 4096th.
    bool Step()
    {
        bits += 2;
        return (uint32_t(bits) & (4095u << 1)) == 0;
    }
};

// Counts a branch in the loop's own copy of the counter; every 4096th pumps
// the window's messages, with the context saying where the run is. True when
// it pumped (the loop then reloads what it keeps and checks the run goes on).
inline bool CountBranch(VMExecContext* ctx, const VMDecoded* d, int32_t index, Counter& run, const Frame& f)
{
    if (!run.Step()) return false;
    if (run.Stale()) {
        Resync(ctx, f);
        run.ClearStale();
    }
    ctx->instrOffset = d->offset;
    ctx->pc = d->next;
    ctx->nextIndex = index + 1;
    VM_State.branchCount = run.Count();
    PumpMessages(ctx);
    run.SetCount(VM_State.branchCount);
    return true;
}

// After the message pump: true when the run ended there, else the loop's
// copies are loaded again.
bool Pumped(const VMExecContext* ctx, Frame& f)
{
    if (ctx->aborting) return true;
    f.Load(ctx);
    return false;
}

// The code of a script that the fast loop may enter itself: bytecode that is
// checked and prepared (which it stays while the script keeps its code entry).
inline CCode* ReadyCode(CScript* script)
{
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    const VMBuffer* buffer = code != nullptr ? code->m_bytecode : nullptr;
    if (buffer == nullptr || buffer->m_size <= 0 || buffer->m_checked != 1 || buffer->m_program == nullptr)
        return nullptr;
    return code;
}

// The scripts script_execute reached last, by the low bits of their index,
// each with the binding stamp it was found under.
struct ExecuteCache
{
    struct Entry
    {
        int32_t index = -1;
        // An empty entry's stamp is one the binding stamp (from 0, only
        // growing) is far from, so a found entry always has its code.
        uint32_t stamp = ~0u;
        CCode* code = nullptr;
        int32_t entryIndex = 0;  // the decoded instruction the code starts at
        int32_t reach = 0;       // the stack bytes a call of it needs, with the margin kept free
        const VMDecoded* program = nullptr;
        bool keepsInstances = false;  // the code never changes self or other
    };
    Entry entries[16];
};
ExecuteCache g_executeCache;

// The decoded instruction a ready code entry starts at.
inline int32_t EntryIndex(const CCode* code) { return code->m_bytecode->m_offsetMap[code->m_entryOffset >> 2]; }

inline const VMDecoded* ProgramOf(const CCode* code)
{
    return static_cast<const VMDecoded*>(code->m_bytecode->m_program);
}

inline const ExecuteCache::Entry* ExecuteTarget(int32_t index)
{
    ExecuteCache::Entry& e = g_executeCache.entries[uint32_t(index) & 15];
    if (e.index == index && e.stamp == VM_ScriptBindingStamp) return &e;
    CCode* code = ReadyCode(Script_Get(index));
    if (code == nullptr) return nullptr;
    e = {index,           VM_ScriptBindingStamp, code, EntryIndex(code), kCallMargin + CallNeed(code),
         ProgramOf(code), code->m_bytecode->m_keepsInstances};
    return &e;
}

// The fast loop's entry into a nested call of a checked and prepared code
// entry (from instruction index d of the caller's program prog) that needs
// reach stack bytes (kCallMargin of them kept free): the call's frame, the
// context switched to the callee and the loop's copy f to its locals and
// arguments. The loop keeps where it is itself, so ctx->pc, the frame, the
// arguments and the rest that Resync loads are left for whatever hands the run
// over to write.
inline uint8_t* Enter(CCode* code, int reach, int argc, uint8_t* sp, VMExecContext* ctx, Frame& f, const VMDecoded* prog,
                      const VMDecoded* d, int32_t index, bool calleeKeeps)
{
    uint8_t* callerFrame = reinterpret_cast<uint8_t*>(FrameOf(f));
    if (__builtin_expect(uintptr_t(sp) < uintptr_t(ctx->stackBlock) + uintptr_t(reach), false)) {
        // A move of the stack moves the frames' chain from the caller's
        // frame, from which the caller's arguments are found again when the
        // call returns.
        ctx->frameBase = callerFrame;
        sp = VM_GrowStack(sp, ctx, reach - kCallMargin);
        callerFrame = ctx->frameBase;
    }
    VMCallFrame* frame = calleeKeeps ? PushFrame(sp, ctx, f.argc, callerFrame, d->next, index + 1, prog, true)
                                     : PushFrame(sp, ctx, f.argc, callerFrame, d->next, index + 1, prog, false);
    ctx->codeEntry = code;
    f.args = Val(sp);
    f.argc = argc;
    if (__builtin_expect((code->m_flags & 4) != 0, true)) {
        // No locals object: nothing to make or dispose of.
        ctx->locals = nullptr;
        ctx->localsGiven = 1;
        f.slots = nullptr;
        f.capacity = 0;
    } else {
        // The making of a locals object sees the context of the callee.
        ctx->frameBase = reinterpret_cast<uint8_t*>(frame);
        ctx->args = f.args;
        ctx->argc = argc;
        EnterLocals(code, ctx, nullptr, nullptr);
        f.Load(ctx->locals, f.args, f.argc);
    }
    ++ctx->callDepth;
    return reinterpret_cast<uint8_t*>(frame);
}

// s = s + t on a local s, where d is the join and the step after it stores
// into s: when the local and the copy of it being joined onto are the only
// holders of its text, the text grows in place, which leaves the local with
// the value the join and the store would give it. The join's right value is
// released, the left copy's hold dropped; the caller goes on after the store.
// False (nothing done) for anything else, which the handlers run.
inline bool JoinOntoLocal(const Frame& f, const VMDecoded* d, const RValue* left, const RValue* right)
{
    const VMDecoded* store = d + 1;
    if (store->step != S_POPLOC || left->Kind() != RValueKind::String || right->Kind() != RValueKind::String)
        return false;
    const RValue* cell = f.Local(store->aux);
    RefString* text = left->pRefString;
    RefString* piece = right->pRefString;
    if (cell == nullptr || cell->Kind() != RValueKind::String || cell->pRefString != text || text == nullptr ||
        piece == nullptr || piece->m_pText == nullptr)
        return false;
    const char* add = piece->m_pText;
    const size_t length =
        piece->m_length >= 0 && add[piece->m_length] == '\0' ? size_t(piece->m_length) : std::strlen(add);
    if (!RefString_AppendInPlace(text, 2, add, length)) return false;
    RefString::Release(piece);
    // The local keeps the text: the count goes from two to one.
    RefString_DropReference(text);
    return true;
}

// No call trace to write and room in the call depth.
inline bool CallAllowed(const VMExecContext* ctx) { return ctx->callDepth < ctx->callLimit; }

}  // namespace

uint8_t* RunFast(VMExecContext* ctx, uint8_t* sp)
{
    // One indirect jump per form, at the end of each, so that the processor
    // predicts each form's successor on its own.
    static const void* const kForms[] = {&&call,     &&end,        &&b,     &&bt,       &&bf,      &&pushloc,
                                         &&pusharg,  &&poploc,     &&addvv, &&subvv,    &&mulvv,   &&cmpbr,
                                         &&pushop,   &&storeop,    &&bcmp,  &&pushadd,  &&pushsub, &&storeadd,
                                         &&storesub, &&callscript, &&retv,  &&callexec, &&loop,    &&retarg,
                                         &&addretv,  &&cmpless,    &&cmpmore, &&retadd,
                                         &&retsub,   &&pushand,
                                         &&cmplessArg, &&cmpmoreArg, &&pushaddArg, &&pushsubArg, &&retaddArg,
                                         &&retsubArg, &&storeaddArg, &&storesubArg, &&storeopArg, &&pushandArg,
                                         &&pushopArg};
    static_assert(sizeof(kForms) / sizeof(kForms[0]) == S_PUSHOP_ARG + 1, "a label per form");
    // Without a context: the table, for the decoding of programs.
    if (ctx == nullptr) {
        *reinterpret_cast<const void* const**>(sp) = kForms;
        return nullptr;
    }
    if (ctx->pc >= ctx->codeSize) return sp;
    const VMDecoded* prog = ctx->program;
    int32_t index = ctx->nextIndex;
    const VMDecoded* d;
    Frame f;
    f.Load(ctx);
    // The branch counter stays in a register while the loop runs; it is
    // written back before anything else can read or count it.
    Counter run(VM_State.branchCount);
    // The value a return hands to the caller.
    RValue returned;
#define VM_NEXT()                                                                                                      \
    do {                                                                                                               \
        d = prog + index;                                                                                              \
        goto* d->target;                                                                                               \
    } while (false)

    // A return from a nested call to a caller's code. A callee with a locals
    // object of its own returns through the handler, whose disposal of the
    // object may run code. The outermost frame has no caller's code.
#define VM_CAN_RETURN()                                                                                                \
    (ctx->localsGiven != 0 && FrameOf(f)->code != nullptr)
    // The return itself, once VM_CAN_RETURN holds: the value in `returned`
    // replaces the callee's frame and arguments in the caller. Written out in
    // each form that returns, so none takes a jump to a shared one first.
#define VM_RETURN()                                                                                                    \
    do {                                                                                                               \
        const VMCallFrame* frame = FrameOf(f);                                                                         \
        CCode* caller = frame->code;                                                                                   \
        /* Read before the value may overwrite the frame. */                                                           \
        index = frame->nextIndex;                                                                                      \
        prog = frame->program;                                                                                         \
        sp = ReturnToCaller(ctx, frame, caller, f.args, f.argc) - sizeof(RValue);                                     \
        /* Read before the value's stores may overwrite them. */                                                       \
        f.Load(frame->locals, VM_FrameArgs(frame->frameBase), frame->argc);                                            \
        CopyValue(sp, &returned);                                                                                      \
        if (__builtin_expect(prog == nullptr, false)) {                                                                \
            VMBuffer_Prepare(caller->m_bytecode);                                                                      \
            prog = ProgramOf(caller);                                                                                  \
        }                                                                                                              \
        run.MarkStale();                                                                                               \
        VM_NEXT();                                                                                                     \
    } while (false)

    // The forms over one number (a local's, an argument's or either, as
    // `fetch` finds it) and the instruction's constant `j->k`: each falls
    // back to the general path when the value is no plain number.
    // A compare and branch, where `test` reads the value `v` and `eps`.
#define VM_COMPARE_CONSTANT(fetch, test)                                                                               \
    {                                                                                                                  \
        const VMDecoded* j = d;                                                                                        \
        const RValue* v = f.fetch(j);                                                                                  \
        if (v == nullptr) goto cmpbr;                                                                                  \
        /* What the comparison reads is read before the branch is counted. */                                         \
        const double x = v->val;                                                                                       \
        const double eps = Value_CompareEpsilon;                                                                       \
        if (CountBranch(ctx, prog + j->endIndex - 1, j->endIndex - 1, run, f) && Pumped(ctx, f)) return sp;            \
        if (test) {                                                                                                    \
            index = j->goesOn[1];                                                                                      \
            VM_NEXT();                                                                                                 \
        }                                                                                                              \
        index = j->goesOn[0];                                                                                          \
        VM_NEXT();                                                                                                     \
    }
    // The result of `expr` over the value `a`, pushed.
#define VM_PUSH_CONSTANT(fetch, expr)                                                                                  \
    {                                                                                                                  \
        const VMDecoded* j = d;                                                                                        \
        const RValue* a = f.fetch(j);                                                                                  \
        if (a == nullptr) goto call;                                                                                   \
        sp -= sizeof(RValue);                                                                                          \
        RValue* out = Val(sp);                                                                                         \
        PutNumber(out, (expr), a->flags);                                                                              \
        index = j->endIndex;                                                                                           \
        VM_NEXT();                                                                                                     \
    }
    // The result returned, or pushed by the form `push` where no return can be taken here.
#define VM_RETURN_CONSTANT(fetch, expr, push)                                                                          \
    {                                                                                                                  \
        const VMDecoded* j = d;                                                                                        \
        const RValue* a = f.fetch(j);                                                                                  \
        if (a == nullptr || !VM_CAN_RETURN()) goto push;                                                               \
        PutNumber(&returned, (expr), a->flags);                                                                        \
        VM_RETURN();                                                                                                   \
    }
    // The result stored in a plain local.
#define VM_STORE_CONSTANT(fetch, expr)                                                                                 \
    {                                                                                                                  \
        const VMDecoded* j = d;                                                                                        \
        const RValue* a = f.fetch(j);                                                                                  \
        RValue* cell = a != nullptr ? f.PlainLocal(j->dest) : nullptr;                                                 \
        if (cell == nullptr) goto call;                                                                                \
        cell->val = (expr);                                                                                            \
        MarkNumber(cell);                                                                                              \
        index = j->endIndex;                                                                                           \
        VM_NEXT();                                                                                                     \
    }

    VM_NEXT();

end:
    if (run.Stale()) Resync(ctx, f);
    ctx->pc = ctx->codeSize;
    ctx->nextIndex = index;
leave:
    VM_State.branchCount = run.Count();
    return sp;

b:
    if (CountBranch(ctx, d, index, run, f) && Pumped(ctx, f)) return sp;
    index = d->aux;
    VM_NEXT();

bcmp:
    if (CountBranch(ctx, d, index, run, f) && Pumped(ctx, f)) return sp;
    index = d->aux;
    VM_NEXT();

bt : {
    const bool taken = I32(sp) != 0;
    sp += 8;
    if (CountBranch(ctx, d, index, run, f) && Pumped(ctx, f)) return sp;
    index = taken ? d->aux : index + 1;
    VM_NEXT();
}

bf : {
    const bool taken = I32(sp) == 0;
    sp += 8;
    if (CountBranch(ctx, d, index, run, f) && Pumped(ctx, f)) return sp;
    index = taken ? d->aux : index + 1;
    VM_NEXT();
}

pushloc : {
    // A Number (the common case) is told apart by one comparison.
    const RValue* cell = f.Local(d->aux);
    if (cell == nullptr) goto call;
    if (cell->kind != kNumber && (cell->Kind() == RValueKind::Unset || RValue_CopyTakesReference(cell))) goto call;
    sp -= sizeof(RValue);
    CopyValue(sp, cell);
    ++index;
    VM_NEXT();
}

pusharg : {
    if (d->aux >= f.argc) goto call;
    const RValue* arg = &f.args[d->aux];
    if (arg->kind != kNumber && (arg->Kind() == RValueKind::Unset || RValue_CopyTakesReference(arg))) goto call;
    sp -= sizeof(RValue);
    CopyValue(sp, arg);
    ++index;
    VM_NEXT();
}

poploc : {
    const RValue* value = Val(sp);
    RValue* cell = value->kind == kNumber ? f.Local(d->aux) : nullptr;
    if (cell == nullptr || RValue_NeedsFree(cell) || cell->Kind() == RValueKind::Array) goto call;
    cell->v64 = value->v64;
    MarkNumber(cell);
    sp += sizeof(RValue);
    ++index;
    VM_NEXT();
}

    // The result takes the left value's place and keeps its flags.
addvv : {
    RValue* left = Val(sp + sizeof(RValue));
    const RValue* right = Val(sp);
    if (left->kind != kNumber || right->kind != kNumber) {
        if (!JoinOntoLocal(f, d, left, right)) goto call;
        sp += 2 * sizeof(RValue);
        index += 2;
        VM_NEXT();
    }
    left->val = left->val + right->val;
    sp += sizeof(RValue);
    ++index;
    VM_NEXT();
}

subvv : {
    RValue* left = Val(sp + sizeof(RValue));
    const RValue* right = Val(sp);
    if (left->kind != kNumber || right->kind != kNumber) goto call;
    left->val = left->val - right->val;
    sp += sizeof(RValue);
    ++index;
    VM_NEXT();
}

mulvv : {
    RValue* left = Val(sp + sizeof(RValue));
    const RValue* right = Val(sp);
    if (left->kind != kNumber || right->kind != kNumber) goto call;
    left->val = left->val * right->val;
    sp += sizeof(RValue);
    ++index;
    VM_NEXT();
}

cmpbr : {
    const VMDecoded* j = d;
    const RValue* v = f.Number(j);
    if (v == nullptr) goto call;
    const bool result = CompareOutcomes(j->outcomes, v->val, j->k);
    if (CountBranch(ctx, prog + j->endIndex - 1, j->endIndex - 1, run, f) && Pumped(ctx, f)) return sp;
    index = result == j->branchIfTrue ? j->aux : j->endIndex;
    VM_NEXT();
}

    // < and > alone against a finite constant: the difference against the
    // epsilon decides, whatever the epsilon (a negative or NaN one included),
    // and a NaN difference (only a NaN value gives one) is false as the typed
    // comparison has it. v - k < -eps is tested as k - v > eps, the same
    // difference negated exactly.
cmpless : VM_COMPARE_CONSTANT(LocalNumber, j->k - x > eps);

cmplessArg : VM_COMPARE_CONSTANT(ArgNumber, j->k - x > eps);

cmpmore : VM_COMPARE_CONSTANT(LocalNumber, x - j->k > eps);

cmpmoreArg : VM_COMPARE_CONSTANT(ArgNumber, x - j->k > eps);

loop : {
    // Once every value the loop reads is a Number and every local it stores
    // into holds a plain value, the stores keep it so (nothing else runs
    // between them), and the iterations run without the checks. Anything
    // else runs the steps one by one this time round.
    const VMDecoded* head = d;
    const int32_t back = head->dest;
    if (f.Number(head) == nullptr) goto cmpbr;
    for (int32_t at = head->endIndex; at != back; at = prog[at].endIndex) {
        const VMDecoded* e = prog + at;
        if (f.Number(e) == nullptr || f.PlainLocal(e->dest) == nullptr) goto cmpbr;
    }
    for (;;) {
        const bool result = CompareOutcomes(head->outcomes, f.Read(head), head->k);
        const int32_t after = result == head->branchIfTrue ? head->aux : head->endIndex;
        if (CountBranch(ctx, prog + head->endIndex - 1, head->endIndex - 1, run, f)) {
            if (Pumped(ctx, f)) goto leave;
            index = after;
            VM_NEXT();
        }
        if (after != head->endIndex) {
            index = after;
            VM_NEXT();
        }
        for (int32_t at = head->endIndex; at != back; at = prog[at].endIndex) {
            const VMDecoded* e = prog + at;
            const double a = f.Read(e);
            double r;
            if (e->step == S_STOREADD)
                r = a + e->k;
            else if (e->step == S_STORESUB)
                r = a - e->k;
            else
                r = ApplyOp(e->outcomes, a, e->k);
            RValue* cell = &f.slots[e->dest];
            cell->val = r;
            cell->kind = kNumber;
        }
        if (CountBranch(ctx, prog + back, back, run, f)) {
            if (Pumped(ctx, f)) goto leave;
            index = prog[back].aux;
            VM_NEXT();
        }
    }
}

pushop : VM_PUSH_CONSTANT(LocalNumber, ApplyOp(j->outcomes, a->val, j->k));

pushopArg : VM_PUSH_CONSTANT(ArgNumber, ApplyOp(j->outcomes, a->val, j->k));

pushadd : VM_PUSH_CONSTANT(LocalNumber, a->val + j->k);

pushaddArg : VM_PUSH_CONSTANT(ArgNumber, a->val + j->k);

pushsub : VM_PUSH_CONSTANT(LocalNumber, a->val - j->k);

pushsubArg : VM_PUSH_CONSTANT(ArgNumber, a->val - j->k);

pushand : VM_PUSH_CONSTANT(LocalNumber, Apply<VMOP_AND>(a->val, j->k));

pushandArg : VM_PUSH_CONSTANT(ArgNumber, Apply<VMOP_AND>(a->val, j->k));

retadd : VM_RETURN_CONSTANT(LocalNumber, a->val + j->k, pushadd);

retaddArg : VM_RETURN_CONSTANT(ArgNumber, a->val + j->k, pushaddArg);

retsub : VM_RETURN_CONSTANT(LocalNumber, a->val - j->k, pushsub);

retsubArg : VM_RETURN_CONSTANT(ArgNumber, a->val - j->k, pushsubArg);

storeop : VM_STORE_CONSTANT(LocalNumber, ApplyOp(j->outcomes, a->val, j->k));

storeopArg : VM_STORE_CONSTANT(ArgNumber, ApplyOp(j->outcomes, a->val, j->k));

storeadd : VM_STORE_CONSTANT(LocalNumber, a->val + j->k);

storeaddArg : VM_STORE_CONSTANT(ArgNumber, a->val + j->k);

storesub : VM_STORE_CONSTANT(LocalNumber, a->val - j->k);

storesubArg : VM_STORE_CONSTANT(ArgNumber, a->val - j->k);

callscript : {
    // A script whose bytecode is checked and prepared is entered at once;
    // everything else goes through the call handler. The decoded call keeps
    // the script's code, its program and first instruction (in source), the
    // stack the call needs with the margin kept free (in endIndex) and
    // whether the script's code keeps its instances (in outcomes).
    CCode* code;
    if (__builtin_expect(uint32_t(d->dest) == VM_ScriptBindingStamp, true)) {
        code = d->callee;
    } else {
        code = ReadyCode(Script_Get(d->aux));
        if (code == nullptr) goto call;
        // Programs are only read by the loop, but for this note of what a call found.
        auto* note = const_cast<VMDecoded*>(d);
        note->callee = code;
        note->calleeProgram = ProgramOf(code);
        note->source = EntryIndex(code);
        note->endIndex = kCallMargin + CallNeed(code);
        note->outcomes = code->m_bytecode->m_keepsInstances ? 1 : 0;
        note->dest = int32_t(VM_ScriptBindingStamp);
    }
    if (!CallAllowed(ctx)) goto call;
    sp = Enter(code, d->endIndex, int(d->word & 0xFFFF), sp, ctx, f, prog, d, index, d->outcomes != 0);
    prog = d->calleeProgram;
    index = d->source;
    run.MarkStale();
    VM_NEXT();
}

callexec : {
    // The script's index (a Number, which needs no release) is dropped from the arguments.
    const RValue* which = Val(sp);
    if (which->kind != kNumber) goto call;
    // A Number's index as KTGetInt32 reads it.
    const ExecuteCache::Entry* target = ExecuteTarget(int32_t(uint32_t(uint64_t(TruncInt64(which->val)))));
    if (target == nullptr || !CallAllowed(ctx)) goto call;
    const int32_t entry = target->entryIndex;
    const VMDecoded* program = target->program;
    sp = Enter(target->code, target->reach, int(d->word & 0xFFFF) - 1, sp + sizeof(RValue), ctx, f, prog, d, index,
               target->keepsInstances);
    prog = program;
    index = entry;
    run.MarkStale();
    VM_NEXT();
}

retv:
    if (!VM_CAN_RETURN()) goto call;
    CopyValue(&returned, sp);
    VM_RETURN();

retarg:
    // A Number argument, which the release of the arguments leaves alone.
    if (d->aux >= f.argc || f.args[d->aux].kind != kNumber || !VM_CAN_RETURN()) goto pusharg;
    CopyValue(&returned, &f.args[d->aux]);
    VM_RETURN();

addretv : {
    const RValue* left = Val(sp + sizeof(RValue));
    const RValue* right = Val(sp);
    if (left->kind != kNumber || right->kind != kNumber || !VM_CAN_RETURN()) goto addvv;
    PutNumber(&returned, left->val + right->val, left->flags);
    VM_RETURN();
}
call:
    if (run.Stale()) {
        Resync(ctx, f);
        run.ClearStale();
    }
    ctx->instrOffset = d->offset;
    ctx->pc = d->next;
    ctx->nextIndex = index + 1;
    VM_State.branchCount = run.Count();
    sp = d->fn(d->word, sp, OperandOf(*d, ctx->code), ctx);
    run.SetCount(VM_State.branchCount);
    if (__builtin_expect(VM_State.thrown.pending, false) || ctx->pc >= ctx->codeSize) return sp;
    prog = ctx->program;
    index = ctx->nextIndex;
    f.Load(ctx);
    VM_NEXT();
#undef VM_STORE_CONSTANT
#undef VM_RETURN_CONSTANT
#undef VM_PUSH_CONSTANT
#undef VM_COMPARE_CONSTANT
#undef VM_RETURN
#undef VM_CAN_RETURN
#undef VM_NEXT
}

}  // namespace vm
