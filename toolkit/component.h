// Components: objects with an owner and a name, the base of datasets,
// fields, data sources, connections and the components built on them.
//
// Ownership. A component made with an owner is owned by it: the owner's
// destructor frees it. A component freed by anyone else leaves its owner's
// list first. A component made without an owner belongs to its maker.
// Components are made with TComponent::Create<T>(owner, ...), which builds
// the component whole and then announces it: the owner and every component
// the owner holds receive an insert notification. (A constructor cannot
// announce its object, because the derived parts do not exist yet while the
// base runs.)
//
// Notifications. Notification(component, operation) tells a component that
// another one was inserted into or removed from its owner, or (for those that
// asked with FreeNotification) that it is being freed. The base forwards
// each notification to the components it owns, so an override calls the
// base. A removal is announced while the leaving component is being
// destroyed: a receiver compares the pointer with the ones it holds and
// drops them, and does not call the leaving component.
//
// Names. A name is empty or an identifier (a letter or "_", then letters,
// digits and "_"), unique among the components of one owner, compared
// ignoring case. SetName is virtual: a component that names something after
// itself renames it there (the rename hook). The owner's ValidateRename may
// refuse a name.
//
// Loading. A window builds its components and sets their stored properties
// between BeginLoad and EndLoad. Meanwhile the components are in csLoading
// and remember property values that act (Active, Connected) instead of
// acting on them. EndLoad ends the loading of the whole tree and then calls
// each component's Loaded, where the remembered values are applied, in the
// order the components were made, the owner last.
//
// Destruction. The destructor of the most derived class runs first; a class
// that must act through its own virtuals while it goes (a dataset that closes
// itself) calls Destroying and does so in its own destructor. Destroying
// puts the component and everything it owns in csDestroying.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/small_set.h"

namespace cairn {

class TComponent;

// An event that tells only who sends it.
using TNotifyEvent = std::function<void(TComponent& sender)>;

enum TComponentStateItem { csLoading, csDestroying };
using TComponentState = TSmallSet<TComponentStateItem>;

enum TOperation { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Makes a T(owner, args...) and announces it to its owner.
  template <class T, class... Args>
  static T* Create(TComponent* owner, Args&&... args) {
    T* component = new T(owner, std::forward<Args>(args)...);
    if (owner != nullptr) owner->Notification(component, opInsert);
    return component;
  }

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name);

  TComponentState ComponentState() const { return FComponentState; }
  bool IsLoading() const { return FComponentState.Contains(csLoading); }
  bool IsDestroying() const { return FComponentState.Contains(csDestroying); }

  // The components this one owns, in the order they were made.
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
  // The owned component of that name (ignoring case); null when none.
  TComponent* FindComponent(const std::string& name) const;

  // Moves a component between owners: RemoveComponent lets it go (it then
  // belongs to the caller), InsertComponent takes it; both notify.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  // Asks to be told (by Notification with opRemove) when component is
  // freed; component is told in turn when this one is freed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  void BeginLoad();
  void EndLoad();

  void Destroying();

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  // Refuses a name that another owned component has; an override may refuse
  // more and calls the base.
  virtual void ValidateRename(TComponent* component, const std::string& currentName,
                              const std::string& newName);
  // Called by EndLoad once the whole tree has left csLoading.
  virtual void Loaded() {}

 private:
  void CollectLoading(std::vector<TComponent*>& loading);

  TComponent* FOwner = nullptr;
  std::string FName;
  TComponentState FComponentState;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace cairn
