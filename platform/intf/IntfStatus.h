// The status bases of the interface library (generated from IntfTypes.zel): Interface::IntfStatus
// and, over it, Interface::EthIntfStatus; the local status Interface::EthIntfStatusLocal; and the
// directory bases Interface::IntfStatusDirBase and Interface::IntfStatusLocalDirBase. The counter
// cache of a status is hand-written (IntfStatus.cpp). See <intf/Intf.h>.
#pragma once

#include <intf/IntfConfig.h>
#include <intf/IntfTypes.h>
