// Errors of the framework.
//
// Every error is a Zel::Exception (a std::exception) carrying its text; what() is exactly that text,
// so callers can compare it. A RangeException raised while a value's attribute was being read from
// text also records which attribute (outermost first, joined by '.') without changing the text.
//
// ZEL_ASSERT(expr) checks a condition that ordinary input can reach: on failure it throws an
// AssertionException whose text is the expression as written. It never aborts.
#pragma once

#include <zel/Export.h>
#include <zel/String8.h>

#include <exception>

namespace Zel {

class ZEL_EXPORT Exception : public std::exception {
 public:
  explicit Exception(String8 text) noexcept : text_(std::move(text)) {}
  ~Exception() override;
  char const* what() const noexcept override;
  String8 const& text() const noexcept { return text_; }

 private:
  String8 text_;
};

class ZEL_EXPORT RangeException : public Exception {
 public:
  explicit RangeException(String8 text, String8 attributePath = String8()) noexcept
      : Exception(std::move(text)), attributePath_(std::move(attributePath)) {}
  ~RangeException() override;
  // The attribute(s) being read when the error was raised, "" when it was raised elsewhere.
  String8 const& attributePath() const noexcept { return attributePath_; }

 private:
  String8 attributePath_;
};

class ZEL_EXPORT NameInUseException : public Exception {
 public:
  using Exception::Exception;
  ~NameInUseException() override;
};

class ZEL_EXPORT AssertionException : public Exception {
 public:
  AssertionException(String8 expression, char const* file, int line) noexcept
      : Exception(std::move(expression)), file_(file), line_(line) {}
  ~AssertionException() override;
  char const* file() const noexcept { return file_; }
  int line() const noexcept { return line_; }

 private:
  char const* file_;
  int line_;
};

[[noreturn]] ZEL_EXPORT void throwRangeException(String8 const& text);
[[noreturn]] ZEL_EXPORT void throwNameInUseException(String8 const& text);
[[noreturn]] ZEL_EXPORT void throwAssertionException(char const* expression, char const* file, int line);

// The byte limit of a bounded string: raises RangeException with `text` when `value` is longer.
inline void checkMaxBytes(String8 const& value, std::size_t limit, char const* text) {
  if (value.size() > limit) throwRangeException(text);
}

}  // namespace Zel

#define ZEL_ASSERT(expr)                                                    \
  do {                                                                      \
    if (!(expr)) ::Zel::throwAssertionException(#expr, __FILE__, __LINE__); \
  } while (0)
