#include "engine/core/engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/engine_version.h"
#include "engine/core/session.h"

namespace cairn {
namespace {

TEST(Engine, LockLayoutForBothLargeFileSettings) {
  struct {
    bool Large;
    int64_t FileLock, TransLock, ReadLock, SemaphoreLock, MaxFileSize;
    int32_t MaxRecords;
  } cases[] = {
      {false, 4294967295LL, 4294901760LL, 4294897664LL, 4094967295LL, 4000000000LL, 200000000},
      {true, 9223372036854775807LL, 9223372036854775807LL - 65535,
       9223372036854775807LL - 65535 - 4096, 9223372036854775807LL - 1000000000, 128000000000LL,
       1000000000},
  };
  for (const auto& c : cases) {
    TDataEngine engine;
    engine.FLargeFileSupport = c.Large;
    engine.Initialize("cairn.lck");
    EXPECT_TRUE(engine.Initialized());
    const TLockLayout& layout = engine.LockLayout();
    EXPECT_EQ(layout.FFileLockByte, c.FileLock);
    EXPECT_EQ(layout.FRecordLockByte, c.FileLock);
    EXPECT_EQ(layout.FTransLockByte, c.TransLock);
    EXPECT_EQ(layout.FReadLockByte, c.ReadLock);
    EXPECT_EQ(layout.FWriteLockByte, c.ReadLock);
    EXPECT_EQ(layout.FTransWriteLockByte, c.ReadLock);
    EXPECT_EQ(layout.FSemaphoreLockByte, c.SemaphoreLock);
    EXPECT_EQ(layout.FSemaphoreLockRange, 1024);
    EXPECT_EQ(layout.FTransWriteLockRange, 268431360);
    EXPECT_EQ(layout.FRecordLockRange, c.MaxRecords);
    EXPECT_EQ(layout.FMaximumNumRecords, c.MaxRecords);
    EXPECT_EQ(layout.FMaximumFileSize, c.MaxFileSize);
    engine.Reset();
    EXPECT_FALSE(engine.Initialized());
  }
}

TEST(Engine, Versions) {
  const char* names[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TDataEngine::ValidVersion(v));
    EXPECT_EQ(TDataEngine::VersionToStr(v), names[v]);
  }
  EXPECT_FALSE(TDataEngine::ValidVersion(7));
  EXPECT_EQ(TDataEngine::VersionToStr(7), "");
  EXPECT_EQ(TDataEngine::VersionToStr(255), "");
  EXPECT_STREQ(EngineVersion(), "1.0 Build 1");
}

TEST(Engine, SignatureDigestAndAcceptance) {
  TDataEngine engine;
  EXPECT_EQ(engine.Signature(), "CAIRN_SIG");
  EXPECT_EQ(engine.SignatureDigest(), MD5Digest("CAIRN_SIG"));
  TMD5Digest defaultDigest = engine.SignatureDigest();
  engine.SetSignature("MY_SIG");
  EXPECT_EQ(engine.SignatureDigest(), MD5Digest("MY_SIG"));
  EXPECT_TRUE(engine.IsValidSignature(defaultDigest));  // default files open anywhere
  EXPECT_TRUE(engine.IsValidSignature(MD5Digest("MY_SIG")));
  EXPECT_FALSE(engine.IsValidSignature(MD5Digest("OTHER_SIG")));
}

TEST(Engine, LocaleZeroOnly) {
  TDataEngine engine;
  engine.Initialize("cairn.lck");
  ASSERT_EQ(engine.Locales().size(), 1u);
  EXPECT_EQ(engine.Locales()[0]->FName, "ANSI Standard");
  EXPECT_TRUE(engine.IsValidLocale(0));
  EXPECT_FALSE(engine.IsValidLocale(1033));
  EXPECT_TRUE(engine.IsValidLocaleConstant("ansi"));
  EXPECT_EQ(engine.ConvertLocaleConstantToID("ANSI"), 0);
  EXPECT_EQ(engine.ConvertLocaleConstantToID("ENU"), 0);
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0), "ANSI");
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(1033), "");
  const TLocaleCharMap& map = engine.GetLocaleCharMap(1033);  // not in the list
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map[static_cast<size_t>(i)], i);
  auto names = engine.GetLocaleNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].first, "ANSI");

  TLocaleSettings s;
  TDataEngine::GetDefaultLocaleSettings(0, s);
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.ShortMonthNames[11], "Dec");
  EXPECT_EQ(s.LongDayNames[0], "Sunday");
  s.DecimalSeparator = ',';
  engine.LockLocaleSettings();
  engine.SetLocaleSettings(s);
  TLocaleSettings back;
  engine.GetLocaleSettings(back);
  engine.UnlockLocaleSettings();
  EXPECT_EQ(back.DecimalSeparator, ',');
}

std::vector<std::string> Words(const TWordList& list) {
  std::vector<std::string> words;
  for (const auto& e : list) words.push_back(e.Word);
  return words;
}

TEST(Engine, BuildWordList) {
  TDataEngine engine;
  TCharSet space = TDataEngine::GetDefaultTextIndexSpaceChars();
  TCharSet include = TDataEngine::GetDefaultTextIndexIncludeChars();
  TWordList list;
  using V = std::vector<std::string>;

  engine.BuildWordList("t", "f", "ab-cd!ef", list, space, include, false, false);
  EXPECT_EQ(Words(list), (V{"ab", "cdef"}));
  EXPECT_EQ(list[1].Number, 3u);  // start of the second word

  engine.BuildWordList("t", "f", std::string(70, 'w') + " x", list, space, include, false, false);
  EXPECT_EQ(Words(list), (V{std::string(60, 'w'), "x"}));
  EXPECT_EQ(list[1].Number, 71u);

  engine.BuildWordList("t", "f", "part* whole", list, space, include, false, true);
  EXPECT_EQ(Words(list), (V{"part*", "whole"}));
  engine.BuildWordList("t", "f", "part* whole", list, space, include, false, false);
  EXPECT_EQ(Words(list), (V{"part", "whole"}));

  std::string many;
  for (int i = 0; i < 70000; ++i) many += "word ";
  many += "other Word";
  engine.BuildWordList("t", "f", many, list, space, include, true, false);
  ASSERT_EQ(list.size(), 3u);  // no case folding here
  EXPECT_EQ(list[0].Word, "word");
  EXPECT_EQ(list[0].Number, 65535u);
  EXPECT_EQ(list[1].Number, 1u);

  engine.BuildWordList("t", "f", "", list, space, include, true, false);
  EXPECT_TRUE(list.empty());
}

TEST(Engine, TextIndexCallbacksNeverPropagateFailures) {
  TDataEngine engine;
  TCharSet space = TDataEngine::GetDefaultTextIndexSpaceChars();
  TCharSet include = TDataEngine::GetDefaultTextIndexIncludeChars();
  EXPECT_EQ(engine.TextIndexFilter("t", "f", "raw"), "raw");
  engine.SetTextIndexFilterCallback(nullptr, [](void*, std::string_view, std::string_view,
                                                std::string& text) -> bool {
    if (text == "boom") throw std::runtime_error("filter failed");
    text = "rewritten " + text;
    return true;
  });
  EXPECT_EQ(engine.TextIndexFilter("t", "f", "raw"), "rewritten raw");
  EXPECT_EQ(engine.TextIndexFilter("t", "f", "boom"), "boom");

  engine.SetTextIndexTokenFilterCallback(
      nullptr, [](void*, std::string_view, std::string_view, std::string_view token,
                  bool& accept) -> bool {
        if (token == "bad") throw std::runtime_error("token filter failed");
        accept = token != "skip";
        return true;
      });
  TWordList list;
  engine.BuildWordList("t", "f", "keep skip bad", list, space, include, false, false);
  EXPECT_EQ(Words(list), (std::vector<std::string>{"keep", "bad"}));
}

TEST(Engine, CustomFunctionTable) {
  TDataEngine engine;
  engine.SetGetFunctionsCallback(nullptr, [](void*, uint16_t& count,
                                             std::vector<TFunctionDefinition>& defs,
                                             uint16_t max) -> bool {
    EXPECT_EQ(max, 1023);
    defs.resize(2000);
    for (size_t i = 0; i < defs.size(); ++i) defs[i].Name = "Fn" + std::to_string(i + 1);
    count = 2000;
    return true;
  });
  engine.SetFunctionCallback(nullptr, [](void*, uint16_t index, const std::vector<std::string>& p,
                                         std::string& result) -> bool {
    EXPECT_TRUE(result.empty());
    result = std::to_string(index) + ":" + p.at(0);
    return true;
  });
  engine.Initialize("cairn.lck");
  EXPECT_EQ(engine.FunctionCount(), 1023);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(1024), nullptr);
  ASSERT_NE(engine.GetFunctionDefinitionByPos(1023), nullptr);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(1023)->Name, "Fn1023");
  ASSERT_NE(engine.GetFunctionDefinitionByName("fn7"), nullptr);
  EXPECT_EQ(engine.GetFunctionDefinitionByName("fn7")->Name, "Fn7");
  EXPECT_EQ(engine.GetFunctionDefinitionByName("Fn1024"), nullptr);
  std::string result = "stale";
  EXPECT_TRUE(engine.CustomFunction(7, {"x"}, result));
  EXPECT_EQ(result, "7:x");
  engine.Reset();
  EXPECT_EQ(engine.FunctionCount(), 0);
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

struct TEventLog {
  int Calls = 0;
  bool SawInside = false;
  TDataEngine* Engine = nullptr;
};

TEST(Engine, RecordEventsRunInsideTheEngineAndPassTheResponseBack) {
  TDataEngine engine;
  engine.Initialize("cairn.lck");
  TDataSession& session = engine.StartDataSession("s");
  uint8_t response = aaContinue;
  std::runtime_error failure("change failed");
  engine.Trigger(ttBeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr);  // no callback
  engine.Error(etInsert, &session, nullptr, nullptr, 1, nullptr, failure, response);
  EXPECT_EQ(response, aaContinue);

  TEventLog log;
  engine.SetTriggerCallback(&log, [](void* data, uint8_t type, TDataSession* s, TDataDirectory*,
                                     TCursorContext*, int32_t recordNumber, const uint8_t*,
                                     const uint8_t*) -> bool {
    auto* l = static_cast<TEventLog*>(data);
    ++l->Calls;
    l->SawInside = s->InsideEngine();
    EXPECT_EQ(type, ttBeforeInsert);
    EXPECT_EQ(recordNumber, -1);
    return true;
  });
  engine.SetErrorCallback(&log, [](void* data, uint8_t type, TDataSession* s, TDataDirectory*,
                                   TCursorContext*, int32_t, const uint8_t*, const std::exception& e,
                                   uint8_t& r) -> bool {
    auto* l = static_cast<TEventLog*>(data);
    ++l->Calls;
    EXPECT_TRUE(s->InsideEngine());
    EXPECT_EQ(type, etDelete);
    EXPECT_STREQ(e.what(), "change failed");
    r = aaRetry;
    return true;
  });
  engine.Trigger(ttBeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr);
  EXPECT_TRUE(log.SawInside);
  EXPECT_FALSE(session.InsideEngine());
  engine.Error(etDelete, &session, nullptr, nullptr, 1, nullptr, failure, response);
  EXPECT_EQ(response, aaRetry);
  EXPECT_EQ(log.Calls, 2);

  // A call made while the session is already inside the engine leaves the
  // mark set afterwards.
  {
    TInsideEngineGuard outer(session);
    engine.Trigger(ttBeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr);
    EXPECT_TRUE(session.InsideEngine());
  }
  EXPECT_FALSE(session.InsideEngine());

  EXPECT_EQ(engine.DataSessionCount(), 1u);
  engine.Reset();
  EXPECT_EQ(engine.DataSessionCount(), 0u);
}

}  // namespace
}  // namespace cairn
