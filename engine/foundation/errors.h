// Engine error codes, their messages, and the one way failures are raised.
//
// Every engine failure is an ECairnEngineError carrying a 16-bit code and the
// names that explain it. RaiseError records them as the process's last error
// and throws; the exception holds its own snapshot of that record, taken while
// the record was guarded, so a failure on another thread cannot change the
// names in a message already raised.
//
// ECairnEngineError is a database error (platform/exceptions.h): the catch
// sites of the toolkit's dataset error see engine failures too.
//
// Operating-system failures are captured where they happen: OSError(errno)
// maps the number to an engine code and keeps both, per thread, until the next
// RaiseError on that thread takes them into its record.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace cairn {

enum TErrorCode : uint16_t {
  CAIRN_NONE = 0,
  CAIRN_BOF = 8705,
  CAIRN_EOF = 8706,
  CAIRN_KEYORRECDELETED = 8708,
  CAIRN_NOCURRREC = 8709,
  CAIRN_RECNOTFOUND = 8710,
  CAIRN_ENDOFBLOB = 8711,
  CAIRN_HEADERCORRUPT = 8961,
  CAIRN_FILECORRUPT = 8962,
  CAIRN_MEMOCORRUPT = 8963,
  CAIRN_INDEXCORRUPT = 8965,
  CAIRN_READERR = 9217,
  CAIRN_WRITEERR = 9218,
  CAIRN_RECTOOBIG = 9477,
  CAIRN_TABLEFULL = 9479,
  CAIRN_DATABASEFULL = 9480,
  CAIRN_INTERNALLIMIT = 9482,
  CAIRN_INDEXLIMIT = 9487,
  CAIRN_FLDLIMIT = 9492,
  CAIRN_OPENBLOBLIMIT = 9494,
  CAIRN_BLOBLIMIT = 9498,
  CAIRN_KEYVIOL = 9729,
  CAIRN_MINVALERR = 9730,
  CAIRN_MAXVALERR = 9731,
  CAIRN_REQDERR = 9732,
  CAIRN_OUTOFRANGE = 9985,
  CAIRN_PRIMARYKEYREDEFINE = 9993,
  CAIRN_INVALIDBLOBOFFSET = 9998,
  CAIRN_INVALIDFLDTYPE = 10000,
  CAIRN_INVALIDVCHKSTRUCT = 10006,
  CAIRN_INDEXNAMEREQUIRED = 10010,
  CAIRN_INVALIDPASSWORD = 10015,
  CAIRN_INVALIDINDEXNAME = 10022,
  CAIRN_INVALIDIDXDESC = 10023,
  CAIRN_INVALIDKEY = 10026,
  CAIRN_INDEXEXISTS = 10027,
  CAIRN_INVALIDBLOBLEN = 10029,
  CAIRN_INVALIDBLOBHANDLE = 10030,
  CAIRN_TABLEOPEN = 10031,
  CAIRN_INVALIDFIELDNAME = 10038,
  CAIRN_NOSUCHFILTER = 10050,
  CAIRN_INVALIDFILTER = 10051,
  CAIRN_LOCKREADLOCK = 10221,
  CAIRN_LOCKREADUNLOCK = 10222,
  CAIRN_LOCKWRITELOCK = 10223,
  CAIRN_LOCKWRITEUNLOCK = 10224,
  CAIRN_READLOCK = 10225,
  CAIRN_READUNLOCK = 10226,
  CAIRN_WRITELOCK = 10227,
  CAIRN_WRITEUNLOCK = 10228,
  CAIRN_TRANSLOCK = 10229,
  CAIRN_TRANSUNLOCK = 10230,
  CAIRN_LOCKED = 10241,
  CAIRN_UNLOCKFAILED = 10242,
  CAIRN_NEEDEXCLACCESS = 10253,
  CAIRN_RECLOCKFAILED = 10258,
  CAIRN_NOTSUFFTABLERIGHTS = 10498,
  CAIRN_NOTABLOB = 10753,
  CAIRN_OSENOENT = 11010,
  CAIRN_OSEMFILE = 11012,
  CAIRN_OSEACCES = 11013,
  CAIRN_OSEBADF = 11014,
  CAIRN_OSENOMEM = 11016,
  CAIRN_OSENODEV = 11023,
  CAIRN_OSENOTSAM = 11025,
  CAIRN_OSUNKNOWN = 11047,
  CAIRN_REMOTECOMMLOST = 11276,
  CAIRN_REMOTEENCRYPTREQ = 11277,
  CAIRN_REMOTEUNKNOWN = 11279,
  CAIRN_REMOTECONNECT = 11280,
  CAIRN_REMOTENOLOGIN = 11281,
  CAIRN_REMOTEMAXCONNECT = 11282,
  CAIRN_REMOTEADDRESSBLOCK = 11283,
  CAIRN_REMOTECALLBACK = 11284,
  CAIRN_REMOTECALLBACKERR = 11285,
  CAIRN_REMOTEVERSION = 11286,
  CAIRN_REMOTEINVLOGIN = 11287,
  CAIRN_REMOTENOTAUTH = 11288,
  CAIRN_REMOTENOTADMIN = 11289,
  CAIRN_REMOTEINVUSER = 11290,
  CAIRN_REMOTENOUSER = 11291,
  CAIRN_REMOTEDUPUSER = 11292,
  CAIRN_REMOTEINVDB = 11293,
  CAIRN_REMOTENODB = 11294,
  CAIRN_REMOTEDUPDB = 11295,
  CAIRN_REMOTEINVDBUSER = 11296,
  CAIRN_REMOTENODBUSER = 11297,
  CAIRN_REMOTEDUPDBUSER = 11298,
  CAIRN_REMOTEINVREQUEST = 11308,
  CAIRN_IMPORTERROR = 11309,
  CAIRN_EXPORTERROR = 11310,
  CAIRN_LOADSTREAMERROR = 11312,
  CAIRN_SAVESTREAMERROR = 11313,
  CAIRN_TRIGGERERROR = 11314,
  CAIRN_SQLPARSE = 11949,
  CAIRN_SQLEXEC = 11950,
  CAIRN_OLDVERSION = 12035,
  CAIRN_BADSIGNATURE = 12036,
  CAIRN_SEARCHCOLREQD = 12292,
  CAIRN_TABLEEXISTS = 13060,
  CAIRN_COMPRESS = 15001,
  CAIRN_UNCOMPRESS = 15002,
  CAIRN_CANNOTLOADLDDRV = 15878,
};

// errno-like value for a share-mode refusal of the emulated exclusive open.
constexpr int kSharingViolation = 0x10000 + 32;

// The names and numbers that fill the placeholders of a message.
struct TErrorItems {
  std::string RemoteName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  int32_t Line = 0;
  int32_t Column = 0;
};

// One raised error: the code, the engine code of the pending operating-system
// error (0 when none), the pending socket error, the operating system's own
// number behind it (for logs only), and the items.
struct TErrorRecord {
  uint16_t ErrorNumber = 0;
  int32_t OSErrorNumber = 0;
  int32_t SocketErrorNumber = 0;
  int32_t SystemErrorNumber = 0;
  TErrorItems Items;
};

// Its Message is "Cairn Engine Error # <code> <text>".
class ECairnEngineError : public EDatabaseError {
 public:
  explicit ECairnEngineError(const TErrorRecord& record);

  uint16_t ErrorCode() const { return FRecord.ErrorNumber; }
  int32_t OSErrorCode() const { return FRecord.OSErrorNumber; }
  int32_t SocketErrorCode() const { return FRecord.SocketErrorNumber; }
  int32_t SystemErrorCode() const { return FRecord.SystemErrorNumber; }
  const TErrorItems& Items() const { return FRecord.Items; }
  // The items one by one, as the components and the application read them.
  const std::string& ErrorRemoteName() const { return FRecord.Items.RemoteName; }
  const std::string& ErrorUserName() const { return FRecord.Items.UserName; }
  const std::string& ErrorDatabaseName() const { return FRecord.Items.DatabaseName; }
  const std::string& ErrorTableName() const { return FRecord.Items.TableName; }
  const std::string& ErrorFieldName() const { return FRecord.Items.FieldName; }
  const std::string& ErrorIndexName() const { return FRecord.Items.IndexName; }
  // The extra text: a wrapped error's message or a parser's; never cut.
  const std::string& ErrorMessage() const { return FRecord.Items.Message; }
  const std::string& ErrorProcedureName() const { return FRecord.Items.ProcedureName; }
  const std::string& ErrorEventName() const { return FRecord.Items.EventName; }
  int32_t ErrorLine() const { return FRecord.Items.Line; }
  int32_t ErrorColumn() const { return FRecord.Items.Column; }

 private:
  TErrorRecord FRecord;
};

// Records the error as the last error of the process and throws it. Takes and
// clears the calling thread's pending operating-system and socket numbers.
[[noreturn]] void RaiseError(uint16_t code, const TErrorItems& items = {});

// The common case: an error that names one table (or file).
[[noreturn]] void RaiseTableError(uint16_t code, std::string_view tableName);

// Maps an operating-system error number (errno, or kSharingViolation) to an
// engine code, makes it the calling thread's pending error and returns it.
int32_t OSError(int systemError);

// Sets the calling thread's pending socket error number (remote sessions).
void SetSocketError(int32_t number);

// The pending numbers of the calling thread, 0 when none.
int32_t PendingOSError();
int32_t PendingSocketError();

// A copy of the last error raised in the process.
TErrorRecord LastError();

// The message text of a code with its placeholders filled from the record.
// A code without a text gives "An unknown error occurred".
std::string FormatErrorText(uint16_t code, const TErrorRecord& record);

// Messages are cut to this many bytes, never inside a UTF-8 character.
constexpr size_t kMaxErrorStringLength = 254;

// FormatErrorText cut to kMaxErrorStringLength.
std::string ErrorString(uint16_t code, const TErrorRecord& record);

// The text of a code filled from the last error, cut to kMaxErrorStringLength.
std::string GetErrorString(uint16_t code);

// The constant name of a code ("CAIRN_KEYVIOL"), empty when it has none.
std::string TranslateErrorConstant(uint16_t code);

// The code of an engine exception; 11047 for every other exception.
uint16_t ConvertExceptionToCode(const std::exception& e);
uint16_t ConvertExceptionToCode(std::exception_ptr e);

}  // namespace cairn
