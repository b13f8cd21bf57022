// The base exceptions of the system, shared by the engine and the toolkit.
//
// EError is the general exception: its Message is the text shown to the
// user. EDatabaseError is the failure of a database operation. The toolkit
// raises it with a text of its own for the checks its datasets, fields and
// connections make; the engine's ECairnEngineError (engine/foundation/
// errors.h) derives from it, so that one catch of EDatabaseError sees both an
// engine failure and a component check, and a catch of ECairnEngineError
// tells them apart.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace cairn {

class EError : public std::exception {
 public:
  explicit EError(std::string message) : FMessage(std::move(message)) {}

  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

class EDatabaseError : public EError {
 public:
  using EError::EError;
};

}  // namespace cairn
