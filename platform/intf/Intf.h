// libIntf: the interface library that routed VLAN interfaces and sub-interfaces stand on.
//
// What it offers: entity bases for interface configuration, status, local status and counters
// with their directories, each with its observer classes, generated from IntfTypes.zel like the
// library's own types; the counter lookup of an interface status; and the registry of interface
// details providers.
//
// The choices this layer makes where its users leave them open:
//
// - Attribute id blocks. Each base names its own ids (zel<Name>Id) and the first id of a type
//   derived from it (zelFirstDerivedAttrId), which the type compiler checks against the ids it
//   numbers:
//     IntfConfig          258 intfId (key), 259 description, 260 enabled            derived: 386
//     EthIntfConfig       386 mtu (1500), 387 addr                                  derived: 514
//     IntfStatus          258 intfId (key), 259 defaultConfig, 260 genId (constructor
//                         parameters), 261 counter (the cache), 262 operUp          derived: 386
//     EthIntfStatus       386 burnedInAddr                                          derived: 514
//     EthIntfStatusLocal  258 intfId (key), 259 active                              derived: 386
//     IntfStatusDirBase   258 genIdMarker, 259 counterDirPath, 260 dropCounterDirPath derived: 386
//     IntfStatusLocalDirBase  no attributes                                         derived: 258
//     IntfCounter         258 statsUpdateTime, 259 inOctets, 260 inPkts, 261 outOctets,
//                         262 outPkts, 263 linkStatusChanges (virtual accessors)    derived: 386
//     IntfCounterDirBase  258 intfId (key)                                          derived: 386
//     IntfCounterDirDirBase 258 statsUpdateInterval                                 derived: 386
// - Names. An entity keyed by an interface id is named by the id's name ("Vlan10").
// - Setters are the generated ones: an equal value changes nothing; otherwise store, count a
//   version and tell the observers of the setter's own class. The status's counter cache is the
//   exception: counterIs stores the pointer, and whether it hung in a counter tree then, and
//   nothing else; cachedCounterLeftTree tells a cached counter that has left its tree since.
// - Observers. Each base has NotifieeConst and Notifiee; a derived observer class keeps its base's
//   notifierIs (any entity of the base's type), isRegisteredNotifieeIs and name().
// - Counter lookup. A counter tree's root (an IntfCounterDirDirBase) is found by its name while it
//   lives; a status's directory (its IntfStatusDirBase parent) names the tree in counterDirPath.
//   counterLookup(status) asks that root's doGetIntfCounterDir for the status's intfId and that
//   directory's doGetIntfCounter for "current". A status outside a directory, a directory with
//   dropCounterDirPath set, an unknown tree or a missing entry gives null. Misses are traced to the
//   facility "Counter" at level 8.
// - Details providers. A provider serves the statuses whose run-time type's readable name is its
//   intfStatusTypeName(); the one registered last wins. Intf::ifIndex, ianaType and speed answer
//   for a status through its provider; an index outside the provider's range counts as none (-1).
//   A provider leaves the registry when it is destroyed.
#pragma once

#include <intf/IntfConfig.h>
#include <intf/IntfCounter.h>
#include <intf/IntfDetailsProvider.h>
#include <intf/IntfStatus.h>
