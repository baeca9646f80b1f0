// Components: objects with an owner that destroys them, a name, a state word and
// free notification, so that non-owning references can be cleared when the
// referenced component goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Object.h"

enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
};
using TComponentState = uint32_t;

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

  TComponentState ComponentState() const { return FComponentState; }
  bool IsLoading() const { return (FComponentState & csLoading) != 0; }
  bool IsDestroying() const { return (FComponentState & csDestroying) != 0; }
  bool IsDesigning() const { return (FComponentState & csDesigning) != 0; }

  // Loading mirrors reading a stored form: BeginLoading sets csLoading, the owner
  // assigns published properties, then EndLoading clears the flag and calls Loaded.
  void BeginLoading() { FComponentState |= csLoading; }
  void EndLoading();
  virtual void Loaded() {}

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(Index); }
  TComponent* FindComponent(const std::string& AName) const;

  // Asks AComponent to call this component's Notification(opRemove) when it is
  // destroyed, although this component does not own it.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Published string properties by name, for components that read another
  // component's settings without knowing its class. False: no such property.
  virtual bool GetStrProp(const std::string& PropName, std::string& Value) const;
  virtual bool SetStrProp(const std::string& PropName, const std::string& Value);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Destroys the owned components, newest first. A derived destructor calls this
  // while the derived part is still alive when its children refer to it.
  void DestroyComponents();
  void SetDesigning(bool Value);
  // Sets csDestroying early, for a destructor that must run virtual clean-up of
  // its own first (the flag is otherwise set only by ~TComponent).
  void Destroying() { FComponentState |= csDestroying; }

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  TComponentState FComponentState = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};
