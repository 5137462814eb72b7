// The hand-written value operations of the table rows: their compact texts, and the emptiness test
// of a learned host that the FDB machines use.
#include <tolva/tables/FdbTable.h>
#include <tolva/tables/VlanCounter.h>
#include <tolva/values/Values.h>

#include <iomanip>
#include <sstream>

namespace Bridging {

bool LearnedHost::operator!() const { return *this == LearnedHost(); }

}  // namespace Bridging

namespace Quilt::Bridging {

Zel::String8 QuiltFdbStatus::quiltString() const {
  std::ostringstream os;
  os << '[' << key_.fid() << ',' << key_.addr().displayString() << ']' << intf_.shortName() << ',' << std::fixed
     << std::setprecision(3) << lastMoveTime_ << ',' << static_cast<std::uint32_t>(entryType_);
  return Zel::String8(os.str());
}

Zel::String8 VlanCounter::quiltString() const {
  std::ostringstream os;
  os << '[' << key_ << ',' << valueToStrep(vlanStats_) << ',' << statsUpdateTime_ << ']';
  return Zel::String8(os.str());
}

}  // namespace Quilt::Bridging
