// The configuration bases of the interface library, Interface::IntfConfig and, over it,
// Interface::EthIntfConfig (generated from IntfTypes.zel), and the text of a configuration
// pointer. See <intf/Intf.h> for the choices this layer makes.
#pragma once

#include <intf/Export.h>
#include <intf/IntfTypes.h>

#include <zel/Ptr.h>
#include <zel/String8.h>

namespace Interface {

// The text of a configuration pointer, as find-or-create errors show a constructor parameter that
// holds one: the framework's text of an entity (type, quoted name and address, since
// configurations are compared by identity), or "null".
INTF_EXPORT Zel::String8 valueToStrep(Zel::Ptr<IntfConfig const> const& config);

}  // namespace Interface
