#include "app/extmodule.h"

// The binding itself comes with the map screen's use of the module; until
// then no module is ever bound.
bool bindExtModule(ExtModule& module)
{
    module.bound = false;
    return false;
}

void initExtModule(ExtModule& module, ExtModule::Block& block)
{
    if (module.bound && module.init)
        module.init(block.data());
}

void exitExtModule(ExtModule& module, ExtModule::Block& block)
{
    if (!module.bound)
        return;
    if (module.exit)
        module.exit(block.data());
    module.bound = false;
}
