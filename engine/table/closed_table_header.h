// The data header of a table that nobody in this directory has open, read
// from its data file alone: what a closed cursor reports as the table's
// properties. Also the password search that every opening of an encrypted
// table runs against its session.
#pragma once

#include <string>
#include <string_view>

#include "engine/foundation/md5.h"
#include "engine/foundation/password.h"
#include "engine/storage/data_file_header.h"

namespace cairn {

class TDataDirectory;
class TDataSession;

// Leaves into holding the first of the session's passwords whose digest is
// storedDigest, asking the session's password callback for more until one
// fits; 10498 naming tableName when the callback gives up. A password that
// fits already is kept without consulting the session.
void FindSessionPassword(TDataSession& session, const TMD5Digest& storedDigest, TDataPassword& into,
                         std::string_view tableName);

// Opens the data file of tableName in directory (shared, for reading; in
// memory for the in-memory directory), reads and checks its header (an
// older version 12035, a newer one or a wrong signature 12036) and closes
// it again. For an encrypted table the password search above runs and
// password receives the text of the password that fits (empty otherwise).
TDataHeader ReadClosedDataHeader(TDataDirectory& directory, std::string_view tableName,
                                 std::string& password);

}  // namespace cairn
