// Errors of the shared-memory tables.
//
// Every error is a Pavo::Exception, itself a Zel::Exception, so what() and msg() give the same text.
//   AssertException            a call the caller got wrong (direct commit out of direct mode, ...)
//   CorruptionDetectedException a table's bytes break the format: the text says what and where
//   WriterExistsException      another live process writes the table
//   TableFullException         a new row does not fit (a full shared table, or a local table of
//                              100 rows before its mount); nothing was changed
//   InvalidNameException       a name that cannot become a segment's file name
//   SystemException            the operating system refused (no space left, permissions, ...)
#pragma once

#include <quilt/Export.h>
#include <zel/Exception.h>

#include <string>

namespace Pavo {

class QUILT_EXPORT Exception : public Zel::Exception {
 public:
  explicit Exception(Zel::String8 text) noexcept : Zel::Exception(std::move(text)) {}
  ~Exception() override;
  std::string msg() const { return text().string(); }
};

#define PAVO_EXCEPTION(Name)                                                  \
  class QUILT_EXPORT Name : public Exception {                                \
   public:                                                                    \
    explicit Name(Zel::String8 text) noexcept : Exception(std::move(text)) {} \
    ~Name() override;                                                         \
  }
PAVO_EXCEPTION(AssertException);
PAVO_EXCEPTION(CorruptionDetectedException);
PAVO_EXCEPTION(WriterExistsException);
PAVO_EXCEPTION(TableFullException);
PAVO_EXCEPTION(InvalidNameException);
PAVO_EXCEPTION(SystemException);
#undef PAVO_EXCEPTION

}  // namespace Pavo
