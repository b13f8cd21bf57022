#include "toolkit/component.h"

#include <algorithm>

#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

bool IsIdentifier(const std::string& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

void Erase(std::vector<TComponent*>& list, TComponent* component) {
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
  if (owner != nullptr) {
    owner->FComponents.push_back(this);
    if (owner->IsLoading()) FComponentState.Include(csLoading);
  }
}

TComponent::~TComponent() {
  Destroying();
  std::vector<TComponent*> notifies = std::move(FFreeNotifies);
  FFreeNotifies.clear();
  for (TComponent* c : notifies) {
    Erase(c->FFreeNotifies, this);
    c->Notification(this, opRemove);
  }
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty() && !IsIdentifier(name))
    throw EComponentError(FormatText("'%s' is not a valid component name", {name}));
  if (FOwner != nullptr) FOwner->ValidateRename(this, FName, name);
  FName = name;
}

void TComponent::ValidateRename(TComponent* component, const std::string& currentName,
                                const std::string& newName) {
  if (newName.empty() || SameText(currentName, newName)) return;
  TComponent* other = FindComponent(newName);
  if (other != nullptr && other != component)
    throw EComponentError(FormatText("A component named %s already exists", {newName}));
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameText(c->FName, name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  ValidateRename(component, std::string(), component->FName);
  if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  component->FOwner = nullptr;
  Notification(component, opRemove);
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
    component->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  Erase(FFreeNotifies, component);
  Erase(component->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) Erase(FFreeNotifies, component);
  // A receiver may free components of this owner: walk back and recheck.
  for (size_t i = FComponents.size(); i > 0; --i) {
    if (i > FComponents.size()) continue;
    TComponent* c = FComponents[i - 1];
    if (c != component) c->Notification(component, operation);
  }
}

void TComponent::BeginLoad() {
  FComponentState.Include(csLoading);
  for (TComponent* c : FComponents) c->BeginLoad();
}

void TComponent::CollectLoading(std::vector<TComponent*>& loading) {
  for (TComponent* c : FComponents) c->CollectLoading(loading);
  if (IsLoading()) loading.push_back(this);
  FComponentState.Exclude(csLoading);
}

void TComponent::EndLoad() {
  std::vector<TComponent*> loading;
  CollectLoading(loading);
  for (TComponent* c : loading) c->Loaded();
}

void TComponent::Destroying() {
  if (IsDestroying()) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

}  // namespace cairn
