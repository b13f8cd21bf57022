// The engine's callbacks into the components: triggers, record errors and
// custom functions.
#include <memory>

#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_record.h"
#include "components/cairn_session.h"
#include "engine/core/directory.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

// A custom function's text result never takes more room than this.
constexpr size_t kMaxFunctionTextResult = 512;

// The session and database components of a callback: the ones that hold
// the engine's session and directory, or wrappers made for the call that
// adopt them (and are freed again after it).
class TCallbackComponents {
 public:
  TCallbackComponents(TCairnEngineInstance& instance, TDataSession& session,
                      TDataDirectory& directory) {
    FSession = instance.SessionWithHandle(&session);
    if (FSession == nullptr) {
      FMadeSession.reset(TComponent::Create<TCairnSession>(nullptr));
      FMadeSession->AdoptHandle(session);
      FSession = FMadeSession.get();
    }
    for (TCairnDatabase* candidate : FSession->Databases()) {
      if (candidate->Handle() == &directory) FDatabase = candidate;
    }
    if (FDatabase == nullptr) {
      FMadeDatabase.reset(TCairnDatabase::CreateTemporary(*FSession, directory.Name()));
      FMadeDatabase->AdoptHandle(directory);
      FDatabase = FMadeDatabase.get();
    }
  }
  ~TCallbackComponents() {
    FMadeDatabase.reset();
    FMadeSession.reset();
  }
  TCallbackComponents(const TCallbackComponents&) = delete;
  TCallbackComponents& operator=(const TCallbackComponents&) = delete;

  TCairnSession& Session() const { return *FSession; }
  TCairnDatabase& Database() const { return *FDatabase; }

 private:
  TCairnSession* FSession = nullptr;
  std::unique_ptr<TCairnSession> FMadeSession;
  TCairnDatabase* FDatabase = nullptr;
  std::unique_ptr<TCairnDatabase> FMadeDatabase;
};

// The text the engine takes as a custom function's value of that result
// type; empty for no value.
std::string FunctionResult(TFieldType type, const TValue& value) {
  if (value.IsNull()) return {};
  if (IsBlobType(type)) return value.Kind() == vkString ? value.AsString() : std::string();
  try {
    switch (type) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftGuid: {
        // Cut to the room a text result has, on a character boundary.
        std::string text = value.AsString();
        TruncateUtf8(text, kMaxFunctionTextResult);
        return text;
      }
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        return TValue(value.AsInteger()).AsString();
      case ftFloat:
      case ftCurrency:
      case ftBCD:
        return TValue(value.AsFloat()).AsString();
      case ftBoolean:
        return TValue(value.AsBoolean()).AsString();
      case ftDate:
      case ftTime:
      case ftDateTime:
        return TValue(value.AsDateTime()).AsString();
      default:
        return {};
    }
  } catch (const EConvertError&) {
    return {};
  }
}

}  // namespace

bool TCairnEngineInstance::TriggerCallback(void* clientData, uint8_t triggerType,
                                           TDataSession* dataSession, TDataDirectory* dataDirectory,
                                           TCursorContext* dataCursor, int32_t recordNumber,
                                           const uint8_t* recordBuffer,
                                           const uint8_t* oldRecordBuffer) {
  auto& self = *static_cast<TCairnEngineInstance*>(clientData);
  if (triggerType >= self.FEvents.Triggers.size()) return true;
  const TTriggerEvent& handler = self.FEvents.Triggers[triggerType];
  auto* cursor = dynamic_cast<TDataCursor*>(dataCursor);
  if (!handler || cursor == nullptr || dataSession == nullptr || dataDirectory == nullptr ||
      recordBuffer == nullptr)
    return true;
  // Before a change the record is the one about to be written, which the
  // cursor hands over from its caller's buffer: its fields may change.
  const bool before = triggerType % 2 == 0;
  TCallbackComponents components(self, *dataSession, *dataDirectory);
  TCairnRecord record(*cursor, const_cast<uint8_t*>(recordBuffer), oldRecordBuffer, recordNumber,
                      false, !before);
  try {
    if (before) record.DataSet().Edit();
    handler(self.Sender(), components.Session(), components.Database(), cursor->TableName(),
            record);
    record.DataSet().FinishEdit();
  } catch (const ECairnEngineError&) {
    record.DataSet().FinishEdit();
    throw;
  } catch (const std::exception& e) {
    record.DataSet().FinishEdit();
    TErrorItems items;
    items.TableName = cursor->ProperTableName();
    items.DatabaseName = dataDirectory->ProperDataDirectoryName();
    items.Message = e.what();
    RaiseError(CAIRN_TRIGGERERROR, items);
  }
  return true;
}

bool TCairnEngineInstance::ErrorCallback(void* clientData, uint8_t errorType,
                                         TDataSession* dataSession, TDataDirectory* dataDirectory,
                                         TCursorContext* dataCursor, int32_t recordNumber,
                                         const uint8_t* recordBuffer, const std::exception& e,
                                         uint8_t& response) {
  auto& self = *static_cast<TCairnEngineInstance*>(clientData);
  const TErrorEvent* handler = errorType == etInsert   ? &self.FEvents.OnInsertError
                               : errorType == etUpdate ? &self.FEvents.OnUpdateError
                               : errorType == etDelete ? &self.FEvents.OnDeleteError
                                                       : nullptr;
  auto* cursor = dynamic_cast<TDataCursor*>(dataCursor);
  if (handler == nullptr || !*handler || cursor == nullptr || dataSession == nullptr ||
      dataDirectory == nullptr || recordBuffer == nullptr)
    return true;
  TCallbackComponents components(self, *dataSession, *dataDirectory);
  TCairnRecord record(*cursor, const_cast<uint8_t*>(recordBuffer), nullptr, recordNumber, false,
                      false);
  TDataAction action = daFail;
  (*handler)(self.Sender(), components.Session(), components.Database(), cursor->TableName(),
             record, e, action);
  if (action != daRetry) record.DataSet().FinishEdit();
  response = action == daAbort ? aaAbort : action == daRetry ? aaRetry : aaContinue;
  return true;
}

bool TCairnEngineInstance::GetFunctionsCallback(void* clientData, uint16_t& functionCount,
                                                std::vector<TFunctionDefinition>& definitions,
                                                uint16_t maxDefinitions) {
  auto& self = *static_cast<TCairnEngineInstance*>(clientData);
  definitions.clear();
  for (int i = 0; i < self.FFunctions.Count() && definitions.size() < maxDefinitions; ++i)
    definitions.push_back(self.FFunctions[i].Definition());
  functionCount = static_cast<uint16_t>(definitions.size());
  return true;
}

bool TCairnEngineInstance::FunctionCallback(void* clientData, uint16_t functionIndex,
                                            const std::vector<std::string>& params,
                                            std::string& result) {
  auto& self = *static_cast<TCairnEngineInstance*>(clientData);
  result.clear();
  if (!self.FEvents.OnCustomFunction || functionIndex == 0 ||
      functionIndex > self.FFunctions.Count())
    return false;
  const TCairnFunction& function = self.FFunctions[functionIndex - 1];
  TValue value;
  self.FEvents.OnCustomFunction(self.Sender(), function.Name(), params, value);
  result = FunctionResult(function.ResultType(), value);
  return true;
}

}  // namespace cairn
