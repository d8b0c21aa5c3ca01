#pragma once

namespace loader_tool {

// Hands the tool's own COM ports (factory and enumerator on the Windows serial API) to the
// transport adapter. Takes effect only before the adapter's first use; later calls do nothing.
void useToolComPorts();

} // namespace loader_tool
