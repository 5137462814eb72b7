// Machines declared in a schema unit: their check and the base class zelc writes for each.
#pragma once

#include "Checker.h"
#include "Emitter.h"
#include "MachineModel.h"

#include <string>
#include <vector>

namespace Zelc {

// Resolves the types the unit's machines name, numbers their parts and checks them.
void checkMachines(Unit& unit, Checker& checker, Diagnostics& diag);

// Writes the header and source of a unit of machines: each machine's base class, holding its parts
// and their operations, and the registration of the machines and their watcher machines.
void emitMachineUnit(Unit const& unit, std::vector<Unit const*> const& imports, Options const& options,
                     std::string& header, std::string& source);

}  // namespace Zelc
