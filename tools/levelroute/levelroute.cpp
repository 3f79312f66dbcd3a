// levelroute: plays a level's input recording headless and, when asked,
// searches for the rows that finish it. For the people who lay levels out:
//
//   levelroute ROOM FILE.keys                 play it; a line every 10 steps
//   levelroute ROOM FILE.keys --trace 1       a line every step
//   levelroute ROOM FILE.keys --search 200 --out NEW.keys
//   levelroute ROOM FILE.keys --data OTHER.win    another build's data file
//   levelroute ROOM FILE.keys --shot OUT.png [--every N]
//                                             the last frame as a picture, or
//                                             one every N steps (OUT-00120.png)
//   levelroute ROOM FILE.keys --hud 1         each hazard that stood under the
//                                             timer's plate (or the global
//                                             timer's), for how many steps
//   levelroute ROOM FILE.keys --window 1 [--hold 300,600 [--hold-seconds S]]
//                                             plays it in the game's own window
//                                             at the game's pace (DISPLAY named,
//                                             no dummy video driver), standing
//                                             still S seconds (3) after those
//                                             steps and printing "hold N", so
//                                             that the window can be photographed
//
// The recording is lines of "STEPS KEYS" (L left, R right, J jump, C crouch,
// - none), as the level test reads them. The search starts where the
// recording ends and, one choice at a time, tries every short run of held keys
// followed by every second run, keeping the first run of the pair that touched
// the most blocks, then came nearest to a block still waiting, without dying.
// Each trial runs in a forked copy of the game. Play the result once more
// without --search: the level test starts the game afresh, and that is the
// check that counts.
#include "Game/GameHarness.h"
#include "support/Golden.h"

#include "Code/CompiledGameLink.h"
#include "Code/Code_GC.h"
#include "Code/Code_Variable.h"
#include "Code/RValue.h"
#include "game/Assets.h"
#include "host/gpu/GpuSoft.h"
#include "game/kit/Kit.h"
#include "game/kit/Value.h"
#include "Run/Run.h"
#include "Runner/Main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int vk_left = 37, vk_right = 39, vk_space = 32, vk_down = 40;

// Names resolved with the game's own when it starts: they must exist before.
const kit::Var active("active");
const kit::Var x("x");
const kit::Var y("y");
const kit::Var bbox_left("bbox_left");
const kit::Var bbox_right("bbox_right");
const kit::Var bbox_top("bbox_top");
const kit::Var bbox_bottom("bbox_bottom");

// The boxes the heads-up display draws over the view's top, in view pixels:
// the level timer's plate (centred, 140 x 32) and the global timer's (72 x 16
// at the corner, when that option is on).
struct HudBox
{
    const char* name;
    double left, top, right, bottom;
};
constexpr HudBox kHudBoxes[] = {{"timer", 250, 0, 390, 32}, {"global timer", 0, 0, 72, 16}};

// A hazard's stay under a box: from which step, for how long, and where the
// hero was when it began.
struct HudStay
{
    int first = 0, steps = 0, rising = 0;
    double hx = 0, hy = 0;
    bool open = false;
};

struct Row
{
    int count = 0;
    std::string keys;
};

std::vector<Row> ReadRows(const std::string& path, std::string* comments)
{
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (comments) *comments += line + "\n";
            continue;
        }
        std::istringstream words(line);
        Row r;
        words >> r.count >> r.keys;
        if (r.count > 0) rows.push_back(r);
    }
    return rows;
}

std::vector<int> Held(const std::string& keys)
{
    std::vector<int> held;
    for (char k : keys) {
        if (k == 'L') held.push_back(vk_left);
        if (k == 'R') held.push_back(vk_right);
        if (k == 'J') held.push_back(vk_space);
        if (k == 'C') held.push_back(vk_down);
    }
    return held;
}

// Joins neighbouring rows that hold the same keys.
std::vector<Row> Squeeze(const std::vector<Row>& rows)
{
    std::vector<Row> out;
    for (const Row& r : rows) {
        if (!out.empty() && out.back().keys == r.keys)
            out.back().count += r.count;
        else
            out.push_back(r);
    }
    return out;
}

struct Outcome
{
    int steps = 0;
    int active = 0;
    int blocks = 0;
    bool complete = false;
    bool died = false;
    double x = 0, y = 0;
    double nearest = 0;  // to the nearest block still waiting
    double Score() const
    {
        if (died) return -1e12;
        if (complete) return 1e12 - steps;
        return active * 1e5 - nearest;
    }
};

class Level
{
public:
    Level(int room, double difficulty) : m_room(room), m_difficulty(difficulty) {}
    void SetData(const std::string& path) { m_g.SetDataFile(path); }
    void SetRoom(int room) { m_room = room; }

    bool Start()
    {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        if (!m_g.Start()) {
            std::fprintf(stderr, "levelroute: the game did not start:\n%s\n", m_g.Output().c_str());
            return false;
        }
        m_g.Frames(3);
        m_g.RaiseStoryFlags();
        return true;
    }

    CInstance* Controller() const { return GameInstance(obj::o_hevendor); }

    void Goto(int room)
    {
        RValue r = GameBuiltin("room_goto", {kit::Real(room)}, Controller());
        RValue_Free(&r);
        m_g.Frames(1);
    }

    // From the level's start: the first play goes straight in as the level
    // test does; later ones leave through another room first.
    void Enter()
    {
        kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("difficulty") - VARIABLE_SLOT_BASE), m_difficulty);
        if (m_entered) Goto(rm::rm_credits);
        Goto(m_room);
        m_entered = true;
    }

    double H(const char* name) const { return m_g.InstanceReal(obj::o_hero, name); }

    void Step(const std::vector<int>& held)
    {
        m_g.Input(0).keysDown = held;
        m_g.Frames(1);
    }

    void Measure(Outcome& o) const
    {
        o.x = H("x");
        o.y = H("y");
        o.active = int(H("activecount"));
        o.blocks = int(H("platcount"));
        if (H("complete") >= 1) o.complete = true;
        if (H("dead") >= 1 || m_g.InstanceCount(obj::o_hero) == 0) o.died = true;
        o.nearest = std::numeric_limits<double>::max();
        CInstance* s = Controller();
        CInstance* other = s;
        for (kit::With w(s, other, obj::o_platform); w.Next();) {
            if (active.Real(s) != 0) continue;
            const double dx = x.Real(s) + 5 - o.x, dy = y.Real(s) + 5 - o.y;
            o.nearest = std::min(o.nearest, std::sqrt(dx * dx + dy * dy));
        }
        if (o.nearest == std::numeric_limits<double>::max()) o.nearest = 0;
    }

    // Plays the rows from the level's start; trace > 0 prints a line every
    // `trace` steps and at each death.
    Outcome Play(const std::vector<Row>& rows, int trace = 0, const std::string& shot = "", int every = 0,
                 bool hud = false)
    {
        Enter();
        Outcome o;
        bool wasDead = false;
        for (const Row& r : rows) {
            const std::vector<int> held = Held(r.keys);
            for (int i = 0; i < r.count; ++i) {
                Step(held);
                ++o.steps;
                Outcome now;
                Measure(now);
                if (now.active > m_mostActive) {
                    m_mostActive = now.active;
                    m_waitingAtMost = Waiting();
                }
                if (now.died) o.died = true;
                if (now.complete && !o.complete) {
                    o.complete = true;
                    if (trace) std::printf("step %d: complete\n", o.steps);
                }
                if (trace && ((o.steps % trace) == 0 || (now.died && !wasDead)))
                    std::printf("step %5d  %-4s x %7.2f y %7.2f  hspd %6.2f vspd %6.2f  blocks %d/%d%s\n", o.steps,
                                r.keys.c_str(), now.x, now.y, H("horspd"), H("verspd"), now.active, now.blocks,
                                now.died ? "  DEAD" : "");
                wasDead = now.died;
                if (!shot.empty() && every > 0 && o.steps % every == 0) Shot(shot, o.steps);
                if (hud) UnderHud(o.steps, now);
                if (o.complete && !trace) break;
            }
            if (o.complete && !trace) break;
        }
        if (hud) ReportHud();
        return Concluded(o);
    }

    // Notes every hazard (the saw and its children) whose box meets one of
    // the heads-up display's boxes in the view this step.
    void UnderHud(int step, const Outcome& now)
    {
        CInstance* s = Controller();
        CInstance* other = s;
        const double cam = GameBuiltinReal("view_get_camera", {kit::Real(0)}, s);
        const double vx = GameBuiltinReal("camera_get_view_x", {kit::Real(cam)}, s);
        const double vy = GameBuiltinReal("camera_get_view_y", {kit::Real(cam)}, s);
        size_t n = 0;
        for (kit::With w(s, other, obj::o_saw); w.Next(); ++n) {
            for (size_t b = 0; b < std::size(kHudBoxes); ++b) {
                const HudBox& box = kHudBoxes[b];
                const bool under = bbox_right.Real(s) >= vx + box.left && bbox_left.Real(s) < vx + box.right &&
                                   bbox_bottom.Real(s) >= vy + box.top && bbox_top.Real(s) < vy + box.bottom;
                const std::string key = std::to_string(int(x.Real(s))) + "," + std::to_string(int(y.Real(s))) +
                                        " " + box.name;
                auto it = std::find_if(m_hud.begin(), m_hud.end(), [&](const auto& e) { return e.first == key; });
                if (under) {
                    if (it == m_hud.end()) {
                        m_hud.push_back({key, {}});
                        it = m_hud.end() - 1;
                    }
                    HudStay& stay = it->second;
                    if (!stay.open) {
                        if (stay.steps == 0) stay.first = step, stay.hx = now.x, stay.hy = now.y;
                        stay.open = true;
                    }
                    ++stay.steps;
                    if (H("verspd") < 0 && bbox_bottom.Real(s) < now.y) ++stay.rising;
                } else if (it != m_hud.end()) {
                    it->second.open = false;
                }
            }
        }
    }

    void ReportHud() const
    {
        for (const auto& [key, stay] : m_hud)
            std::printf("under the hud: hazard at %s, %d steps from step %d (hero at %.0f,%.0f), %d of them with "
                        "the hero rising towards it\n",
                        key.c_str(), stay.steps, stay.first, stay.hx, stay.hy, stay.rising);
    }

    // The outcome of a play with where the game stands now: position, blocks and distance.
    Outcome Concluded(Outcome o)
    {
        Outcome end;
        Measure(end);
        o.x = end.x;
        o.y = end.y;
        o.active = end.active;
        o.blocks = end.blocks;
        o.nearest = end.nearest;
        return o;
    }

    // Plays more rows from where the game stands.
    Outcome Continue(const std::vector<Row>& rows)
    {
        Outcome o;
        for (const Row& r : rows) {
            const std::vector<int> held = Held(r.keys);
            for (int i = 0; i < r.count; ++i) {
                Step(held);
                ++o.steps;
                Outcome now;
                Measure(now);
                if (now.died) o.died = true;
                if (now.complete) o.complete = true;
                if (o.complete) break;
            }
            if (o.complete) break;
        }
        return Concluded(o);
    }

    // The score of more rows, played in a copy of the running game (a child
    // process) so that this one stays where it is. A copy that does not
    // answer in time counts as a death.
    double Probe(const std::vector<Row>& rows)
    {
        int fds[2];
        if (pipe(fds) != 0) return -1e12;
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            alarm(20);
            const double score = Continue(rows).Score();
            if (write(fds[1], &score, sizeof score) != sizeof score) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        double score = -1e12;
        if (pid < 0 || read(fds[0], &score, sizeof score) != sizeof score) score = -1e12;
        close(fds[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        return score;
    }

    // The frame last drawn, to OUT.png or, with a step, OUT-STEP.png.
    void Shot(const std::string& path, int step = -1) const
    {
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = m_g.ScaledPixels(&w, &h);
        std::string name = path;
        if (step >= 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "-%05d.png", step);
            const size_t dot = name.rfind(".png");
            name = (dot == std::string::npos ? name : name.substr(0, dot)) + suffix;
        }
        if (w <= 0 || !Golden_WritePng(name, pixels.data(), w, h))
            std::fprintf(stderr, "levelroute: cannot write %s\n", name.c_str());
    }

    // The blocks still waiting to be touched, as "x,y" of their corners.
    std::string Waiting() const
    {
        std::string text;
        CInstance* s = Controller();
        CInstance* other = s;
        int n = 0;
        for (kit::With w(s, other, obj::o_platform); w.Next();) {
            if (active.Real(s) != 0) continue;
            if (++n > 200) {
                text += " ...";
                break;
            }
            text += " " + std::to_string(int(x.Real(s))) + "," + std::to_string(int(y.Real(s)));
        }
        return text;
    }

    GameHarness& Game() { return m_g; }
    // The blocks waiting when the most were lit, and how many were.
    const std::string& WaitingAtMost() const { return m_waitingAtMost; }
    int MostActive() const { return m_mostActive; }

private:
    GameHarness m_g;
    int m_room;
    double m_difficulty;
    bool m_entered = false;
    std::string m_waitingAtMost;
    int m_mostActive = -1;
    std::vector<std::pair<std::string, HudStay>> m_hud;
};

void Write(const std::string& path, const std::string& comments, const std::vector<Row>& rows)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp);
        out << comments;
        for (const Row& r : Squeeze(rows))
            out << r.count << " " << r.keys << "\n";
    }
    std::rename(tmp.c_str(), path.c_str());
}

// The recording played by the game's own main loop in its own window, at the
// game's pace: a tap on the loop's phases does between two ticks what the
// level test does between two frames (the story flags raised after three
// frames, the difficulty set and the level entered in the fourth, then one
// row of held keys a step), and posts each step's keys just before its frame
// reads them, so the run follows the recording step for step.
struct WindowRun
{
    std::string room;
    double difficulty = 1;
    std::vector<int> steps;  // the held keys' set of each step, as indexes into `held`
    std::vector<std::vector<int>> held;
    std::vector<int> holds;
    double holdSeconds = 3;
    bool window = false;
    int ticks = 0;
    std::vector<int> down;
    bool reported = false;
};
WindowRun s_window;

void PostKey(host::WindowEventType type, int key, bool repeat)
{
    host::WindowEvent e;
    e.type = type;
    e.key = key;
    e.repeat = repeat;
    host::Window_PostEvent(e);
}

void WindowTap(const char* phase, void*)
{
    WindowRun& w = s_window;
    constexpr int kEnter = 4;  // the tick that enters the level
    const int step = w.ticks - kEnter;
    if (!std::strcmp(phase, "TimingWait")) {
        ++w.ticks;
        if (std::find(w.holds.begin(), w.holds.end(), step) != w.holds.end()) {
            std::printf("hold %d\n", step);
            std::fflush(stdout);
            usleep(useconds_t(w.holdSeconds * 1e6));
        }
        if (w.ticks == kEnter) {
            RValue* flags = kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE);
            for (int n = 0; n < 32; ++n)
                kit::Put(kit::At(flags, n), 1);
            kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName("difficulty") - VARIABLE_SLOT_BASE), w.difficulty);
            CInstance* controller = GameInstance(obj::o_hevendor);
            char* end = nullptr;
            double room = std::strtol(w.room.c_str(), &end, 10);
            if (!end || *end) {
                RValue r = GameBuiltin("asset_get_index", {kit::Str(w.room.c_str())});
                room = RValue_ToReal(&r);
                RValue_Free(&r);
            }
            RValue r = GameBuiltin("room_goto", {kit::Real(room)}, controller);
            RValue_Free(&r);
        }
        if (step > int(w.steps.size()) + 90) host::Window_PostQuitMessage();
        if (step > 0 && !w.reported && GameInstance(obj::o_hero) != nullptr) {
            RValue v;
            if (Variable_GetValueOfTarget(obj::o_hero, Code_Variable_FindOrAddName("complete"), ARRAY_INDEX_NONE, &v) &&
                RValue_ToReal(&v) >= 1) {
                std::printf("step %d: complete\n", step);
                std::fflush(stdout);
                w.reported = true;
            }
            RValue_Free(&v);
        }
    } else if (!std::strcmp(phase, "BeginFrame") && step >= 1) {
        static const std::vector<int> none;
        const std::vector<int>& now = step <= int(w.steps.size()) ? w.held[size_t(w.steps[size_t(step - 1)])] : none;
        const auto has = [](const std::vector<int>& v, int k) { return std::find(v.begin(), v.end(), k) != v.end(); };
        for (int key : w.down)
            if (!has(now, key)) PostKey(host::WindowEventType::KeyUp, key, false);
        for (int key : now)
            PostKey(host::WindowEventType::KeyDown, key, has(w.down, key));
        w.down = now;
        ProcessMessages();
    }
}

int PlayInWindow(const std::string& room, const std::vector<Row>& rows, double difficulty, const std::string& data,
                 const std::vector<int>& holds, double holdSeconds)
{
    WindowRun& w = s_window;
    w.room = room;
    w.difficulty = difficulty;
    w.holds = holds;
    w.holdSeconds = holdSeconds;
    for (const Row& r : rows) {
        w.held.push_back(Held(r.keys));
        for (int i = 0; i < r.count; ++i)
            w.steps.push_back(int(w.held.size()) - 1);
    }
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    Run_SetPhaseTap(&WindowTap, nullptr);
    std::string file = data.empty() ? std::string(VELOCARA_BINARY_DIR "/data.win") : data;
    std::vector<std::string> args{"velocara", "-game", file};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = TessarineMain(int(args.size()), argv.data());
    if (!w.reported) std::printf("not complete after %zu steps\n", w.steps.size());
    return code != 0 ? code : (w.reported ? 0 : 1);
}

int Usage()
{
    std::fprintf(stderr, "usage: levelroute ROOM FILE.keys [--trace N] [--search CHOICES] [--out FILE] "
                         "[--difficulty D] [--data FILE.win] [--shot OUT.png [--every N]] [--hud 1] "
                         "[--window 1 [--hold STEP,STEP... [--hold-seconds S]]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string roomName = argv[1], file = argv[2];
    int trace = 10, search = 0;
    double difficulty = 1;
    std::string out, data, shot;
    int every = 0;
    bool hud = false;
    std::vector<int> holds;
    double holdSeconds = 3;
    bool window = false;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--trace")) trace = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--search")) search = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
        else if (!std::strcmp(argv[i], "--difficulty")) difficulty = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
        else if (!std::strcmp(argv[i], "--shot")) shot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--every")) every = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--hud")) hud = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--hold")) {
            std::istringstream list(argv[i + 1]);
            for (std::string step; std::getline(list, step, ',');)
                holds.push_back(std::atoi(step.c_str()));
        } else if (!std::strcmp(argv[i], "--hold-seconds"))
            holdSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--window"))
            window = std::atoi(argv[i + 1]) != 0;
        else return Usage();
    }
    std::string comments;
    std::vector<Row> rows = ReadRows(file, &comments);
    if (window) return PlayInWindow(roomName, rows, difficulty, data, holds, holdSeconds);

    // The room by name or number.
    int room = -1;
    {
        char* end = nullptr;
        const long n = std::strtol(roomName.c_str(), &end, 10);
        if (end && *end == 0) room = int(n);
    }
    // A search copies the running game into child processes, which keep
    // only the copying thread: the game runs on that one thread alone.
    if (search > 0) {
        GC_SetEnabled(false);
        host::GpuQueue_SetMaxThreads(1);
    }
    Level level(room, difficulty);
    if (!data.empty()) level.SetData(data);
    if (!level.Start()) return 1;
    if (room < 0) {
        RValue r = GameBuiltin("asset_get_index", {kit::Str(roomName.c_str())});
        room = int(RValue_ToReal(&r));
        RValue_Free(&r);
        if (room < 0) {
            std::fprintf(stderr, "levelroute: no room named %s\n", roomName.c_str());
            return 1;
        }
        level.SetRoom(room);
    }

    if (search <= 0) {
        const Outcome o = level.Play(rows, trace, shot, every, hud);
        if (!shot.empty() && every <= 0) level.Shot(shot);
        std::printf("%s after %d steps: blocks %d/%d%s\n", o.complete ? "COMPLETE" : "not complete", o.steps, o.active,
                    o.blocks, o.died ? ", died on the way" : "");
        if (!o.complete) std::printf("waiting:%s\n", level.Waiting().c_str());
        if (!o.complete)
            std::printf("waiting when the most (%d) were lit:%s\n", level.MostActive(), level.WaitingAtMost().c_str());
        return o.complete ? 0 : 1;
    }

    // The search keeps the draw events on: the hero's Draw event moves game
    // state on (the spin's countdown, the facing, the animation frame), so a
    // search without them plays another game than the recording does.
    const char* keySets[] = {"R", "RJ", "L", "LJ", "J", "-", "C", "RC", "LC"};
    const int lengths[] = {2, 5, 10, 18};
    std::vector<Row> moves;
    for (const char* k : keySets)
        for (int n : lengths)
            moves.push_back({n, k});

    Outcome best = level.Play(rows);
    std::printf("start: %d steps, blocks %d/%d\n", best.steps, best.active, best.blocks);
    int stuck = 0, lastActive = best.active;
    for (int choice = 0; choice < search && !best.complete; ++choice) {
        double bestScore = -std::numeric_limits<double>::infinity();
        Row bestMove;
        // Every first run alone, then the pairs of the most promising few.
        std::vector<std::pair<double, Row>> firsts;
        for (const Row& first : moves) {
            const double one = level.Probe({first});
            if (one > -1e11) firsts.push_back({one, first});
        }
        std::sort(firsts.begin(), firsts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (firsts.size() > 8) firsts.resize(8);
        for (const auto& [oneScore, first] : firsts) {
            if (oneScore >= 1e11) {
                bestScore = oneScore;
                bestMove = first;
                break;
            }
            for (const Row& second : moves) {
                // The pair is judged by its end, the first run by its best pair.
                const double score = level.Probe({first, second}) + 0.001 * oneScore;
                if (score > bestScore) {
                    bestScore = score;
                    bestMove = first;
                }
            }
        }
        if (bestMove.count == 0) {
            std::printf("choice %d: every run dies here\n", choice);
            break;
        }
        rows.push_back(bestMove);
        const Outcome now = level.Continue({bestMove});
        best.steps += now.steps;
        best.complete = now.complete;
        best.died = best.died || now.died;
        best.x = now.x;
        best.y = now.y;
        best.active = now.active;
        best.blocks = now.blocks;
        std::printf("choice %d: %d %s -> step %d x %.1f y %.1f blocks %d/%d%s\n", choice, bestMove.count,
                    bestMove.keys.c_str(), best.steps, best.x, best.y, best.active, best.blocks,
                    best.complete ? " COMPLETE" : "");
        std::fflush(stdout);
        if (best.active > lastActive) {
            lastActive = best.active;
            stuck = 0;
        } else if (++stuck > 40) {
            std::printf("no block touched in 40 choices: stopping at x %.1f y %.1f\n", best.x, best.y);
            break;
        }
        if (!out.empty()) Write(out, comments, rows);
    }
    if (!out.empty()) Write(out, comments, rows);
    return best.complete ? 0 : 1;
}
