// What the kinds of FDB host entry have in common: the class predicates over Bridging::EntryType
// and the texts shown for each kind.
#pragma once

#include <tolva/Export.h>
#include <tolva/values/Values.h>

#include <zel/String8.h>

namespace Bridging {

// Each predicate is a pure function of the number; a number outside the list answers false.
TOLVA_EXPORT bool isEntryTypeSelf(EntryType t);
TOLVA_EXPORT bool isEntryTypePeer(EntryType t);
TOLVA_EXPORT bool isEntryTypeLocal(EntryType t);
TOLVA_EXPORT bool isEntryTypeRemote(EntryType t);
TOLVA_EXPORT bool isEntryTypeConfigured(EntryType t);
TOLVA_EXPORT bool isEntryTypeDynamic(EntryType t);
TOLVA_EXPORT bool isEntryTypeController(EntryType t);
TOLVA_EXPORT bool isEntryTypeEvpn(EntryType t);
TOLVA_EXPORT bool isEntryTypeInvalid(EntryType t);
// An entry that never ages out: configured, from the peer, or installed by a controller.
TOLVA_EXPORT bool isEntryTypeNonAging(EntryType t);

// The display text of a kind, "unknown entry type" for a number outside the list.
TOLVA_EXPORT Zel::String8 entryTypeStr(EntryType t);

}  // namespace Bridging
