#include "engine/core/engine.h"

#include <algorithm>
#include <unordered_map>

#include "engine/core/session.h"
#include "platform/text.h"

namespace cairn {

const TLocaleCharMap& TDataLocale::GetCharMap() {
  if (!FCharMapBuilt) {
    // Only locale 0 is known on this platform: its characters sort in byte
    // order, so the map is the identity.
    for (int i = 0; i < 256; ++i) FCharMap[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    FCharMapBuilt = true;
  }
  return FCharMap;
}

TDataEngine::TDataEngine() {
  FSignatureDigest = MD5Digest(FSignature);
  GetDefaultLocaleSettings(0, FLocaleSettings);
  BuildLocaleList();
  ComputeLockLayout();
}

TDataEngine::~TDataEngine() { Reset(); }

void TDataEngine::Initialize(std::string_view lockFileName) {
  BuildLocaleList();
  FLockFileName = lockFileName;
  ComputeLockLayout();
  FFunctionDefinitions.clear();
  if (FGetFunctionsCallback) {
    uint16_t count = 0;
    std::vector<TFunctionDefinition> definitions;
    FGetFunctionsCallback.Function(FGetFunctionsCallback.ClientData, count, definitions,
                                   kMaxFunctionDefinitions);
    count = std::min<uint16_t>({count, kMaxFunctionDefinitions,
                                static_cast<uint16_t>(definitions.size())});
    definitions.resize(count);
    FFunctionDefinitions = std::move(definitions);
  }
  FInitialized = true;
}

void TDataEngine::Reset() {
  // Sessions first: they close their directories, tables and files.
  FreeAllSessions();
  FFunctionDefinitions.clear();
  FreeAllFiles();
  FLocaleList.clear();
  FInitialized = false;
}

void TDataEngine::ComputeLockLayout() {
  if (FLargeFileSupport) {
    FMaximumFileSize = 128000000000LL;
    FMaximumNumRecords = 1000000000;
    FFileLockByte = 9223372036854775807LL;
  } else {
    FMaximumFileSize = 4000000000LL;
    FMaximumNumRecords = 200000000;
    FFileLockByte = 4294967295LL;
  }
  FRecordLockByte = FFileLockByte;
  FFileLockRange = 65535;
  FTransLockRange = 4096;
  FReadLockRange = 65535;
  FWriteLockRange = 65535;
  FTransWriteLockRange = 4096LL * 65535;
  FRecordLockRange = FMaximumNumRecords;
  FTransLockByte = FFileLockByte - FFileLockRange;
  FReadLockByte = FTransLockByte - FTransLockRange;
  FWriteLockByte = FReadLockByte;
  FTransWriteLockByte = FReadLockByte;
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
  FSemaphoreLockRange = 1024;
}

void TDataEngine::SetSignature(std::string_view value) {
  FSignature = value;
  FSignatureDigest = MD5Digest(FSignature);
}

const TMD5Digest& TDataEngine::DefaultSignatureDigest() {
  static const TMD5Digest digest = MD5Digest("CAIRN_SIG");
  return digest;
}

bool TDataEngine::IsValidSignature(const TMD5Digest& fileSignature) const {
  return fileSignature == FSignatureDigest || fileSignature == DefaultSignatureDigest();
}

bool TDataEngine::ValidVersion(uint8_t versionByte) { return versionByte <= 6; }

std::string TDataEngine::VersionToStr(uint8_t versionByte) {
  static const char* const kNames[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return ValidVersion(versionByte) ? kNames[versionByte] : "";
}

// Locales ---------------------------------------------------------------

void TDataEngine::BuildLocaleList() {
  // This platform offers no operating-system locales to the engine, so the
  // list holds only the built-in byte-order locale.
  FLocaleList.clear();
  FLocaleList.push_back(std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
}

bool TDataEngine::IsValidLocale(int32_t localeId) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                     [&](const auto& l) { return l->FID == localeId; }) ||
         localeId == 0;
}

bool TDataEngine::IsValidLocaleConstant(std::string_view text) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                     [&](const auto& l) { return SameText(l->FShortName, text); });
}

int32_t TDataEngine::ConvertLocaleConstantToID(std::string_view text) const {
  for (const auto& l : FLocaleList) {
    if (SameText(l->FShortName, text)) return l->FID;
  }
  return 0;
}

std::string TDataEngine::ConvertIDToLocaleConstant(int32_t id) const {
  for (const auto& l : FLocaleList) {
    if (l->FID == id) return l->FShortName;
  }
  return {};
}

const TLocaleCharMap& TDataEngine::GetLocaleCharMap(int32_t localeId) {
  for (const auto& l : FLocaleList) {
    if (l->FID == localeId) return l->GetCharMap();
  }
  if (FLocaleList.empty()) BuildLocaleList();
  return FLocaleList.front()->GetCharMap();
}

std::vector<std::pair<std::string, int32_t>> TDataEngine::GetLocaleNames() const {
  std::vector<std::pair<std::string, int32_t>> names;
  for (const auto& l : FLocaleList) names.emplace_back(l->FShortName, l->FID);
  return names;
}

void TDataEngine::GetDefaultLocaleSettings(int32_t /*localeId*/, TLocaleSettings& s) {
  // Every locale reads the settings of locale 0: no other locale has
  // operating-system settings here.
  s = TLocaleSettings{};
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

void TDataEngine::GetLocaleSettings(TLocaleSettings& settings) {
  TSectionGuard guard(FLocaleSection);
  settings = FLocaleSettings;
}

void TDataEngine::SetLocaleSettings(const TLocaleSettings& settings) {
  TSectionGuard guard(FLocaleSection);
  FLocaleSettings = settings;
}

// Text indexing ---------------------------------------------------------

std::vector<std::string> TDataEngine::GetDefaultTextIndexStopWords() {
  return {"A",  "AN",   "AND", "BE",  "FOR",  "HOW",  "IN",   "IS",    "IT",  "OF",  "ON",
          "OR", "THAT", "THE", "THIS", "TO",  "WAS",  "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
}

TCharSet TDataEngine::GetDefaultTextIndexSpaceChars() {
  TCharSet set{};
  for (int c = 1; c <= 32; ++c) set[static_cast<size_t>(c)] = true;
  for (unsigned char c : std::string_view("*+,-./:;<=>\\`")) set[c] = true;
  return set;
}

TCharSet TDataEngine::GetDefaultTextIndexIncludeChars() {
  TCharSet set{};
  for (int c = '0'; c <= '9'; ++c) set[static_cast<size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) set[static_cast<size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) set[static_cast<size_t>(c)] = true;
  set['_'] = true;
  for (int c = 128; c <= 254; ++c) set[static_cast<size_t>(c)] = true;
  return set;
}

void TDataEngine::GetDefaultTextIndexParams(std::vector<std::string>& stopWords,
                                            TCharSet& spaceChars, TCharSet& includeChars) const {
  stopWords = GetDefaultTextIndexStopWords();
  spaceChars = GetDefaultTextIndexSpaceChars();
  includeChars = GetDefaultTextIndexIncludeChars();
}

void TDataEngine::BuildWordList(std::string_view tableName, std::string_view fieldName,
                                std::string_view text, TWordList& wordList,
                                const TCharSet& spaceChars, const TCharSet& includeChars,
                                bool occurrences, bool partialWords) {
  constexpr size_t kMaxWordLength = 60;
  constexpr uint32_t kMaxOccurrences = 65535;
  wordList.clear();
  std::unordered_map<std::string, size_t> seen;  // word -> entry, when counting
  std::string word;
  uint32_t start = 0;

  auto endWord = [&] {
    if (word.empty()) return;
    if (TextIndexTokenFilter(tableName, fieldName, word)) {
      if (!occurrences) {
        wordList.push_back({word, start});
      } else if (auto it = seen.find(word); it != seen.end()) {
        uint32_t& count = wordList[it->second].Number;
        if (count < kMaxOccurrences) ++count;
      } else {
        seen.emplace(word, wordList.size());
        wordList.push_back({word, 1});
      }
    }
    word.clear();
  };

  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool keptAsterisk = partialWords && c == '*';
    if (spaceChars[c] && !keptAsterisk) {
      endWord();
    } else if (includeChars[c] || keptAsterisk) {
      if (word.empty()) start = static_cast<uint32_t>(i);
      if (word.size() < kMaxWordLength) word += static_cast<char>(c);
    }
    // Any other byte is skipped without ending the word.
  }
  endWord();
}

std::string TDataEngine::TextIndexFilter(std::string_view tableName, std::string_view fieldName,
                                         std::string_view text) {
  std::string result(text);
  if (!FTextIndexFilterCallback) return result;
  try {
    FTextIndexFilterCallback.Function(FTextIndexFilterCallback.ClientData, tableName, fieldName,
                                      result);
  } catch (...) {
    // A failing filter never stops indexing: the raw text is indexed.
    return std::string(text);
  }
  return result;
}

bool TDataEngine::TextIndexTokenFilter(std::string_view tableName, std::string_view fieldName,
                                       std::string_view token) {
  bool include = true;
  if (!FTextIndexTokenFilterCallback) return include;
  try {
    FTextIndexTokenFilterCallback.Function(FTextIndexTokenFilterCallback.ClientData, tableName,
                                           fieldName, token, include);
  } catch (...) {
    return true;
  }
  return include;
}

// Custom functions ------------------------------------------------------

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(uint16_t functionIndex) const {
  if (functionIndex == 0 || functionIndex > FFunctionDefinitions.size()) return nullptr;
  return &FFunctionDefinitions[functionIndex - 1];
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(std::string_view name) const {
  for (const TFunctionDefinition& f : FFunctionDefinitions) {
    if (SameText(f.Name, name)) return &f;
  }
  return nullptr;
}

bool TDataEngine::CustomFunction(uint16_t functionIndex, const std::vector<std::string>& params,
                                 std::string& result) {
  result.clear();
  if (!FFunctionCallback) return false;
  return FFunctionCallback.Function(FFunctionCallback.ClientData, functionIndex, params, result);
}

// Callback setters ------------------------------------------------------

void TDataEngine::SetTextIndexFilterCallback(void* clientData, pTextIndexFilterCallback f) {
  FTextIndexFilterCallback = {clientData, f};
}
void TDataEngine::SetTextIndexTokenFilterCallback(void* clientData,
                                                  pTextIndexTokenFilterCallback f) {
  FTextIndexTokenFilterCallback = {clientData, f};
}
void TDataEngine::SetFunctionCallback(void* clientData, pFunctionCallback f) {
  FFunctionCallback = {clientData, f};
}
void TDataEngine::SetGetFunctionsCallback(void* clientData, pGetFunctionsCallback f) {
  FGetFunctionsCallback = {clientData, f};
}
void TDataEngine::SetTriggerCallback(void* clientData, pTriggerCallback f) {
  FTriggerCallback = {clientData, f};
}
void TDataEngine::SetErrorCallback(void* clientData, pErrorCallback f) {
  FErrorCallback = {clientData, f};
}

void TDataEngine::SetCryptoInitCallback(void* clientData, pCryptoInitCallback f) {
  cairn::SetCryptoInitCallback(clientData, f);
}
void TDataEngine::SetEncryptBlockCallback(void* clientData, pEncryptBlockCallback f) {
  cairn::SetEncryptBlockCallback(clientData, f);
}
void TDataEngine::SetDecryptBlockCallback(void* clientData, pDecryptBlockCallback f) {
  cairn::SetDecryptBlockCallback(clientData, f);
}
void TDataEngine::SetCryptoResetCallback(void* clientData, pCryptoResetCallback f) {
  cairn::SetCryptoResetCallback(clientData, f);
}
void TDataEngine::SetCompressCallback(void* clientData, pCompressCallback f) {
  cairn::SetCompressCallback(clientData, f);
}
void TDataEngine::SetDecompressCallback(void* clientData, pDecompressCallback f) {
  cairn::SetDecompressCallback(clientData, f);
}

// Record events ---------------------------------------------------------

namespace {

// Runs a callback with the session marked as inside the engine.
template <class F>
void CallOutOfSession(TDataSession* session, F&& call) {
  if (session == nullptr) {
    call();
    return;
  }
  TInsideEngineGuard guard(*session);
  call();
}

}  // namespace

void TDataEngine::Trigger(uint8_t triggerType, TDataSession* dataSession,
                          TDataDirectory* dataDirectory, TCursorContext* dataCursor,
                          int32_t recordNumber, const uint8_t* recordBuffer,
                          const uint8_t* oldRecordBuffer) {
  if (!FTriggerCallback) return;
  CallOutOfSession(dataSession, [&] {
    FTriggerCallback.Function(FTriggerCallback.ClientData, triggerType, dataSession,
                              dataDirectory, dataCursor, recordNumber, recordBuffer,
                              oldRecordBuffer);
  });
}

void TDataEngine::Error(uint8_t errorType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                        TCursorContext* dataCursor, int32_t recordNumber,
                        const uint8_t* recordBuffer, const std::exception& e, uint8_t& response) {
  if (!FErrorCallback) return;
  CallOutOfSession(dataSession, [&] {
    FErrorCallback.Function(FErrorCallback.ClientData, errorType, dataSession, dataDirectory,
                            dataCursor, recordNumber, recordBuffer, e, response);
  });
}

TDataEngine& Engine() {
  static TDataEngine engine;
  return engine;
}

}  // namespace cairn
