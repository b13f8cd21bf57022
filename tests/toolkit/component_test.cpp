#include "toolkit/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/exceptions.h"

namespace cairn {
namespace {

// Writes down the notifications and the loading steps it sees, and holds a
// pointer that a removal must clear.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), FLog(log) {}
  ~TProbe() override {
    if (FLog != nullptr) FLog->push_back("free " + Name());
  }

  TComponent* Peer = nullptr;
  bool LoadingSeenInLoaded = true;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == Peer) Peer = nullptr;
    if (FLog != nullptr)
      FLog->push_back(Name() + (operation == opInsert ? " sees insert " : " sees remove ") +
                      component->Name());
  }
  void Loaded() override {
    LoadingSeenInLoaded = IsLoading();
    if (FLog != nullptr) FLog->push_back("loaded " + Name());
  }

 private:
  std::vector<std::string>* FLog;
};

// A component that names something after itself: the rename hook.
class TNamed : public TComponent {
 public:
  using TComponent::TComponent;
  std::string Label;

  void SetName(const std::string& name) override {
    TComponent::SetName(name);
    Label = name + "_label";
  }
};

TEST(Component, OwnersFreeTheirComponentsAndAFreedComponentLeavesItsOwner) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, nullptr);
  owner->SetName("owner");
  auto* a = TComponent::Create<TProbe>(owner, &log);
  a->SetName("a");
  auto* b = TComponent::Create<TProbe>(owner, &log);
  b->SetName("b");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("B"), b);
  log.clear();
  delete a;
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), b);
  EXPECT_EQ(log, (std::vector<std::string>{"free a", "b sees remove a"}));
  log.clear();
  delete owner;
  EXPECT_EQ(log, (std::vector<std::string>{"free b"}));
}

TEST(Component, NamesAreIdentifiersUniqueInTheirOwner) {
  TComponent owner(nullptr);
  auto* a = TComponent::Create<TNamed>(&owner);
  auto* b = TComponent::Create<TNamed>(&owner);
  a->SetName("taZarn");
  EXPECT_EQ(a->Label, "taZarn_label");
  for (const char* bad : {"1st", "has space", "da-sh"}) {
    EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  }
  try {
    b->SetName("TAZARN");
    ADD_FAILURE() << "a duplicate name was taken";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named TAZARN already exists");
  }
  b->SetName("_second2");
  a->SetName("TaZarn");  // the same name in another case is no clash with itself
  EXPECT_EQ(owner.FindComponent("tazarn"), a);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(Component, InsertsAreAnnouncedOnceWholeAndFreeNotificationsGoBothWays) {
  std::vector<std::string> log;
  TProbe owner(nullptr, &log);
  owner.SetName("owner");
  auto* watcher = TComponent::Create<TProbe>(&owner, &log);
  watcher->SetName("watcher");
  log.clear();
  TComponent::Create<TProbe>(&owner, nullptr);
  // The owner hands the notice on to what it owns, then handles it.
  EXPECT_EQ(log, (std::vector<std::string>{"watcher sees insert ", "owner sees insert "}));

  // A component of another owner, watched through a free notification.
  TProbe elsewhere(nullptr, nullptr);
  auto* far = TComponent::Create<TProbe>(&elsewhere, nullptr);
  far->SetName("far");
  watcher->Peer = far;
  watcher->FreeNotification(far);
  log.clear();
  delete far;
  EXPECT_EQ(watcher->Peer, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"watcher sees remove far"}));

  // Moving a component between owners notifies both.
  auto* moved = TComponent::Create<TProbe>(&elsewhere, nullptr);
  moved->SetName("moved");
  log.clear();
  owner.InsertComponent(moved);
  EXPECT_EQ(moved->Owner(), &owner);
  EXPECT_EQ(elsewhere.ComponentCount(), 0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"watcher sees insert moved", "owner sees insert moved"}));
}

TEST(Component, LoadingEndsForTheWholeTreeBeforeAnyLoadedRuns) {
  std::vector<std::string> log;
  TProbe form(nullptr, &log);
  form.SetName("form");
  form.BeginLoad();
  auto* a = TComponent::Create<TProbe>(&form, &log);
  a->SetName("a");
  auto* b = TComponent::Create<TProbe>(a, &log);
  b->SetName("b");
  auto* c = TComponent::Create<TProbe>(&form, &log);
  c->SetName("c");
  EXPECT_TRUE(b->IsLoading()) << "made while its owner loads";
  log.clear();
  form.EndLoad();
  EXPECT_EQ(log, (std::vector<std::string>{"loaded b", "loaded a", "loaded c", "loaded form"}));
  for (TProbe* p : {&form, a, b, c}) {
    EXPECT_FALSE(p->IsLoading());
    EXPECT_FALSE(p->LoadingSeenInLoaded);
  }
}

TEST(Component, DestroyingMarksTheComponentAndWhatItOwns) {
  TComponent owner(nullptr);
  auto* child = TComponent::Create<TComponent>(&owner);
  EXPECT_FALSE(child->IsDestroying());
  owner.Destroying();
  EXPECT_TRUE(owner.IsDestroying());
  EXPECT_TRUE(child->IsDestroying());
}

}  // namespace
}  // namespace cairn
