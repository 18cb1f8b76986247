// Filling the roster with a whole room (CStudentList::ReplaceAll), as the
// main window does at a join, for 2,000 and 8,000 participants: the larger
// room should cost about four times the smaller, not sixteen.
#include "bench/support/BenchEnv.h"
#include "client/controls/StudentList.h"
#include "client/core/Roles.h"
#include "platform/ui/WindowApi.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const benchsupport::BenchEnv g_env("rosterbench");

// Two presenters, a few applicants and speakers, the rest attendees.
std::vector<ParticipantRecord> MakeRoom(int count)
{
    std::vector<ParticipantRecord> room(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ParticipantRecord& r = room[static_cast<size_t>(i)];
        r.m_userId = 1000 + static_cast<uint32_t>(i);
        r.m_serverId = 1;
        r.m_role = i < 2 ? 3 : (i % 50 == 0 ? kRoleApplied : (i % 97 == 0 ? kRoleVoiceSpeaker : 1));
        r.m_userName = L"user" + std::to_wstring(i);
        r.m_nickName = L"Participant " + std::to_wstring(i);
    }
    return room;
}

void BM_RosterReplaceAll(benchmark::State& state)
{
    platform::ui::EnsureUiApplication();
    std::vector<ParticipantRecord> room = MakeRoom(static_cast<int>(state.range(0)));
    std::vector<ParticipantRecord*> records;
    for (ParticipantRecord& r : room)
        records.push_back(&r);
    CStudentList list;
    list.SetAttribute(L"itemheight", L"28");
    list.SetAttribute(L"studentidbtnattr", L"width='22'");
    list.SetAttribute(L"namebtnattr", L"textcolor='#FF000000'");
    for (auto _ : state) {
        bool all = list.ReplaceAll(records);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RosterReplaceAll)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
