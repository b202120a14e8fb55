// The voice filters in the voice lanes, one voice per lane with a response
// per lane: the operations of Voice::filterMono, and the distortion's filter
// after them where a voice's distortion is one. For the files built per
// instruction set.
#pragma once

#include <type_traits>

#include "base/Lanes.h"
#include "base/Modes.h"
#include "synth/dsp/Filter.h"
#include "synth/voice/Voice.h"
#include "synth/voice/VoiceBufferLanes.h"
#include "synth/voice/VoiceLanes.h"

namespace orvel::ORVEL_LANES {

namespace {

// The filters of a group's lanes, each lane with its own response: the
// states step as in filterStep, then each lane's response is selected. A
// bypassed lane passes its input on and keeps its states (they are not
// saved).
struct FilterState {
    Floats f, q, low, band;
};

// Which lanes take which response: has[r] the lanes with response r (0 for
// bypass), present bit r where any lane has it; lanes with one response
// select nothing.
struct FilterResponses {
    Floats has[6];
    uint32_t present;
    uint32_t bypassed;
    int single;  // the response of every lane, or 0
};

// flt[j] is lane j's filter; a lane outside active is bypassed.
inline FilterState loadFilters(Filter* const* flt, uint32_t active, FilterResponses& responses) {
    uint32_t lanes[6] = {};
    for (int j = 0; j < kLanes; ++j) {
        const FilterMode mode = ((active >> j) & 1u) ? filterModeOf(flt[j]->mode) : FilterMode::bypass;
        lanes[static_cast<int>(mode)] |= 1u << j;
    }
    responses.present = 0;
    for (int r = 0; r < 6; ++r) {
        responses.has[r] = laneMask(lanes[r]);
        if (lanes[r] != 0) responses.present |= 1u << r;
    }
    responses.bypassed = lanes[0];
    responses.single = 0;
    for (int r = 1; r < 6; ++r) {
        if (responses.present == 1u << r) responses.single = r;
    }
    return {gatherFloats([&](int j) { return flt[j]->frequency; }),
            gatherFloats([&](int j) { return flt[j]->damping; }),
            gatherFloats([&](int j) { return flt[j]->low; }),
            gatherFloats([&](int j) { return flt[j]->band; })};
}

// The states of the lanes of lanes that are not bypassed.
inline void saveFilters(const FilterState& s, const FilterResponses& responses, Filter* const* flt,
                        uint32_t lanes) {
    const uint32_t kept = lanes & ~responses.bypassed;
    scatter(s.low, [&](int j, float x) {
        if ((kept >> j) & 1u) flt[j]->low = x;
    });
    scatter(s.band, [&](int j, float x) {
        if ((kept >> j) & 1u) flt[j]->band = x;
    });
}

// Inlined always: called per sample in the filters' loop, whose states must stay in registers.
[[gnu::always_inline]] inline Floats filterLanesStep(FilterState& s, const FilterResponses& responses, Floats x) {
    const Floats h = filterUpdate(x, s.f, s.q, s.low, s.band);
    switch (static_cast<FilterMode>(responses.single)) {
        case FilterMode::lowPass: return s.low;
        case FilterMode::bandPass: return s.band;
        case FilterMode::highPass: return h;
        case FilterMode::notch: return filterNotch(h, s.low);
        case FilterMode::all: return filterAll(h, s.low, s.band);
        case FilterMode::bypass: break;
    }
    // Bypassed lanes keep their input.
    const uint32_t present = responses.present;
    Floats y = x;
    if (present & 2u) y = select(responses.has[1], s.low, y);
    if (present & 4u) y = select(responses.has[2], s.band, y);
    if (present & 8u) y = select(responses.has[3], h, y);
    if (present & 16u) y = select(responses.has[4], filterNotch(h, s.low), y);
    if (present & 32u) y = select(responses.has[5], filterAll(h, s.low, s.band), y);
    return y;
}

// A result into its place, only the lanes of take changing.
inline void storeLanes(float* at, Floats y, Floats take) { store(at, select(take, y, loadFloats(at))); }

// The filter modes of the distortion: the distortion is a filter of its own.
inline bool distortsWithFilter(const Voice& v) { return isDistortionFilter(distortionModeOf(v.distortion.mode)); }

// Voice::filterMono of G groups' lanes that share one routing (group g on
// buffers[g], its lanes those of lanes[g]; the other lanes keep their
// samples and states), and where WithDistortion the distortion's filter of
// the lanes of distorting[g] after it. A filter step waits on the previous
// sample's states, so one group alone keeps the processor waiting; the steps
// of the other groups, and of the next filter in line, fill that wait.
template <int G, FilterRouting Routing, bool WithDistortion>
void filterGroups(Voice* const* const* groups, float* const* buffers, int n, const uint32_t* lanes,
                  const uint32_t* distorting) {
    FilterState first[G], second[G], distortion[G];
    FilterResponses firstResponses[G], secondResponses[G], distortionResponses[G];
    Filter* f1[G][kLanes];
    Filter* f2[G][kLanes];
    Filter* fd[G][kLanes];
    Floats take[G], w1[G], w2[G];
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < kLanes; ++j) {
            f1[g][j] = &groups[g][j]->filter[0];
            f2[g][j] = &groups[g][j]->filter[1];
            fd[g][j] = &groups[g][j]->distortion.filterLeft;
        }
        take[g] = laneMask(lanes[g]);
        first[g] = loadFilters(f1[g], kAllLanes, firstResponses[g]);
        if constexpr (Routing != FilterRouting::single) second[g] = loadFilters(f2[g], kAllLanes, secondResponses[g]);
        if constexpr (Routing == FilterRouting::parallel) {
            w1[g] = gatherFloats([&](int j) { return groups[g][j]->filterWeight1; });
            w2[g] = gatherFloats([&](int j) { return groups[g][j]->filterWeight2; });
        }
        if constexpr (WithDistortion) distortion[g] = loadFilters(fd[g], distorting[g], distortionResponses[g]);
    }
    for (int k = 0; k < n; ++k) {
        // Unrolled, so that every group's states stay in registers across the samples.
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            float* at = buffers[g] + k * kLanes;
            const Floats x = loadFloats(at);
            Floats y;
            if constexpr (Routing == FilterRouting::single) {
                y = filterLanesStep(first[g], firstResponses[g], x);
            } else if constexpr (Routing == FilterRouting::serial) {
                y = filterLanesStep(second[g], secondResponses[g], filterLanesStep(first[g], firstResponses[g], x));
            } else {
                const Floats parallel = filterLanesStep(second[g], secondResponses[g], x);
                y = filterLanesStep(first[g], firstResponses[g], x) * w1[g] + parallel * w2[g];
            }
            if constexpr (WithDistortion) y = filterLanesStep(distortion[g], distortionResponses[g], y);
            storeLanes(at, y, take[g]);
        }
    }
    for (int g = 0; g < G; ++g) {
        saveFilters(first[g], firstResponses[g], f1[g], lanes[g]);
        if constexpr (Routing != FilterRouting::single) saveFilters(second[g], secondResponses[g], f2[g], lanes[g]);
        if constexpr (WithDistortion) saveFilters(distortion[g], distortionResponses[g], fd[g], lanes[g] & distorting[g]);
    }
}

template <int G, bool WithDistortion>
void filterGroupsRouted(FilterRouting routing, Voice* const* const* groups, float* const* buffers, int n,
                        const uint32_t* lanes, const uint32_t* distorting) {
    using R = FilterRouting;
    if (routing == R::single) filterGroups<G, R::single, WithDistortion>(groups, buffers, n, lanes, distorting);
    else if (routing == R::serial) filterGroups<G, R::serial, WithDistortion>(groups, buffers, n, lanes, distorting);
    else filterGroups<G, R::parallel, WithDistortion>(groups, buffers, n, lanes, distorting);
}

// Sets of lanes that run their filters in one pass at most: four keep the
// wait between a filter's steps filled.
constexpr int kFilterBatch = 4;

// The filters of every group, and the distortion's filter where a voice's
// distortion is one: each group's lanes go in sets that share a routing (a
// whole group often is one set), and sets with the same routing, from any
// groups, run in batches of up to kFilterBatch. Lanes whose filters run on a
// stride take the scalar code (their distortion runs later, with the other
// modes). filtered[g] receives the lanes of group g whose distortion's filter
// has run.
void voiceFilterLanes(Voice* const* const* groups, const int* counts, int groupCount, float* const* buffers, int n,
                      VoiceLaneScratch& scratch, uint32_t* filtered) {
    struct Job {
        int group;
        int routing;
        uint32_t lanes;
        uint32_t distorting;
    };
    Job jobs[kMaxLaneVoices];
    int jobCount = 0;
    for (int g = 0; g < groupCount; ++g) {
        Voice* const* group = groups[g];
        filtered[g] = 0;
        const uint32_t all = (1u << counts[g]) - 1;
        uint32_t remaining = all;
        while (remaining != 0) {
            const int first = __builtin_ctz(remaining);
            const auto setupOf = [&](int j) {
                const Voice& v = *group[j];
                const bool strided = v.filter[0].stride != 1 || v.filter[1].stride != 1;
                return strided ? -1 : static_cast<int>(filterRoutingOf(v.filterRouting));
            };
            const int routing = setupOf(first);
            uint32_t lanes = 0, distorting = 0;
            for (int j = first; j < counts[g]; ++j) {
                if (((remaining >> j) & 1u) && setupOf(j) == routing) {
                    lanes |= 1u << j;
                    const Voice& v = *group[j];
                    if (distortsWithFilter(v) && v.distortion.filterLeft.stride == 1) distorting |= 1u << j;
                }
            }
            remaining &= ~lanes;
            if (routing >= 0) {
                // A whole group also runs its lanes past count (copies whose results are dropped).
                jobs[jobCount++] = {g, routing, lanes == all ? kAllLanes : lanes, distorting};
                filtered[g] |= distorting;
                continue;
            }
            for (int j = first; j < counts[g]; ++j) {
                if (!((lanes >> j) & 1u)) continue;
                copyColumnOut(buffers[g], j, scratch.column, n);
                group[j]->filterMono(scratch.column, scratch.columnParallel, n);
                copyColumnIn(scratch.column, buffers[g], j, n);
            }
        }
    }
    // Batches of jobs with one routing, in the order the jobs were found.
    bool done[kMaxLaneVoices] = {};
    for (int i = 0; i < jobCount; ++i) {
        if (done[i]) continue;
        Voice* const* batchGroups[kFilterBatch] = {};
        float* batchBuffers[kFilterBatch] = {};
        uint32_t batchLanes[kFilterBatch] = {}, batchDistorting[kFilterBatch] = {};
        int size = 0;
        bool distorts = false;
        for (int k = i; k < jobCount && size < kFilterBatch; ++k) {
            if (done[k] || jobs[k].routing != jobs[i].routing) continue;
            done[k] = true;
            batchGroups[size] = groups[jobs[k].group];
            batchBuffers[size] = buffers[jobs[k].group];
            batchDistorting[size] = jobs[k].distorting;
            distorts = distorts || jobs[k].distorting != 0;
            batchLanes[size++] = jobs[k].lanes;
        }
        const auto run = [&](auto withDistortion) {
            constexpr bool kWith = decltype(withDistortion)::value;
            const auto routing = static_cast<FilterRouting>(jobs[i].routing);
            switch (size) {
                case 4: filterGroupsRouted<4, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
                case 3: filterGroupsRouted<3, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
                case 2: filterGroupsRouted<2, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
                default: filterGroupsRouted<1, kWith>(routing, batchGroups, batchBuffers, n, batchLanes, batchDistorting); break;
            }
        };
        distorts ? run(std::true_type{}) : run(std::false_type{});
    }
}

}  // namespace

}  // namespace orvel::ORVEL_LANES
