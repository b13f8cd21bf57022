// The toolkit's exceptions and the helpers that raise them.
//
// A check that a dataset, field, connection or component makes itself raises
// EDatabaseError (platform/exceptions.h) with its own text and no code.
// Conversions of values that cannot be made raise EConvertError, streams
// EStreamError, component names EComponentError. EAbort is the silent
// exception: it ends an operation without a message, and the error report
// ignores it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace cairn {

class EAbort : public EError {
 public:
  EAbort() : EError("Operation aborted") {}
};

class EConvertError : public EError {
 public:
  using EError::EError;
};

class EComponentError : public EError {
 public:
  using EError::EError;
};

class EStreamError : public EError {
 public:
  using EError::EError;
};

// A read or write that moved fewer bytes than asked for.
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file stream that could not open or create its file.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// The pattern with each "%s", "%d" or "%u" replaced by the next argument in
// order, and "%%" by "%". A placeholder without an argument stays as it is.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

[[noreturn]] void DatabaseError(std::string message);
[[noreturn]] void DatabaseError(std::string_view pattern,
                                std::initializer_list<std::string_view> args);

// Raises EAbort.
[[noreturn]] void Abort();

}  // namespace cairn
