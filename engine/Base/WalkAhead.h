// Walking a linked list of records spread over memory waits for every record
// in turn: the next one's address is known only once the current one is read.
// Lists that are walked every frame mostly stay as they were, so WalkAhead
// remembers where the last walk's records were and asks for the lines of the
// ones `Ahead` places on while the walk is still here. It is only a hint: the
// remembered addresses are never read through (a record may be gone; a
// prefetch never faults), and the walk itself follows the list as always.
//
//   WalkAhead<1, 16> ahead(state.seen);     // state.seen kept from walk to walk
//   for (Record* r = head; r; r = next) {
//       next = r->next;
//       ahead.Meet({&r->hotField});
//       ...
//   }                                       // the walk's addresses replace the last
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

template <size_t Lines, size_t Ahead> class WalkAhead
{
public:
    explicit WalkAhead(std::vector<uintptr_t>& seen) : m_seen(seen), m_known(seen.size() / Lines) {}
    ~WalkAhead() { m_seen.resize(m_met * Lines); }
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The walk has reached its next record, which reads these lines.
    void Meet(const std::array<const void*, Lines>& lines)
    {
        if (m_met + Ahead < m_known)
            for (size_t k = 0; k < Lines; ++k)
                __builtin_prefetch(reinterpret_cast<const void*>(m_seen[(m_met + Ahead) * Lines + k]));
        if (m_met < m_known) {
            for (size_t k = 0; k < Lines; ++k)
                m_seen[m_met * Lines + k] = reinterpret_cast<uintptr_t>(lines[k]);
        } else {
            for (size_t k = 0; k < Lines; ++k)
                m_seen.push_back(reinterpret_cast<uintptr_t>(lines[k]));
        }
        ++m_met;
    }

private:
    std::vector<uintptr_t>& m_seen;
    size_t m_known;  // records the last walk met
    size_t m_met = 0;
};
