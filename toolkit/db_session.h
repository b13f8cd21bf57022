// What the password dialog knows of a session: its table passwords. The
// session component implements it; the GUI installs the dialog.
//
// When an encrypted table's password is not among a session's passwords,
// the session asks the installed dialog (when there is one). The dialog adds
// what the user types through the interface and answers true for OK, false
// for Cancel; the engine asks again after every true answer until a password
// fits.
#pragma once

#include <string>

#include "toolkit/hook.h"

namespace cairn {

class IDBSession {
 public:
  virtual ~IDBSession() = default;
  virtual void AddPassword(const std::string& password) = 0;
  virtual void RemovePassword(const std::string& password) = 0;
  virtual void RemoveAllPasswords() = 0;
};

using TPasswordDialogHook = THook<bool(IDBSession&)>;

// The process's password dialog; none until the GUI installs one.
TPasswordDialogHook& PasswordDialog();

}  // namespace cairn
