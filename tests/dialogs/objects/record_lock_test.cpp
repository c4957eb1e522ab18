// Locks of business objects seen by a second process with its own open of the company:
// while one process holds a customer for update, the other's ReadForUpdate waits as the
// record layer waits (or fails at once when its wait watch ends the wait), and gets the
// record, with the first one's saved change, once the first abandons its update.
#include <gtest/gtest.h>

#include <string>

#include "company_objects_fixture.h"
#include "develop/record_file.h"
#include "develop/two_process.h"
#include "dialogs/objects/business_objects.h"
#include "platform/clock.h"

namespace vl40::host::test {
namespace {

using develop::test::Channel;
using develop::test::ChildProcess;
using develop::test::SteppedClock;

class StopAtOnce final : public develop::WaitWatch {
 public:
  const char* StopReason() override { return "stopped by the test"; }
};

// Exit codes of the second process.
enum ChildResult : int {
  kChildOk = 0,
  kChildNotOpened = 10,
  kChildGotLockedRecord = 11,
  kChildNoLockAfterRelease = 12,
  kChildMissedTheSave = 13,
  kChildSaveFailed = 14,
  kChildNeverWaited = 15,
};

TEST_F(CompanyObjectsTest, SecondProcessWaitsForARecordHeldForUpdate) {
  COPtr<CBCustomer> held(new CBCustomer(Context(), std::string_view("ACME001")));
  ASSERT_TRUE(held->ReadForUpdate());
  ASSERT_TRUE(held->SetName("Held by the first"));
  ASSERT_TRUE(held->Save());  // saved under the lock it holds
  ASSERT_TRUE(held->HoldsLock());

  const std::string folder = this->folder();
  ChildProcess child([folder](Channel& channel) {
    OpenCompany company(folder);
    if (!company.opened) return int{kChildNotOpened};
    CBCustomer customer(company.Context(), std::string_view("ACME001"));
    {
      // A wait that its watch ends fails the read for update.
      StopAtOnce stop;
      develop::ScopedWaitWatch inForce(&stop);
      if (customer.ReadForUpdate()) return int{kChildGotLockedRecord};
    }
    // Otherwise it waits, trying again, until the lock goes.
    SteppedClock clock(channel);
    platform::ScopedClock clockInForce(&clock);
    if (!customer.ReadForUpdate()) return int{kChildNoLockAfterRelease};
    if (clock.sleeps() == 0) return int{kChildNeverWaited};
    if (customer.GetName() != "Held by the first") return int{kChildMissedTheSave};
    if (!customer.SetName("Changed by the second") || !customer.Save()) {
      return int{kChildSaveFailed};
    }
    return int{kChildOk};
  });
  ASSERT_TRUE(child.started());
  // The second process waits on the lock...
  ASSERT_EQ(child.channel().Receive(), 'w');
  // ... and still waits after another try while the lock is held.
  child.channel().Send('g');
  ASSERT_EQ(child.channel().Receive(), 'w');
  EXPECT_TRUE(held->AbandonUpdate());
  EXPECT_FALSE(held->HoldsLock());
  EXPECT_EQ(held->GetName(), "Held by the first");
  child.channel().Send('g');
  EXPECT_EQ(child.Wait(), kChildOk);

  EXPECT_TRUE(held->Read());
  EXPECT_EQ(held->GetName(), "Changed by the second");
  // The lock is free again for this process too.
  EXPECT_TRUE(held->ReadForUpdate());
  EXPECT_TRUE(held->AbandonUpdate());
  EXPECT_FALSE(held->AbandonUpdate());  // nothing held any more
}

TEST_F(CompanyObjectsTest, AbandonedUpdateDropsUnsavedChanges) {
  CBCustomer customer(Context(), std::string_view("LONGNAME"));
  ASSERT_TRUE(customer.ReadForUpdate());
  ASSERT_TRUE(customer.SetName("Not kept"));
  ASSERT_TRUE(customer.AbandonUpdate());
  EXPECT_EQ(customer.GetName(), "The Extremely Long Named Trading Company of Great Britain Lt");
  EXPECT_EQ(CBCustomer(Context(), std::string_view("LONGNAME")).GetName(), customer.GetName());
}

TEST_F(CompanyObjectsTest, LockForNewHoldsTheNumberTheNewRecordTakes) {
  CBCustomer first(Context(), std::string_view("NEW001"));
  ASSERT_TRUE(first.LockForNew());
  EXPECT_TRUE(first.HoldsLock());
  // A stored record cannot be locked for new, nor a second lock taken.
  EXPECT_FALSE(first.LockForNew());
  CBCustomer stored(Context(), std::string_view("ACME001"));
  EXPECT_FALSE(stored.LockForNew());

  const std::string folder = this->folder();
  ChildProcess child([folder](Channel& channel) {
    OpenCompany company(folder);
    if (!company.opened) return int{kChildNotOpened};
    CBCustomer other(company.Context(), std::string_view("NEW002"));
    StopAtOnce stop;
    develop::ScopedWaitWatch inForce(&stop);
    // The second process's new record would take the same number: its lock is refused.
    channel.Send(other.LockForNew() ? 'y' : 'n');
    return int{kChildOk};
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.channel().Receive(), 'n');
  EXPECT_EQ(child.Wait(), kChildOk);

  ASSERT_TRUE(first.SetName("Locked for new"));
  ASSERT_TRUE(first.Save());
  EXPECT_EQ(first.GetDataRecNo(), 7u);
  EXPECT_TRUE(first.UnLock());
  EXPECT_EQ(CBCustomer(Context(), std::string_view("NEW001")).GetName(), "Locked for new");
}

}  // namespace
}  // namespace vl40::host::test
