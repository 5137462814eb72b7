/*
 * Gives configuration pointers their text through the framework's entity text, null included.
 */
#include <intf/IntfConfig.h>

#include <zel/Trace.h>

namespace Interface {

Zel::String8 valueToStrep(Zel::Ptr<IntfConfig const> const& config) { return Zel::entityText(config.ptr()); }

}  // namespace Interface
