/*
 * Defaults for endpoints with nothing to read from below; both ignore their argument.
 */
#include <pam/Pam.h>

namespace Corvid {

Pam::~Pam() = default;

std::size_t Pam::poll(std::size_t) { return 0; }

bool Pam::readable(std::chrono::milliseconds) const { return false; }

}  // namespace Corvid
