/*
 * Creates the COM port factory and enumerator, links them, and hands both to the transport
 * adapter.
 */
#include "loader_tool/toolcomports.h"

#include "loader_tool/comenumerator.h"
#include "loader_tool/comportfactory.h"
#include "updater/nptransportadapter.h"

namespace loader_tool {

void useToolComPorts()
{
    // A static flag makes every later call return before creating another pair.
    static bool given = false;
    if (given)
        return;
    given = true;
    auto *factory = new ComPortFactory;
    auto *enumerator = new ComEnumerator;
    enumerator->setFactory(factory);
    NpTransportAdapter::useComPorts(factory, enumerator);
}

} // namespace loader_tool
