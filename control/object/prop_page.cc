#include "control/object/prop_page.h"

void* COlvPlayerV4PropPage::QueryInterface(const platform::com::Guid& iid) {
    return iid == platform::com::Unknown::kIid ? static_cast<platform::com::Unknown*>(this)
                                               : nullptr;
}
