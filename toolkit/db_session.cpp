#include "toolkit/db_session.h"

namespace cairn {

TPasswordDialogHook& PasswordDialog() {
  static TPasswordDialogHook hook;
  return hook;
}

}  // namespace cairn
