#include <pam/Pam.h>

namespace Corvid {

Pam::~Pam() = default;

}  // namespace Corvid
