/*
 * Keeps a tree of owned components and a two-way web of free-notification links, and takes both
 * apart when a component dies. The destructor sets the flag, notifies linked components, destroys
 * its children and then leaves its owner, which passes the removal on to the remaining children.
 */
#include "platform/rtl/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) {
  // The owner's Notification runs while only the TComponent part exists, so it must not use the
  // derived class of the new component.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  // Tell everyone holding a reference to us, then forget them.
  while (!FFreeNotifies.empty()) {
    // The link is dropped on both sides before the call, and the end of the list is read afresh
    // each time, because a handler may change the list.
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    c->RemoveNotification(this);
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::EndLoading() {
  FComponentState &= ~csLoading;
  Loaded();
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  for (TComponent* c : FComponents)
    if (c->FName == AName) return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Links are stored once on each side, so whichever component dies first can remove itself from
  // the other.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
}

bool TComponent::GetStrProp(const std::string&, std::string&) const {
  return false;
}
bool TComponent::SetStrProp(const std::string&, const std::string&) {
  return false;
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // The owner forwards removals to its other children, so siblings that refer to
  // each other are told too.
  if (Operation == opRemove && AComponent) {
    // An override that does not call this one cuts the forwarding to its children.
    for (TComponent* c : FComponents)
      if (c != AComponent) c->Notification(AComponent, Operation);
  }
}

void TComponent::DestroyComponents() {
  // Ends only because each child's destructor erases it through RemoveComponent.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    delete c;  // removes itself from FComponents
  }
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= ~csDesigning;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  // Erased before notifying, so the forwarding loop does not reach the component being removed.
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  Notification(AComponent, opRemove);
}
