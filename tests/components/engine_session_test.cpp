#include "platform/system.h"
#include "tests/components/components_fixture.h"

namespace cairn::test {
namespace {

using EngineComponent = TComponentsTest;

TEST_F(EngineComponent, SettersApplyTheirBoundsAndRefuseChangesWhileActive) {
  TCairnEngine& engine = *DefaultEngine();
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 32768);
  struct TBound {
    void (TCairnEngine::*Set)(int32_t);
    int32_t (TCairnEngine::*Get)() const;
    int32_t Floor;
  };
  for (const TBound& b : std::vector<TBound>{
           {&TCairnEngine::SetMaxTableDataBufferSize, &TCairnEngine::MaxTableDataBufferSize, 8192},
           {&TCairnEngine::SetMaxTableDataBufferCount, &TCairnEngine::MaxTableDataBufferCount, 16},
           {&TCairnEngine::SetMaxTableIndexBufferCount, &TCairnEngine::MaxTableIndexBufferCount, 8},
           {&TCairnEngine::SetMaxTableBlobBufferSize, &TCairnEngine::MaxTableBlobBufferSize, 8192},
           {&TCairnEngine::SetMaxTableBlobBufferCount, &TCairnEngine::MaxTableBlobBufferCount,
            32}}) {
    (engine.*b.Set)(1);
    EXPECT_EQ((engine.*b.Get)(), b.Floor);
  }
  engine.SetTableFilterIndexThreshhold(50);
  engine.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 50);
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.TableMaxReadLockCount(), 100);
  engine.SetTableDataExtension("dta");
  EXPECT_EQ(engine.TableDataExtension(), ".dta");
  engine.SetTableBlobBackupExtension(".bbx");
  EXPECT_EQ(engine.TableBlobBackupExtension(), ".bbx");
  engine.SetTableDataExtension(".dat");

  engine.SetActive(true);
  EXPECT_TRUE(Engine().Initialized());
  EXPECT_EQ(Engine().FMaxIndexBufferSize, 32768);
  EXPECT_EQ(MessageOf([&] { engine.SetLockFileName("other.lck"); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { engine.SetMaxTableDataBufferCount(20); }),
            "Cannot perform this operation when the engine is active");
  // The value it has already, after its bound, changes nothing.
  engine.SetMaxTableIndexBufferSize(1000);
  engine.SetLockFileName("cairn.lck");
  // FilterRecordCounts may change at any time.
  engine.SetFilterRecordCounts(false);
  EXPECT_FALSE(engine.FilterRecordCounts());
  engine.SetActive(false);
  EXPECT_FALSE(Engine().Initialized());
}

TEST_F(EngineComponent, TheEnginesTablesReachThroughTheComponent) {
  TCairnEngine& engine = *DefaultEngine();
  engine.SetActive(true);
  EXPECT_TRUE(engine.IsValidLocale(0));
  EXPECT_FALSE(engine.GetLocaleNames().empty());
  std::vector<std::string> stopWords;
  TCharSet spaces{}, include{};
  engine.GetDefaultTextIndexParams(stopWords, spaces, include);
  EXPECT_TRUE(spaces[' ']);
  const TWordList words =
      engine.BuildWordList("t", "f", "alpha beta", spaces, include, false, false);
  EXPECT_EQ(words.size(), 2u);
}

TEST_F(EngineComponent, EveryEngineComponentFrontsTheOneInstance) {
  TCairnEngine* second = TComponent::Create<TCairnEngine>(&FWindow);
  EXPECT_EQ(&second->Instance(), &DefaultEngine()->Instance());
  second->SetTableMaxReadLockCount(7);
  EXPECT_EQ(DefaultEngine()->TableMaxReadLockCount(), 7);
  delete second;
  // The instance lives on with the default engine.
  EXPECT_EQ(TCairnEngineInstance::Current(), &DefaultEngine()->Instance());
}

TEST_F(EngineComponent, LoadingAnEngineComponentStopsTheEngineAndItsSessions) {
  DefaultSession()->Open();
  ASSERT_TRUE(DefaultEngine()->Active());
  FWindow.BeginLoad();
  TCairnEngine* loaded = TComponent::Create<TCairnEngine>(&FWindow);
  loaded->SetActive(true);
  EXPECT_FALSE(DefaultEngine()->Active());
  EXPECT_FALSE(DefaultSession()->Active());
  FWindow.EndLoad();
  EXPECT_TRUE(DefaultEngine()->Active());
}

using SessionComponent = TComponentsTest;

TEST_F(SessionComponent, ANamedSessionRunsAsNameMinusOneWithItsSettings) {
  MakeZarn();
  FSession->SetLockRetryCount(3);
  FSession->SetLockWaitTime(7);
  FSession->SetLockProtocol(lpOptimistic);
  FSession->SetStrictChangeDetection(true);
  FSession->SetForceBufferFlush(true);
  FSession->SetProgressSteps(101);
  EXPECT_EQ(FSession->ProgressSteps(), 20);
  FSession->SetProgressSteps(10);
  int startups = 0;
  FSession->OnStartup = [&](TComponent&) { ++startups; };
  FSession->Open();
  EXPECT_EQ(startups, 1);
  TDataSession& handle = FSession->Handle();
  EXPECT_EQ(handle.FName, "isZarn_-1");
  EXPECT_EQ(handle.FLockRetries, 3);
  EXPECT_EQ(handle.FLockWait, 7);
  EXPECT_EQ(handle.FLockProtocol, lpOptimistic);
  EXPECT_TRUE(handle.FStrictChangeDetection);
  EXPECT_TRUE(handle.FForceBufferFlush);
  EXPECT_EQ(handle.FProgress, 10);
  // The private directory is the per-user one of the platform.
  EXPECT_EQ(FSession->PrivateDir(), GetTempDirectory());
  EXPECT_EQ(handle.PrivateDirectory(), GetTempDirectory());
  EXPECT_NE(handle.PrivateDirectory(), "/tmp/");
  // Any session starts the default one too.
  EXPECT_TRUE(DefaultSession()->Active());
  EXPECT_EQ(DefaultSession()->Handle().FName, "Default_-1");
  // A change reaches the running engine session.
  FSession->SetLockRetryCount(9);
  EXPECT_EQ(handle.FLockRetries, 9);
  FSession->SetPrivateDir("");
  EXPECT_EQ(FSession->PrivateDir(), GetTempDirectory());
  EXPECT_EQ(MessageOf([&] { FSession->SetSessionName("other"); }),
            "Cannot perform this operation on an active session");
  FSession->Close();
  EXPECT_FALSE(FSession->Active());
  EXPECT_EQ(MessageOf([&] { FSession->AddPassword("x"); }),
            "Cannot perform this operation on an inactive session");
}

TEST_F(SessionComponent, LookupsByName) {
  TCairnEngineInstance& instance = TCairnEngineInstance::Get();
  EXPECT_EQ(instance.FindSession(""), DefaultSession());
  EXPECT_EQ(instance.FindSession("DEFAULT"), DefaultSession());
  EXPECT_EQ(instance.FindSession("nobody"), nullptr);
  EXPECT_EQ(MessageOf([&] { instance.SessionByName("nobody"); }),
            "Session name 'nobody' is not valid");
  TCairnSession& made = DefaultEngine()->OpenSession("fresh");
  EXPECT_TRUE(made.Active());
  EXPECT_EQ(instance.FindSession("Fresh"), &made);
  EXPECT_EQ(DefaultEngine()->GetSessionNames(), (std::vector<std::string>{"Default", "fresh"}));
  auto* other = TComponent::Create<TCairnSession>(&FWindow);
  EXPECT_EQ(MessageOf([&] { other->SetSessionName("FRESH"); }),
            "Session name 'FRESH' already exists");
  EXPECT_EQ(MessageOf([&] { other->Open(); }), "Session name is missing");
  EXPECT_FALSE(other->Active());
}

TEST_F(SessionComponent, AutoNamedSessionsNumberThemselvesAndNameTheirOwnersComponents) {
  auto* session = TComponent::Create<TCairnSession>(&FWindow);
  session->SetName("isAuto");
  auto* table = TComponent::Create<TCairnTable>(&FWindow);
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "isAuto_1");
  EXPECT_EQ(table->SessionName(), "isAuto_1");
  session->SetName("isRenamed");
  EXPECT_EQ(session->SessionName(), "isRenamed_1");
  auto* later = TComponent::Create<TCairnDatabase>(&FWindow);
  EXPECT_EQ(later->SessionName(), "isRenamed_1");
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("x"); }),
            "Cannot perform this operation on the active auto-session");
  EXPECT_EQ(MessageOf([&] { TComponent::Create<TCairnSession>(&FWindow); }),
            "This auto-session already exists");
  session->SetAutoSessionName(false);
  TComponent other(nullptr);
  auto* a = TComponent::Create<TCairnSession>(&other);
  TComponent::Create<TCairnSession>(&other);
  EXPECT_EQ(MessageOf([&] { a->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
}

}  // namespace
}  // namespace cairn::test
