#include "engine/mip_roles.h"

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/mip_dmot_tracker.h"
#include "engine/mip_jpf_tracker.h"
#include "engine/mip_mcjpdaf_tracker.h"
#include "engine/mip_mcmc_tracker.h"
#include "engine/mip_mfmc_tracker.h"
#include "engine/mip_mipf_tracker.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"

// The MRF-PF, MCMC, MFMC, DMOT and JPDA roles join these lists, at the places
// their comments give, when their module classes exist.
std::vector<mip_tracker_module*> mip_roles::tracker_modules(tracker_order order) const {
    std::vector<mip_tracker_module*> out;
    auto add = [&out](mip_tracker_module* m) {
        if (m != nullptr) out.push_back(m);
    };
    add(m_vexo);
    add(m_vexo2);
    // offer order: MIPF, MRF-PF; hand-off order: MRF-PF, MIPF
    if (order == tracker_order::handoff) add(m_mrf_pf);
    add(m_mipf);
    if (order == tracker_order::offer) add(m_mrf_pf);
    // MCMC, MFMC, DMOT
    add(m_mcmc);
    add(m_mfmc);
    add(m_dmot);
    add(m_vex_pf);
    add(m_vex_pf2);
    // JPDA
    add(m_jpda);
    (void)order;
    return out;
}

mip_roles* mip_roles_of(const CvModule_of_Image_Processing* module) {
    if (module == nullptr || module->m_engine == nullptr) return nullptr;
    return dynamic_cast<mip_roles*>(module->m_engine);
}
