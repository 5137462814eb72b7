// The hand-written function attributes of the test schemas.
#include <platform/zelc/test/Model.h>

namespace ZelcTest {

bool Pair::operator<(Pair const& o) const {
  // Higher priority first, then the smaller source.
  if (priority() != o.priority()) return priority() > o.priority();
  return source() < o.source();
}

bool Pair::isLower(Pair const& other) const { return other < *this; }

Zel::String8 Member::defaultLabel() const { return "VLAN" + valueToStrep(vid_); }

void Base::doIt(VlanId vid) {
  if (!items(Fid(vid.value()))) itemsIs(Fid(vid.value()));
}

}  // namespace ZelcTest
