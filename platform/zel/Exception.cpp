#include <zel/Exception.h>

namespace Zel {

// Out-of-line destructors anchor the type information in libZel, so catch works across libraries.
Exception::~Exception() = default;
RangeException::~RangeException() = default;
NameInUseException::~NameInUseException() = default;
AssertionException::~AssertionException() = default;

char const* Exception::what() const noexcept { return text_.c_str(); }

void throwRangeException(String8 const& text) { throw RangeException(text); }

void throwNameInUseException(String8 const& text) { throw NameInUseException(text); }

void throwAssertionException(char const* expression, char const* file, int line) {
  throw AssertionException(String8(expression), file, line);
}

}  // namespace Zel
