#include <quilt/Pavo.h>

namespace Pavo {

// Out-of-line destructors anchor the type information in libQuilt, so catch works across libraries.
Exception::~Exception() = default;
AssertException::~AssertException() = default;
CorruptionDetectedException::~CorruptionDetectedException() = default;
WriterExistsException::~WriterExistsException() = default;
TableFullException::~TableFullException() = default;
InvalidNameException::~InvalidNameException() = default;
SystemException::~SystemException() = default;

}  // namespace Pavo
