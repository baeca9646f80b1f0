/*
 * Checks the order in which components are destroyed and who is told about it, using a component
 * that writes its life events to a shared log. Ownership, a reference between siblings, a
 * reference across owners and the loading state are each driven through real objects, and the log
 * or the object's state is then compared.
 */
#include "platform/rtl/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Must point at a live vector before a Probe is destroyed, since the destructor writes through it
// without a check. Tests declare the vector before their local probes so that it outlives them.
std::vector<std::string>* gLog;

class Probe : public TComponent {
 public:
  Probe(TComponent* Owner, std::string N) : TComponent(Owner) { SetName(N); }
  ~Probe() override { gLog->push_back("~" + Name()); }
  TComponent* Ref = nullptr;
  void Loaded() override { gLog->push_back("loaded " + Name()); }

 protected:
  void Notification(TComponent* C, TOperation Op) override {
    TComponent::Notification(C, Op);
    if (Op == opRemove && C == Ref) {
      gLog->push_back(Name() + " lost " + C->Name());
      Ref = nullptr;
    }
  }
};

}  // namespace

TEST(Component, OwnerDestroysChildrenNewestFirstAndSiblingsAreTold) {
  std::vector<std::string> log;
  gLog = &log;
  auto* owner = new Probe(nullptr, "owner");
  auto* a = new Probe(owner, "a");
  auto* b = new Probe(owner, "b");
  a->Ref = b;
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("b"), b);
  delete owner;
  // A derived destructor body runs before the base one, so ~owner comes before its children and ~b
  // before the notice that a lost b.
  EXPECT_EQ(log, (std::vector<std::string>{"~owner", "~b", "a lost b", "~a"}));
}

TEST(Component, FreeNotificationClearsReferencesAcrossOwners) {
  std::vector<std::string> log;
  gLog = &log;
  Probe holder(nullptr, "holder");
  auto* target = new Probe(nullptr, "target");
  holder.Ref = target;
  // These two share no owner, so holder has to register in order to hear of target's destruction.
  holder.FreeNotification(target);
  delete target;
  EXPECT_EQ(holder.Ref, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"~target", "holder lost target"}));
}

TEST(Component, LoadingSetsTheStateUntilLoaded) {
  std::vector<std::string> log;
  gLog = &log;
  Probe p(nullptr, "p");
  p.BeginLoading();
  EXPECT_TRUE(p.IsLoading());
  p.EndLoading();
  EXPECT_FALSE(p.IsLoading());
  EXPECT_EQ(log.front(), "loaded p");
}
