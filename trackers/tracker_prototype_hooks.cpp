// The prototype classes whose step may move and weigh all targets in the
// batched passes of tracker_prototype_common: those whose per-target hooks
// are the common prototype's own. The list is of exact dynamic types, so a
// class derived from any of them (which may replace a hook) has its hooks
// called; the static checks below keep the list true should a listed class
// ever replace a hook itself.
#include <type_traits>
#include <typeinfo>

#include "trackers/tracker_prototype_dmot.h"
#include "trackers/tracker_prototype_mfmc.h"
#include "trackers/tracker_prototype_vex_jpf.h"
#include "trackers/tracker_prototype_vexo.h"

namespace {

// True when C declares none of the three hooks the batched passes stand in
// for: &C::hook then names the member of the common prototype.
template <class C>
constexpr bool keeps_hooks() {
    using common = tracker_prototype_vexo_base;
    return std::is_same<decltype(&C::on_generate_random_all), int (common::*)(int)>::value &&
           std::is_same<decltype(&C::on_transition), void (common::*)(int)>::value &&
           std::is_same<decltype(&C::on_observation), void (common::*)(int)>::value;
}

static_assert(keeps_hooks<tracker_prototype_vexo>(), "VEXO replaces a hook: take it off the list");
static_assert(keeps_hooks<tracker_prototype_vex_jpf>(), "VEX-PF replaces a hook: take it off the list");
static_assert(keeps_hooks<tracker_prototype_mfmc>(), "MFMC replaces a hook: take it off the list");
static_assert(keeps_hooks<tracker_prototype_dmot>(), "DMOT replaces a hook: take it off the list");

}  // namespace

bool keeps_common_hooks(const std::type_info& type) {
    return type == typeid(tracker_prototype_vex_jpf) || type == typeid(tracker_prototype_vexo) ||
           type == typeid(tracker_prototype_mfmc) || type == typeid(tracker_prototype_dmot) ||
           type == typeid(tracker_prototype_vexo_base);
}
