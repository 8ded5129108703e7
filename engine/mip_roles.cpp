#include "engine/mip_roles.h"

#include "engine/CvEngine_of_Image_Processing.h"

std::vector<mip_tracker_module*> mip_roles::tracker_modules(tracker_order order) const {
    (void)order;
    std::vector<mip_tracker_module*> out;
    return out;
}

mip_roles* mip_roles_of(const CvModule_of_Image_Processing* module) {
    if (module == nullptr || module->m_engine == nullptr) return nullptr;
    return dynamic_cast<mip_roles*>(module->m_engine);
}
