// Small builders of network values for the tests.
#pragma once

#include <corvid/EthAddr.h>
#include <corvid/IntfId.h>
#include <zel/Text.h>

namespace ValuesTest {

inline Corvid::EthAddr mac(char const* text) { return Zel::strepToValue<Corvid::EthAddr>(Zel::String8(text)); }
inline Corvid::IntfId intf(char const* name) { return Corvid::IntfId(Zel::String8(name)); }

}  // namespace ValuesTest
